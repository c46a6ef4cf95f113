// kytmaskedit: a TMaskEdit as a one-line Element-UI input that takes only what its mask lets
// in: each typed character goes into the next slot of its kind (others are dropped, letters
// cased as the mask asks) and the literals come by themselves; the placeholder shows the
// empty mask. A change posts the text as shown; the server takes it when it fits the mask and
// runs OnChange, and otherwise puts its own text back into the page.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

// The mask as the page's formatter reads it, one character per position: the kind ("0", "9",
// "L", "l", "A", "a", "C", "c", or "*" for a literal) and the letter case (">", "<" or ".");
// and the placeholder, the empty mask, which holds each literal at its position and the
// blank character in each slot.
void writeMask(const TEditMask& mask, Writer& w)
{
    std::string kinds;
    std::string cases;
    for (const TEditMask::Element& e : mask.Elements()) {
        switch (e.kind) {
        case TEditMask::Kind::literal: kinds += '*'; break;
        case TEditMask::Kind::digit: kinds += e.required ? '0' : '9'; break;
        case TEditMask::Kind::letter: kinds += e.required ? 'L' : 'l'; break;
        case TEditMask::Kind::alnum: kinds += e.required ? 'A' : 'a'; break;
        case TEditMask::Kind::any: kinds += e.required ? 'C' : 'c'; break;
        }
        cases += e.letterCase > 0 ? '>' : e.letterCase < 0 ? '<' : '.';
    }
    w << "{k:";
    w.text(kinds) << ",u:";
    w.text(cases) << ",p:";
    w.text(mask.Show("")) << '}';
}

class KytMaskEdit : public Plugin<TMaskEdit> {
protected:
    void extraTo(TMaskEdit&, Writer& w) override { (w << kInputStyle).end(); }
    void headTo(TMaskEdit& e, Writer& w) override
    {
        w.labelLine(e);
        (w << "<el-input ").boxAttributes() << " class=\"kyinput\" type=\"text\" v-model=\"";
        w.name("txt") << "\" @input=\"";
        w.name("txt") << "=kivraMaskFormat($event,";
        w.name("msk") << ")\" :placeholder=\"";
        w.name("msk") << ".p\" :disabled=\"!";
        w.name("ena") << "\" :readonly=\"";
        w.name("ro") << "\" @change=\"";
        w.eventOnItem("onchange", "txt") << '"';
        w.handler(bool(e.OnEnter), "focus", "onenter").handler(bool(e.OnExit), "blur", "onexit");
        w.handler(bool(e.OnDblClick), "dblclick.native", "ondblclick");
        w << "></el-input>";
        w.end();
    }
    void itemsTo(TMaskEdit& e, Writer& w) override
    {
        w.boxItems(e);
        w.item("ena").boolean(e.Enabled).endItem();
        w.item("ro").boolean(e.ReadOnly).endItem();
        writeMask(e.Mask(), w.item("msk"));
        w.endItem();
        w.item("txt").text(shown(e)).endItem();
    }
    void eventOf(TMaskEdit& e, const Event& event) override
    {
        if (event.name == "onenter") {
            e.DoEnter();
        } else if (event.name == "onexit") {
            e.DoExit();
        } else if (event.name == "ondblclick") {
            e.DblClick();
        } else if (event.hasValue && !e.ReadOnly) {
            if (e.SetEditText(event.value)) {
                e.Change();
                return;
            }
            putBackItem(e, "txt", kivra::sdk::scriptText(shown(e)));
        }
    }

private:
    // The text as the page shows it: up to the last character typed, so that the user goes on
    // typing after it.
    static std::string shown(const TMaskEdit& e)
    {
        return e.Mask().Empty() ? e.Text.get() : e.Mask().Show(e.Text.get(), true);
    }
};

}  // namespace

KIVRA_CONTROL(KytMaskEdit)
