// kytradiogroup: a TRadioGroup as a framed Element-UI radio group of its Items, laid out in
// Columns columns. A choice posts the item's position; on the server it becomes ItemIndex,
// OnChange runs when the choice moved, then OnClick.
#include <algorithm>

#include "controls/ControlMarkup.h"

namespace {

using namespace kivra::controls;

class KytRadioGroup : public Plugin<TRadioGroup> {
protected:
    Lines extraOf(TRadioGroup&) override
    {
        return {kFrameStyle, "<style>.kyradiogroup .el-radio{margin:0;line-height:24px;}"
                             ".kyradiogroup .el-radio__label{font:inherit;color:inherit;}</style>"};
    }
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
