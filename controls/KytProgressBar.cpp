// kytprogressbar: a TProgressBar as an Element-UI progress line as thick as the control is
// high, filled to Position's share of Min..Max.
#include <algorithm>

#include "controls/ControlMarkup.h"

namespace {

using namespace kivra::controls;

class KytProgressBar : public Plugin<TProgressBar> {
protected:
    Lines extraOf(TProgressBar&) override { return {"<style>.kyprogress{display:flex;align-items:center;}.kyprogress .el-progress-bar{width:100%;}</style>"}; }
    Lines headOf(TProgressBar& p) override
    {
        return {"<el-progress " + boxAttributes(p) + " class=\"kyprogress\" :percentage=\"" + itemName(p, "pct")
                + "\" :stroke-width=\"" + itemName(p, "stw") + "\" :show-text=\"false\"></el-progress>"};
    }
    Items itemsOf(TProgressBar& p) override
    {
        Items items = boxItems(p);
        items.push_back({"pct", std::to_string(p.Percent())});
        items.push_back({"stw", std::to_string(std::max(p.Height.get(), 1))});
        return items;
    }
};

}  // namespace

KIVRA_CONTROL(KytProgressBar)
