#pragma once
// The button plug-ins: an Element-UI button whose clicks run the button's OnClick on the
// server. The variants differ only in the button's Element-UI type.

#include <string>

#include "hosting/PluginKit.h"

namespace kivra::controls {

class ButtonPlugin : public Plugin<TButton> {
public:
    // type: the el-button attributes that make the variant, empty for the standard button.
    explicit ButtonPlugin(std::string type)
        : m_type(std::move(type))
    {
    }

protected:
    void eventOf(TButton& b, const Event& event) override { clickOrDblClick(b, event); }

    void extraTo(TButton&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TButton& b, Writer& w) override
    {
        (w << "<el-button ").boxAttributes().ariaLabel(b).accelerator(b.Caption) << m_type << " class=\"kybutton\" :disabled=\"!";
        w.name("ena") << "\" @click=\"";
        w.eventCall("onclick", "0") << '"';
        w.dblClick(b, "dblclick.native") << ">{{";
        w.name("cap") << "}}</el-button>";
        w.end();
    }
    void itemsTo(TButton& b, Writer& w) override
    {
        w.boxItems(b, clBtnFace);
        w.item("ena").boolean(b.Enabled).endItem();
        w.item("cap").caption(b.Caption).endItem();
    }

private:
    static constexpr const char* kStyle = "<style>.kybutton.el-button{padding:0 4px;margin:0;}</style>";
    std::string m_type;
};

}  // namespace kivra::controls
