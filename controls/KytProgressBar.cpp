// kytprogressbar: a TProgressBar as an Element-UI progress line as thick as the control is
// high, filled to Position's share of Min..Max.
#include <algorithm>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytProgressBar : public Plugin<TProgressBar> {
protected:
    static constexpr const char* kStyle = "<style>.kyprogress{display:flex;align-items:center;}.kyprogress .el-progress-bar{width:100%;}</style>";
    void extraTo(TProgressBar&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TProgressBar& p, Writer& w) override
    {
        (w << "<el-progress ").boxAttributes().ariaLabel(p) << " class=\"kyprogress\" :percentage=\"";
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
