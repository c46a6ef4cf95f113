// kytcombobox: a TComboBox as an Element-UI select over its Items. A choice posts the
// chosen position; on the server it becomes ItemIndex and Text, and then OnChange runs. An
// editable combo (csDropDown) is a select that takes a typed text too, and posts its text.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytComboBox : public Plugin<TComboBox> {
protected:
    // The list opens outside the control, in the page's body: a class of its own gives it the
    // control's font, with rows as high as their text.
    void extraTo(TComboBox& c, Writer& w) override
    {
        (w << kInputStyle).end();
        (w << "<style>.kylist-").id() << " .el-select-dropdown__item{";
        w.fontFace(c) << "height:auto;line-height:normal;padding:2px 8px;}</style>";
        w.end();
    }
    void headTo(TComboBox& c, Writer& w) override
    {
        const bool editable = c.Style == csDropDown;
        w.labelLine(c);
        (w << "<el-select ").boxAttributes() << " class=\"kyinput\" popper-class=\"kylist-";
        w.id() << "\" placeholder=\"\" v-model=\"";
        // An editable combo holds its text; the user may pick an item or type another.
        w.name(editable ? "txt" : "idx") << "\" :disabled=\"!";
        w.name("ena") << "\" ";
        if (editable)
            w << "filterable allow-create default-first-option ";
        w << "@change=\"";
        w.eventOnItem("onchange", editable ? "txt" : "idx") << "\">";
        w.end();
        (w << "<el-option v-for=\"(o, i) in ").name("opt") << "\" :key=\"i\" :label=\"o\" :value=\"" << (editable ? "o" : "i")
                                                            << "\"></el-option>";
        w.end();
        (w << "</el-select>").end();
    }
    void itemsTo(TComboBox& c, Writer& w) override
    {
        w.boxItems(c);
        w.item("ena").boolean(c.Enabled).endItem();
        w.item("opt").textList(c.Items.Lines()).endItem();
        // No choice shows the empty select rather than an index.
        const bool chosen = c.ItemIndex >= 0 && c.ItemIndex < c.Items.Count();
        if (chosen)
            w.item("idx") << c.ItemIndex.get();
        else
            w.item("idx") << "''";
        w.endItem();
        if (c.Style == csDropDown)
            w.item("txt").text(c.Text).endItem();
    }
    void eventOf(TComboBox& c, const Event& event) override
    {
        if (c.Style == csDropDown) {
            c.Text = event.value;
            c.Change();
            return;
        }
        int index = -1;
        if (!readIndex(event.value, c.Items.Count(), index))
            return;
        c.ItemIndex = index;
        c.Text = c.Items[index];
        c.Change();
    }
};

}  // namespace

KIVRA_CONTROL(KytComboBox)
