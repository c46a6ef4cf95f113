// kytradiobutton: a TRadioButton as an Element-UI radio. A click posts it; on the server it
// becomes checked (the other radio buttons of its parent clear), OnChange runs when it was
// not checked before, then OnClick.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytRadioButton : public Plugin<TRadioButton> {
protected:
    static constexpr const char* kStyle = "<style>.kyradio.el-radio{display:flex;align-items:center;margin:0;}"
                                          ".kyradio .el-radio__label{font:inherit;color:inherit;}</style>";
    void extraTo(TRadioButton&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TRadioButton& r, Writer& w) override
    {
        (w << "<el-radio ").boxAttributes().accelerator(r.Caption) << " class=\"kyradio\" v-model=\"";
        w.name("chk") << "\" :label=\"true\" :disabled=\"!";
        w.name("ena") << "\" @change=\"";
        w.eventOnItem("onclick", "chk") << "\">{{";
        w.name("cap") << "}}</el-radio>";
        w.end();
    }
    void itemsTo(TRadioButton& r, Writer& w) override
    {
        w.boxItems(r, clBtnFace);
        w.item("ena").boolean(r.Enabled).endItem();
        w.item("cap").caption(r.Caption).endItem();
        w.item("chk").boolean(r.Checked).endItem();
    }
    void eventOf(TRadioButton& r, const Event&) override
    {
        if (!r.Checked) {
            r.Checked = true;
            r.Change();
        }
        r.Click();
    }
};

}  // namespace

KIVRA_CONTROL(KytRadioButton)
