// kytfloatspinedit: a TFloatSpinEdit as an Element-UI number input with minus and plus
// buttons, showing Decimals places, kept within MinValue..MaxValue and stepping by Increment.
// A change posts the number; the server takes it when it is a number within the bounds
// (rounded to Decimals places) and runs OnChange, and otherwise puts its own value back.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

// A number as script writes it, in its shortest exact form; a value that is no finite number
// as the text given for it (a bound that is not set).
Writer& number(Writer& w, double value, std::string_view otherwise = "0")
{
    if (!std::isfinite(value))
        return w << otherwise;
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return w << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

class KytFloatSpinEdit : public Plugin<TFloatSpinEdit> {
protected:
    void extraTo(TFloatSpinEdit&, Writer& w) override { (w << kSpinStyle).end(); }
    void headTo(TFloatSpinEdit& s, Writer& w) override
    {
        (w << "<el-input-number ").boxAttributes().ariaLabel(s, "label") << " class=\"kyspin\" v-model=\"";
        w.name("val") << "\" :min=\"";
        w.name("min") << "\" :max=\"";
        w.name("max") << "\" :step=\"";
        w.name("stp") << "\" :precision=\"";
        w.name("dec") << "\" :disabled=\"!";
        w.name("ena") << "\" @change=\"";
        w.eventOnItem("onchange", "val") << "\"></el-input-number>";
        w.end();
    }
    void itemsTo(TFloatSpinEdit& s, Writer& w) override
    {
        w.boxItems(s);
        w.item("ena").boolean(s.Enabled).endItem();
        number(w.item("val"), s.Value).endItem();
        if (s.Bounded())
            number(w.item("min"), s.MinValue).endItem();
        else
            (w.item("min") << "-Infinity").endItem();
        if (s.Bounded())
            number(w.item("max"), s.MaxValue).endItem();
        else
            (w.item("max") << "Infinity").endItem();
        number(w.item("stp"), s.Increment > 0 ? s.Increment.get() : 1.0).endItem();
        (w.item("dec") << std::clamp(s.Decimals.get(), 0, 15)).endItem();
    }
    void eventOf(TFloatSpinEdit& s, const Event& event) override
    {
        const std::optional<double> value = s.Check(event.value);
        if (!value) {
            char digits[32];
            const double shown = std::isfinite(s.Value.get()) ? s.Value.get() : 0.0;
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, shown);
            putBackItem(s, "val", std::string_view(digits, static_cast<std::size_t>(end - digits)));
            return;
        }
        if (*value == s.Value)
            return;
        s.Value = *value;
        s.Change();
    }
};

}  // namespace

KIVRA_CONTROL(KytFloatSpinEdit)
