// kytcheckbox: a TCheckBox as an Element-UI checkbox. A click posts the new state; on the
// server it becomes Checked, then OnChange runs (when the state changed) and OnClick.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytCheckBox : public Plugin<TCheckBox> {
protected:
    static constexpr const char* kStyle = "<style>.kycheckbox.el-checkbox{display:flex;align-items:center;margin:0;}"
                                          ".kycheckbox .el-checkbox__label{font:inherit;color:inherit;}</style>";
    void extraTo(TCheckBox&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TCheckBox& c, Writer& w) override
    {
        (w << "<el-checkbox ").boxAttributes().accelerator(c.Caption) << " class=\"kycheckbox\" v-model=\"";
        w.name("chk") << "\" :disabled=\"!";
        w.name("ena") << "\" @change=\"";
        w.eventOnItem("onclick", "chk") << "\">{{";
        w.name("cap") << "}}</el-checkbox>";
        w.end();
    }
    void itemsTo(TCheckBox& c, Writer& w) override
    {
        w.boxItems(c, clBtnFace);
        w.item("ena").boolean(c.Enabled).endItem();
        w.item("cap").caption(c.Caption).endItem();
        w.item("chk").boolean(c.Checked).endItem();
    }
    void eventOf(TCheckBox& c, const Event& event) override
    {
        if (!event.hasValue)
            return;
        const bool checked = event.value == "true";
        const bool changed = checked != c.Checked;
        c.Checked = checked;
        if (changed)
            c.Change();
        c.Click();
    }
};

}  // namespace

KIVRA_CONTROL(KytCheckBox)
