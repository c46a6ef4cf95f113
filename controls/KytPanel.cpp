// kytpanel: a TPanel as a bordered box holding its child controls, its caption centred
// behind them.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytPanel : public Plugin<TPanel> {
protected:
    // Opens the box with click and double-click wiring, then the caption span laid across the
    // middle; its pointer-events:none lets clicks pass through to the children beneath it.
    void headTo(TPanel& p, Writer& w) override
    {
        ((w << "<div ").boxAttributes().click(p).dblClick(p) << '>').end();
        (w << "<span style=\"position:absolute;left:0;right:0;top:50%;transform:translateY(-50%);text-align:center;"
              "pointer-events:none;\">{{").name("cap") << "}}</span>";
        w.end();
    }
    void tailTo(TPanel&, Writer& w) override { (w << "</div>").end(); }
    void itemsTo(TPanel& p, Writer& w) override
    {
        // The style string comes from boxStyle, is extended here, and is then handed to boxItems.
        std::string& style = w.boxStyle(p);
        style += "border:1px solid #dcdfe6;";
        if (!p.Enabled)
            style += "pointer-events:none;opacity:0.6;";
        w.boxItems(p, style);
        // Fills the {{cap}} binding that headTo writes into the span.
        w.item("cap").caption(p.Caption).endItem();
    }
    void eventOf(TPanel& p, const Event& event) override { clickOrDblClick(p, event); }
};

}  // namespace

KIVRA_CONTROL(KytPanel)
