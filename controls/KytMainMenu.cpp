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
    Lines headOf(TMainMenu& m) override
    {
        const std::string selected = itemName(m, "sel");
        Lines lines{"<el-menu id=\"" + kivra::sdk::pageName(m)
                    + "\" mode=\"horizontal\" style=\"position:absolute;left:0;top:0;right:0;z-index:5;\""
                      " @select=\""
                    + selected + "=$event;" + eventCall(m, "onclick", "this." + selected) + "\">"};
        addItems(m, *m.Items(), "", lines);
        return lines;
    }
    Lines tailOf(TMainMenu&) override { return {"</el-menu>"}; }
    Items itemsOf(TMainMenu& m) override
    {
        std::string states;
        addStates(*m.Items(), "", states);
        return {{"sel", "''"}, {"itm", "{" + states + "}"}};
    }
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

private:
    // The face and size of the form that owns the menu.
    static std::string captionFont(const TMainMenu& m)
    {
        const auto* form = dynamic_cast<const TControl*>(m.Owner());
        return form ? fontFace(shownFont(*form)) : std::string();
    }

    void addItems(TMainMenu& m, TMenuItem& parent, const std::string& parentPath, Lines& lines)
    {
        const std::string states = itemName(m, "itm");
        const std::string font = captionFont(m);
        for (int i = 0; i < parent.Count(); ++i) {
            TMenuItem& item = *parent.Items(i);
            if (isSeparator(item))
                continue;
            const std::string at = path(parentPath, i);
            const std::string state = states + "['" + at + "']";
            const std::string bound = " index=\"" + at + "\" v-show=\"" + state + ".v\" :disabled=\"!" + state + ".e\"";
            if (item.Count() == 0) {
                lines.push_back("<el-menu-item" + bound + " style=\"" + font + "\">{{" + state + ".c}}</el-menu-item>");
                continue;
            }
            lines.push_back("<el-submenu" + bound + "><template slot=\"title\"><span style=\"" + font + "\">{{" + state
                            + ".c}}</span></template>");
            addItems(m, item, at, lines);
            lines.push_back("</el-submenu>");
        }
    }

    static void addStates(TMenuItem& parent, const std::string& parentPath, std::string& states)
    {
        for (int i = 0; i < parent.Count(); ++i) {
            TMenuItem& item = *parent.Items(i);
            if (isSeparator(item))
                continue;
            const std::string at = path(parentPath, i);
            if (!states.empty())
                states += ',';
            const std::string caption = (item.Checked ? "\u2713 " : "") + shownCaption(item.Caption);
            states += "'" + at + "':{c:" + jsText(caption) + ",v:" + jsBool(item.Visible) + ",e:" + jsBool(item.Enabled) + "}";
            addStates(item, at, states);
        }
    }
};

}  // namespace

KIVRA_CONTROL(KytMainMenu)
