// kytmainmenu: the main menu of a form (its Menu) as a horizontal Element-UI menu bar along
// the top of its form, above the form's client area, as high as Element-UI draws its items
// and the bar's border (kMenuBarHeight; the page asks a menu for no head lines, so no style
// of ours); a main menu that is not its form's Menu is not shown. Its captions are written in
// the form's font, set on each item since the theme sizes them, and items captioned "-" are
// separator lines, drawn on the next item's side. Items are addressed by their position path
// ("0", "0-2"); choosing one posts its path and runs the item's OnClick, when it and every
// item above it are visible and enabled (the server refuses the others). Captions, Visible,
// Enabled and Checked of every item follow through one data item.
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
    // The states come from the menu's items, components of their own, and whether the menu
    // is shown from its form's Menu.
    std::uint32_t flags() const override { return 0; }
    void eventOf(TMainMenu& m, const Event& event) override
    {
        if (TMenuItem* item = shown(m) ? FindMenuItem(*m.Items(), event.value) : nullptr)
            item->Click();
    }

    void headTo(TMainMenu& m, Writer& w) override
    {
        if (!shown(m))
            return;
        (w << "<el-menu id=\"").id() << "\" mode=\"horizontal\" style=\"position:absolute;left:0;top:0;right:0;z-index:5;"
                                       "box-sizing:border-box;height:" << kMenuBarHeight << "px;\" @select=\"";
        w.name("sel") << "=$event;";
        w.eventOnItem("onclick", "sel") << "\">";
        w.end();
        writeItems(m, *m.Items(), "", w);
    }
    void tailTo(TMainMenu& m, Writer& w) override
    {
        if (shown(m))
            w.line("</el-menu>");
    }
    void itemsTo(TMainMenu& m, Writer& w) override
    {
        if (!shown(m))
            return;
        (w.item("sel") << "''").endItem();
        w.item("itm") << '{';
        writeStates(*m.Items(), "", true, w);
        (w << '}').endItem();
    }

private:
    static bool shown(const TMainMenu& m)
    {
        const auto* form = dynamic_cast<const TForm*>(m.Owner());
        return form && form->Menu.get() == &m;
    }

    // Captions are written in the face and size of the form that owns the menu. A drop-down
    // lies outside the form's element, where the page's colours for the bar do not reach, and
    // the theme's grey is too faint to read: its captions are written dark.
    static Writer& captionFont(const TMainMenu& m, bool dropDown, Writer& w)
    {
        if (const auto* form = dynamic_cast<const TControl*>(m.Owner()))
            w.fontFace(*form);
        if (dropDown)
            w << "color:#303133;";
        return w;
    }

    static void writeItems(TMainMenu& m, TMenuItem& parent, const std::string& parentPath, Writer& w)
    {
        // A separator is a line on the side of the next item, shown while the separator is
        // visible: an element of its own would be taken for an item by Element-UI's arrow keys.
        std::string separator;
        for (int i = 0; i < parent.Count(); ++i) {
            TMenuItem& item = *parent.Items(i);
            const std::string at = path(parentPath, i);
            const auto state = [&]() -> Writer& { return w.name("itm") << "['" << at << "']"; };
            if (isSeparator(item)) {
                separator = at;
                continue;
            }
            // aria-disabled tells a screen reader, and the contrast audit, what the theme's
            // faded look tells the eye.
            w << (item.Count() == 0 ? "<el-menu-item" : "<el-submenu") << " index=\"" << at << "\" v-show=\"";
            state() << ".v\" :disabled=\"!";
            state() << ".e\" :aria-disabled=\"!";
            state() << ".e\"";
            if (!separator.empty()) {
                (w << " :style=\"").name("itm") << "['" << separator << "'].v?'"
                                                << (parentPath.empty() ? "border-left" : "border-top")
                                                << ":1px solid #dcdfe6':''\"";
                separator.clear();
            }
            if (item.Count() == 0) {
                captionFont(m, !parentPath.empty(), w << " style=\"") << "\">{{";
                state() << ".c}}</el-menu-item>";
                w.end();
                continue;
            }
            captionFont(m, !parentPath.empty(), w << "><template slot=\"title\"><span style=\"") << "\">{{";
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
