// kytlabel: a TLabel as a text box showing its caption as it is (a label often shows what
// a user typed, so "&" marks no accelerator here), except a label that names its FocusControl:
// its accelerator (Alt and the letter) moves the focus there, as on the desktop. A label whose hint properties hold
// "href" is a link to that address; one with an OnClick handler posts its clicks.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytLabel : public Plugin<TLabel> {
protected:
    void headTo(TLabel& l, Writer& w) override
    {
        const bool link = !href(l).empty();
        (w << (link ? "<a " : "<div ")).boxAttributes();
        if (link)
            (w << " :href=\"").name("href") << '"';
        if (const TComponent* target = focusTarget(l)) {
            w.accelerator(l.Caption) << " data-kivra-for=\"";
            w << kivra::sdk::pageName(*target) << '"';
        }
        if (!link)
            w.pressKeys(l);
        w.click(l).dblClick(l) << ">{{";
        w.name("cap") << (link ? "}}</a>" : "}}</div>");
        w.end();
    }
    void itemsTo(TLabel& l, Writer& w) override
    {
        std::string& style = w.boxStyle(l, clBtnFace);
        style += l.WordWrap ? "white-space:pre-wrap;overflow-wrap:break-word;" : "white-space:pre;";
        if (l.OnClick)
            style += "cursor:pointer;";
        if (!l.Enabled)
            style += "color:#a8abb2;pointer-events:none;";
        w.boxItems(l, style);
        if (focusTarget(l))
            w.item("cap").caption(l.Caption).endItem();
        else
            w.item("cap").text(l.Caption.get()).endItem();
        w.item("href").text(href(l)).endItem();
    }
    void eventOf(TLabel& l, const Event& event) override { clickOrDblClick(l, event); }

private:
    static std::string href(const TLabel& l) { return kivra::sdk::hintProperty(l, "href"); }
    // The label's FocusControl when its owner still holds it: only the pointer is compared,
    // as the control may have been freed since.
    static const TComponent* focusTarget(const TLabel& l)
    {
        const TComponent* owner = l.Owner();
        if (!l.FocusControl || !owner)
            return nullptr;
        for (int i = 0; i < owner->ComponentCount(); ++i)
            if (owner->Components(i) == l.FocusControl)
                return owner->Components(i);
        return nullptr;
    }
};

}  // namespace

KIVRA_CONTROL(KytLabel)
