// kytradiogroup: a TRadioGroup as a framed Element-UI radio group of its Items, laid out in
// Columns columns. A choice posts the item's position; on the server it becomes ItemIndex,
// OnChange runs when the choice moved, then OnClick.
#include <algorithm>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytRadioGroup : public Plugin<TRadioGroup> {
protected:
    static constexpr const char* kStyle = "<style>.kyradiogroup .el-radio{margin:0;line-height:24px;}"
                                          ".kyradiogroup .el-radio__label{font:inherit;color:inherit;}</style>";
    void extraTo(TRadioGroup&, Writer& w) override
    {
        (w << kFrameStyle).end();
        (w << kStyle).end();
    }
    void headTo(TRadioGroup& g, Writer& w) override
    {
        // The frame is the radio group that screen readers name by its caption; the inner
        // group only works the arrow keys.
        (w << "<fieldset ").boxAttributes().accelerator(g.Caption) << " role=\"radiogroup\" class=\"kyframe kyradiogroup\"><legend>{{";
        w.name("cap") << "}}</legend>";
        w.end();
        (w << "<el-radio-group role=\"none\" v-model=\"").name("idx") << "\" :disabled=\"!";
        w.name("ena") << "\" :style=\"";
        w.name("grd") << "\" @change=\"";
        w.eventOnItem("onchange", "idx") << "\">";
        w.end();
        (w << "<el-radio v-for=\"(o, i) in ").name("opt") << "\" :key=\"i\" :label=\"i\">{{o}}</el-radio>";
        w.end();
        (w << "</el-radio-group></fieldset>").end();
    }
    void itemsTo(TRadioGroup& g, Writer& w) override
    {
        w.boxItems(g, clBtnFace);
        w.item("ena").boolean(g.Enabled).endItem();
        w.item("cap").caption(g.Caption).endItem();
        w.item("opt").textList(g.Items.Lines()).endItem();
        const bool chosen = g.ItemIndex >= 0 && g.ItemIndex < g.Items.Count();
        (w.item("idx") << (chosen ? g.ItemIndex.get() : -1)).endItem();
        // Text without anything to escape.
        w.item("grd") << "\"display:grid;grid-template-columns:repeat(" << std::clamp(g.Columns.get(), 1, 16) << ",1fr);\"";
        w.endItem();
    }
    void eventOf(TRadioGroup& g, const Event& event) override
    {
        int index = -1;
        if (!readIndex(event.value, g.Items.Count(), index))
            return;
        const bool moved = index != g.ItemIndex;
        g.ItemIndex = index;
        if (moved)
            g.Change();
        g.Click();
    }
};

}  // namespace

KIVRA_CONTROL(KytRadioGroup)
