// kyttimer: a TTimer runs in the page, which posts each tick; the tick runs OnTimer here.
// Its update statement follows the timer's state: one the app stopped (DesignInfo 0) stops
// in the page, one it switched on (Enabled) starts there.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;
using kivra::sdk::lowerAscii;
using kivra::sdk::pageName;

class KytTimer : public Plugin<TTimer> {
protected:
    Lines headOf(TTimer&) override { return {}; }
    Items itemsOf(TTimer&) override { return {}; }
    Lines actionOf(TTimer& t) override
    {
        if (t.Enabled) {
            // As the page builder does: the page runs the timer, the server does not.
            t.Enabled = false;
            t.DesignInfo = 1;
        }
        // Names and handle as in the page's own timer block: a timer of an embedded form
        // goes by its full name and posts with that form's handle.
        auto* form = dynamic_cast<TForm*>(t.Owner());
        const bool embedded = form && form->Parent();
        const std::string interval = "window." + (embedded ? pageName(t) : lowerAscii(t.Name())) + "__tmr";
        if (t.DesignInfo != 1)
            return {"if (" + interval + ") {clearInterval(" + interval + ");" + interval + "=null;}"};
        const std::string handle = embedded ? std::to_string(form->Handle()) : std::string("this.clientid");
        const std::string name = embedded ? pageName(t) : t.Name();
        return {"if (!" + interval + ") {" + interval + "=window.setInterval(() => {axios.post('/kivra/post','{\"m\":\"event\",\"i\":'+"
                + handle + "+',\"c\":\"" + name + "\"}',{headers:{shuntflag:this.shuntflag}}).then(resp => {this.procResp(resp.data);});}, "
                + std::to_string(t.Interval) + ");}"};
    }
    void actionTo(TTimer& t, Writer& w) override { w.lines(actionOf(t)); }
    void eventOf(TTimer& t, const Event&) override
    {
        // A tick posted before the page heard of a stop does not run the handler.
        if (t.DesignInfo == 1)
            t.Timer();
    }
};

}  // namespace

KIVRA_CONTROL(KytTimer)
