// kytprogressbar: a TProgressBar as an Element-UI progress line as thick as the control is
// high, filled to Position's share of Min..Max.
#include <algorithm>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytProgressBar : public Plugin<TProgressBar> {
protected:
    static constexpr const char* kStyle = "<style>.kyprogress{display:flex;align-items:center;}.kyprogress .el-progress-bar{width:100%;}</style>";
    Lines extraOf(TProgressBar&) override { return {kStyle}; }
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
    void extraTo(TProgressBar&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TProgressBar&, Writer& w) override
    {
        (w << "<el-progress ").boxAttributes() << " class=\"kyprogress\" :percentage=\"";
        w.name("pct") << "\" :stroke-width=\"";
        w.name("stw") << "\" :show-text=\"false\"></el-progress>";
        w.end();
    }
    void itemsTo(TProgressBar& p, Writer& w) override
    {
        w.boxItems(p);
        (w.item("pct") << p.Percent()).endItem();
        (w.item("stw") << std::max(p.Height.get(), 1)).endItem();
    }
};

}  // namespace

KIVRA_CONTROL(KytProgressBar)
