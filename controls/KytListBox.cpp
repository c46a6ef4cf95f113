// kytlistbox: a TListBox as a bordered list of Element-UI option rows, the selected one
// marked. A click posts the row's position; on the server it becomes ItemIndex, OnChange
// runs when the selection moved, then OnClick.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytListBox : public Plugin<TListBox> {
protected:
    void extraTo(TListBox&, Writer& w) override { (w << kListStyle).end(); }
    void headTo(TListBox& l, Writer& w) override
    {
        // One stop of the tab order, a list box for screen readers, the selected line its
        // active one; the keys move the selection (kivraListKey, the page's script).
        (w << "<div ").boxAttributes().tabStop(l) << " role=\"listbox\"";
        w.ariaLabel(l) << " :aria-activedescendant=\"";
        w.name("idx") << " >= 0 ? '";
        w.name("opt") << "' + ";
        w.name("idx") << " : null\" @keydown=\"($event) => kivraListKey($event, ";
        w.name("opt") << ".length, ";
        w.name("idx") << ", (i) => { ";
        w.name("idx") << "=i;";
        w.eventOnItem("onchange", "idx") << " }";
        if (l.OnDblClick) {
            w << ", () => ";
            w.eventCall("ondblclick", "0");
        }
        (w << ")\" class=\"kylistbox\">").end();
        (w << "<div v-for=\"(o, i) in ").name("opt") << "\" :key=\"i\" :id=\"'";
        w.name("opt") << "' + i\" role=\"option\" :aria-selected=\"String(i === ";
        w.name("idx") << ")\" class=\"el-select-dropdown__item\" :class=\"{selected: i === ";
        w.name("idx") << "}\" @click=\"";
        w.name("idx") << "=i;";
        w.eventOnItem("onchange", "idx") << '"';
        w.dblClick(l) << ">{{o}}</div>";
        w.end();
        (w << "</div>").end();
    }
    void itemsTo(TListBox& l, Writer& w) override
    {
        std::string& style = w.boxStyle(l);
        if (!l.Enabled)
            style += "pointer-events:none;opacity:0.6;";
        w.boxItems(l, style);
        w.item("opt").textList(l.Items.Lines()).endItem();
        const bool chosen = l.ItemIndex >= 0 && l.ItemIndex < l.Items.Count();
        (w.item("idx") << (chosen ? l.ItemIndex.get() : -1)).endItem();
    }
    void eventOf(TListBox& l, const Event& event) override
    {
        if (event.name == "ondblclick") {
            l.DblClick();
            return;
        }
        int index = -1;
        if (!readIndex(event.value, l.Items.Count(), index))
            return;
        const bool moved = index != l.ItemIndex;
        l.ItemIndex = index;
        if (moved)
            l.Change();
        l.Click();
    }
};

}  // namespace

KIVRA_CONTROL(KytListBox)
