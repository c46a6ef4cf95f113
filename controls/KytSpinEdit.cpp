// kytspinedit: a TSpinEdit as an Element-UI number input with minus and plus buttons, kept
// within MinValue..MaxValue and stepping by Increment. A change posts the number; on the
// server it becomes Value (kept within the bounds) and OnChange runs.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytSpinEdit : public Plugin<TSpinEdit> {
protected:
    void extraTo(TSpinEdit&, Writer& w) override { (w << kSpinStyle).end(); }
    void headTo(TSpinEdit& s, Writer& w) override
    {
        (w << "<el-input-number ").boxAttributes().ariaLabel(s, "label") << " class=\"kyspin\" v-model=\"";
        w.name("val") << "\" :min=\"";
        w.name("min") << "\" :max=\"";
        w.name("max") << "\" :step=\"";
        w.name("stp") << "\" :disabled=\"!";
        w.name("ena") << "\" @change=\"";
        w.eventOnItem("onchange", "val") << "\"></el-input-number>";
        w.end();
    }
    void itemsTo(TSpinEdit& s, Writer& w) override
    {
        const bool bounded = s.MaxValue > s.MinValue;
        w.boxItems(s);
        w.item("ena").boolean(s.Enabled).endItem();
        (w.item("val") << s.Value.get()).endItem();
        if (bounded)
            w.item("min") << s.MinValue.get();
        else
            w.item("min") << "-Infinity";
        w.endItem();
        if (bounded)
            w.item("max") << s.MaxValue.get();
        else
            w.item("max") << "Infinity";
        w.endItem();
        (w.item("stp") << (s.Increment > 0 ? s.Increment.get() : 1)).endItem();
    }
    void eventOf(TSpinEdit& s, const Event& event) override
    {
        int value = 0;
        if (!readNumber(event.value, value))
            return;
        value = s.Clamp(value);
        if (value == s.Value)
            return;
        s.Value = value;
        s.Change();
    }
};

}  // namespace

KIVRA_CONTROL(KytSpinEdit)
