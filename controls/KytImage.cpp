// kytimage: a TImage as an img of its Picture address, stretched to the box or drawn at
// its own size from the top left. One with an OnClick handler posts its clicks.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

class KytImage : public Plugin<TImage> {
protected:
    void headTo(TImage& i, Writer& w) override
    {
        (w << "<img ").boxAttributes() << " :src=\"";
        w.name("src") << " || null\" alt=\"\"";
        // A picture that is pressed needs a name to be a button; without one it stays the mouse's.
        if (!kivra::sdk::accessibleName(i).empty())
            w.pressKeys(i).ariaLabel(i);
        w.click(i).dblClick(i) << '>';
        w.end();
    }
    void itemsTo(TImage& i, Writer& w) override
    {
        std::string& style = w.boxStyle(i, clBtnFace);
        style += i.Stretch ? "object-fit:fill;" : "object-fit:none;object-position:left top;";
        if (i.OnClick)
            style += "cursor:pointer;";
        w.boxItems(i, style);
        w.item("src").text(i.Picture.get()).endItem();
    }
    void eventOf(TImage& i, const Event& event) override { clickOrDblClick(i, event); }
};

}  // namespace

KIVRA_CONTROL(KytImage)
