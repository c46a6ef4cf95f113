// kytcombobox: a TComboBox as an Element-UI select over its Items. A choice posts the
// chosen position; on the server it becomes ItemIndex and Text, and then OnChange runs.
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
        w.labelLine(c);
        (w << "<el-select ").boxAttributes() << " class=\"kyinput\" popper-class=\"kylist-";
        w.id() << "\" placeholder=\"\" v-model=\"";
        w.name("idx") << "\" :disabled=\"!";
        w.name("ena") << "\" @change=\"";
        w.eventOnItem("onchange", "idx") << "\">";
        w.end();
        (w << "<el-option v-for=\"(o, i) in ").name("opt") << "\" :key=\"i\" :label=\"o\" :value=\"i\"></el-option>";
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
    }
    void eventOf(TComboBox& c, const Event& event) override
    {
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
