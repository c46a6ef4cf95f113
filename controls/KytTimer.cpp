// kyttimer: a TTimer runs in the page, which posts each tick; the tick runs OnTimer here.
// Its update statement follows the timer's state: one the app stopped (Enabled false, or
// DesignInfo 0) stops in the page, one it switched on starts there, and a new Interval
// restarts it at that pace.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;
using kivra::sdk::lowerAscii;
using kivra::sdk::pageName;

class KytTimer : public Plugin<TTimer> {
protected:
    void headTo(TTimer&, Writer&) override {}
    void itemsTo(TTimer&, Writer&) override {}
    void actionTo(TTimer& t, Writer& w) override
    {
        // Switched on by the app: the page starts it.
        if (t.Enabled && t.DesignInfo != 1)
            t.DesignInfo = 1;
        // Names and handle as in the page's own timer block: a timer of an embedded form
        // goes by its full name and posts with that form's handle.
        auto* form = dynamic_cast<TForm*>(t.Owner());
        const bool embedded = form && form->Parent();
        std::string& interval = w.scratch();
        interval.append("window.").append(embedded ? pageName(t) : lowerAscii(t.Name()));
        if (t.DesignInfo != 1) {
            interval.append("__tmr");
            w << "if (" << interval << ") {clearInterval(" << interval << ");" << interval << "=null;}";
            w.end();
            return;
        }
        // The pace it runs at is kept beside it, so that a new Interval restarts it.
        const std::size_t base = interval.size();
        interval.append("__tmr");
        const std::string pace = interval.substr(0, base) + "__ms";
        w << "if (!" << interval << " || " << pace << " !== " << t.Interval.get() << ") {clearInterval(" << interval
          << ");" << pace << "=" << t.Interval.get() << ";" << interval
          << "=window.setInterval(() => {axios.post('/kivra/post','{\"m\":\"event\",\"i\":'+";
        if (embedded)
            w << form->Handle();
        else
            w << "this.clientid";
        w << "+',\"c\":\"" << (embedded ? pageName(t) : t.Name()) << "\"}',{headers:{shuntflag:this.shuntflag}})"
          << ".then(resp => {this.procResp(resp.data);});}, " << t.Interval.get() << ");}";
        w.end();
    }
    void eventOf(TTimer& t, const Event&) override
    {
        // A tick posted before the page heard of a stop does not run the handler.
        if (t.DesignInfo == 1)
            t.Timer();
    }
};

}  // namespace

KIVRA_CONTROL(KytTimer)
