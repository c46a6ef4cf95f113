// kytpagecontrol: a TPageControl as Element-UI tabs around its pages (each TTabSheet's own
// plug-in draws its page). A tab click posts the page's position; on the server it becomes
// ActivePageIndex and OnChange runs when the page changed.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytPageControl : public Plugin<TPageControl> {
protected:
    // The tab row is TPageControl::TabHeight high; pages start right below it.
    static constexpr const char* kStyle = "<style>.kytabs>.el-tabs__header{margin:0;}.kytabs .el-tabs__item{font:inherit;}</style>";
    void extraTo(TPageControl&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TPageControl&, Writer& w) override
    {
        (w << "<el-tabs ").boxAttributes() << " class=\"kytabs\" v-model=\"";
        w.name("act") << "\" @tab-click=\"";
        w.eventOnItem("onchange", "act") << "\">";
        w.end();
    }
    void tailTo(TPageControl&, Writer& w) override { (w << "</el-tabs>").end(); }
    void itemsTo(TPageControl& p, Writer& w) override
    {
        std::string& style = w.boxStyle(p);
        if (!p.Enabled)
            style += "pointer-events:none;opacity:0.6;";
        w.boxItems(p, style);
        // A number's text needs no escape.
        (w.item("act") << '"' << p.ActivePageIndex.get() << '"').endItem();
    }
    void eventOf(TPageControl& p, const Event& event) override
    {
        int index = -1;
        if (!readIndex(event.value, p.PageCount(), index) || index == p.ActivePageIndex)
            return;
        p.ActivePageIndex = index;
        p.Change();
    }
};

}  // namespace

KIVRA_CONTROL(KytPageControl)
