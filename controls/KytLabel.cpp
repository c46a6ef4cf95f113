// kytlabel: a TLabel as a text box showing its caption as it is (a label often shows what
// a user typed, so "&" marks no accelerator here). A label whose hint properties hold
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
        w.item("cap").text(l.Caption.get()).endItem();
        w.item("href").text(href(l)).endItem();
    }
    void eventOf(TLabel& l, const Event& event) override { clickOrDblClick(l, event); }

private:
    static std::string href(const TLabel& l) { return kivra::sdk::hintProperty(l, "href"); }
};

}  // namespace

KIVRA_CONTROL(KytLabel)
