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
    Lines extraOf(TRadioGroup&) override { return {kFrameStyle, kStyle}; }
    Lines headOf(TRadioGroup& g) override
    {
        const std::string index = itemName(g, "idx");
        return {"<fieldset " + boxAttributes(g) + " class=\"kyframe kyradiogroup\"><legend>{{" + itemName(g, "cap") + "}}</legend>",
                "<el-radio-group v-model=\"" + index + "\" :disabled=\"!" + itemName(g, "ena") + "\" :style=\"" + itemName(g, "grd")
                    + "\" @change=\"" + eventCall(g, "onchange", "this." + index) + "\">",
                "<el-radio v-for=\"(o, i) in " + itemName(g, "opt") + "\" :key=\"i\" :label=\"i\">{{o}}</el-radio>",
                "</el-radio-group></fieldset>"};
    }
    Items itemsOf(TRadioGroup& g) override
    {
        Items items = boxItems(g, clBtnFace);
        items.push_back({"ena", jsBool(g.Enabled)});
        items.push_back({"cap", jsText(shownCaption(g.Caption))});
        items.push_back({"opt", jsTextList(g.Items.Lines())});
        const bool chosen = g.ItemIndex >= 0 && g.ItemIndex < g.Items.Count();
        items.push_back({"idx", std::to_string(chosen ? g.ItemIndex.get() : -1)});
        const int columns = std::clamp(g.Columns.get(), 1, 16);
        items.push_back({"grd", jsText("display:grid;grid-template-columns:repeat(" + std::to_string(columns) + ",1fr);")});
        return items;
    }
    void extraTo(TRadioGroup&, Writer& w) override
    {
        (w << kFrameStyle).end();
        (w << kStyle).end();
    }
    void headTo(TRadioGroup&, Writer& w) override
    {
        (w << "<fieldset ").boxAttributes() << " class=\"kyframe kyradiogroup\"><legend>{{";
        w.name("cap") << "}}</legend>";
        w.end();
        (w << "<el-radio-group v-model=\"").name("idx") << "\" :disabled=\"!";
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
