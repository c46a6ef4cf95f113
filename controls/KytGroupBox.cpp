// kytgroupbox: a TGroupBox as a frame with its caption in the top border, holding its child
// controls. One with an OnClick handler posts its clicks.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytGroupBox : public Plugin<TGroupBox> {
protected:
    void extraTo(TGroupBox&, Writer& w) override { (w << kFrameStyle).end(); }
    void headTo(TGroupBox& g, Writer& w) override
    {
        (w << "<fieldset ").boxAttributes().accelerator(g.Caption) << " class=\"kyframe\"";
        w.click(g).dblClick(g) << "><legend>{{";
        w.name("cap") << "}}</legend>";
        w.end();
    }
    void tailTo(TGroupBox&, Writer& w) override { (w << "</fieldset>").end(); }
    void itemsTo(TGroupBox& g, Writer& w) override
    {
        std::string& style = w.boxStyle(g);
        if (!g.Enabled)
            style += "pointer-events:none;opacity:0.6;";
        w.boxItems(g, style);
        w.item("cap").caption(g.Caption).endItem();
    }
    void eventOf(TGroupBox& g, const Event& event) override { clickOrDblClick(g, event); }
};

}  // namespace

KIVRA_CONTROL(KytGroupBox)
