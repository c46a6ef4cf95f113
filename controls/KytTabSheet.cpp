// kyttabsheet: a TTabSheet as one Element-UI tab pane of its page control, its Caption the
// tab's text, holding its child controls. The pane's name is its position when the page is
// built.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytTabSheet : public Plugin<TTabSheet> {
protected:
    void headTo(TTabSheet& s, Writer& w) override
    {
        (w << "<el-tab-pane :label=\"").name("cap") << "\" name=\"" << s.PageIndex() << "\">";
        w.end();
        ((w << "<div ").boxAttributes().accelerator(s.Caption).click(s) << '>').end();
    }
    void tailTo(TTabSheet&, Writer& w) override
    {
        (w << "</div>").end();
        (w << "</el-tab-pane>").end();
    }
    void itemsTo(TTabSheet& s, Writer& w) override
    {
        std::string& style = w.boxStyle(s);
        style.replace(0, std::string_view("position:absolute;").size(), "position:relative;");
        if (!s.Enabled)
            style += "pointer-events:none;opacity:0.6;";
        w.boxItems(s, style);
        w.item("cap").caption(s.Caption).endItem();
    }
    void eventOf(TTabSheet& s, const Event&) override { s.Click(); }
};

}  // namespace

KIVRA_CONTROL(KytTabSheet)
