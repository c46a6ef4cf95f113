// kytmainmenu: a TMainMenu as a horizontal Element-UI menu along the top of its form, as
// high as Element-UI draws it (the page asks a menu for no head lines, so no style of ours);
// its captions are written in the form's font, set on each item since the theme sizes them.
// Items are addressed by their position path ("0", "0-2"); choosing one posts its path and
// runs the item's OnClick, when it and every item above it are visible and enabled.
// Captions, Visible, Enabled and Checked of every item follow through one data item.
#include <charconv>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

std::string path(const std::string& parent, int index)
{
    return parent.empty() ? std::to_string(index) : parent + "-" + std::to_string(index);
}

bool isSeparator(const TMenuItem& item)
{
    return item.Caption == "-";
}

class KytMainMenu : public Plugin<TMainMenu> {
protected:
    // The states come from the menu's items, components of their own.
    std::uint32_t flags() const override { return 0; }
    void eventOf(TMainMenu& m, const Event& event) override
    {
        TMenuItem* item = m.Items();
        std::string_view rest = event.value;
        while (item && !rest.empty()) {
            const std::size_t dash = rest.find('-');
            const std::string_view step = rest.substr(0, dash);
            int index = -1;
            const auto [next, error] = std::from_chars(step.data(), step.data() + step.size(), index);
            item = error == std::errc() && next == step.data() + step.size() && index >= 0 && index < item->Count()
                       ? item->Items(index)
                       : nullptr;
            // An item inside a hidden or disabled one cannot be reached in the page, nor a
            // separator, which the page does not show.
            if (item && (!item->Enabled || !item->Visible || isSeparator(*item)))
                item = nullptr;
            rest = dash == std::string_view::npos ? std::string_view() : rest.substr(dash + 1);
        }
        if (item && item != m.Items())
            item->Click();
    }

    void headTo(TMainMenu& m, Writer& w) override
    {
        (w << "<el-menu id=\"").id() << "\" mode=\"horizontal\" style=\"position:absolute;left:0;top:0;right:0;z-index:5;\""
                                       " @select=\"";
        w.name("sel") << "=$event;";
        w.eventOnItem("onclick", "sel") << "\">";
        w.end();
        writeItems(m, *m.Items(), "", w);
    }
    void tailTo(TMainMenu&, Writer& w) override { w.line("</el-menu>"); }
    void itemsTo(TMainMenu& m, Writer& w) override
    {
        (w.item("sel") << "''").endItem();
        w.item("itm") << '{';
        writeStates(*m.Items(), "", true, w);
        (w << '}').endItem();
    }

private:
    // Captions are written in the face and size of the form that owns the menu.
    static Writer& captionFont(const TMainMenu& m, Writer& w)
    {
        if (const auto* form = dynamic_cast<const TControl*>(m.Owner()))
            w.fontFace(*form);
        return w;
    }

    static void writeItems(TMainMenu& m, TMenuItem& parent, const std::string& parentPath, Writer& w)
    {
        for (int i = 0; i < parent.Count(); ++i) {
            TMenuItem& item = *parent.Items(i);
            if (isSeparator(item))
                continue;
            const std::string at = path(parentPath, i);
            const auto state = [&]() -> Writer& { return w.name("itm") << "['" << at << "']"; };
            w << (item.Count() == 0 ? "<el-menu-item" : "<el-submenu") << " index=\"" << at << "\" v-show=\"";
            state() << ".v\" :disabled=\"!";
            state() << ".e\"";
            if (item.Count() == 0) {
                captionFont(m, w << " style=\"") << "\">{{";
                state() << ".c}}</el-menu-item>";
                w.end();
                continue;
            }
            captionFont(m, w << "><template slot=\"title\"><span style=\"") << "\">{{";
            state() << ".c}}</span></template>";
            w.end();
            writeItems(m, item, at, w);
            w.line("</el-submenu>");
        }
    }

    static void writeStates(TMenuItem& parent, const std::string& parentPath, bool first, Writer& w)
    {
        for (int i = 0; i < parent.Count(); ++i) {
            TMenuItem& item = *parent.Items(i);
            if (isSeparator(item))
                continue;
            const std::string at = path(parentPath, i);
            if (!first)
                w << ',';
            first = false;
            std::string& caption = w.scratch();
            if (item.Checked)
                caption.append("\u2713 ");
            caption.append(item.Caption.get());
            (w << '\'' << at << "':{c:").caption(caption) << ",v:";
            w.boolean(item.Visible) << ",e:";
            w.boolean(item.Enabled) << '}';
            writeStates(item, at, false, w);
        }
    }
};

}  // namespace

KIVRA_CONTROL(KytMainMenu)
