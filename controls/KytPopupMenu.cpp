// kytpopupmenu: a TPopupMenu as a menu list that the page keeps hidden until the user opens
// it over a control whose PopupMenu it is (right click, the context-menu key or Shift+F10;
// the page's script finds the menu by the page names of those controls, kept in one data
// item). Items captioned "-" are separator lines; sub-items of an item are not shown. An item
// is addressed by its position; choosing one posts it and runs its OnClick, when it is
// visible and enabled (the server refuses the others). Captions, Visible, Enabled and Checked
// of every item follow through one data item.
#include <string>

#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

bool isSeparator(const TMenuItem& item)
{
    return item.Caption == "-";
}

// The page names of the controls that open the menu: the controls its owner owns, and those
// of the forms its owner owns, separated by spaces.
void appendUsers(const TComponent& owner, const TPopupMenu& menu, std::string& out)
{
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        const TComponent& c = *owner.Components(i);
        if (const auto* control = dynamic_cast<const TControl*>(&c); control && control->PopupMenu.get() == &menu) {
            if (!out.empty())
                out += ' ';
            kivra::sdk::appendPageName(out, c);
        }
        if (dynamic_cast<const TForm*>(&c))
            appendUsers(c, menu, out);
    }
}

class KytPopupMenu : public Plugin<TPopupMenu> {
protected:
    // The states come from the menu's items and from the controls that name the menu.
    std::uint32_t flags() const override { return 0; }
    void eventOf(TPopupMenu& m, const Event& event) override
    {
        // Only the first level is shown: a path into an item's sub-items is none the page has.
        if (event.value.find('-') != std::string::npos)
            return;
        if (TMenuItem* item = FindMenuItem(*m.Items(), event.value))
            item->Click();
    }

    void headTo(TPopupMenu& m, Writer& w) override
    {
        (w << "<ul id=\"").id() << "\" role=\"menu\" tabindex=\"-1\" class=\"el-dropdown-menu el-popper kypopup\" "
                                   "style=\"display:none;position:fixed;z-index:3000;margin:0;\" :data-kyfor=\"";
        w.name("for") << "\">";
        w.end();
        TMenuItem& root = *m.Items();
        for (int i = 0; i < root.Count(); ++i) {
            const std::string at = std::to_string(i);
            const auto state = [&]() -> Writer& { return w.name("itm") << "['" << at << "']"; };
            if (isSeparator(*root.Items(i))) {
                w << "<li role=\"separator\" v-show=\"";
                state() << ".v\" style=\"list-style:none;height:0;margin:6px 0;border-top:1px solid #ebeef5;\"></li>";
                w.end();
                continue;
            }
            w << "<li tabindex=\"-1\" class=\"el-dropdown-menu__item\" v-show=\"";
            state() << ".v\" :role=\"";
            state() << ".k?'menuitemcheckbox':'menuitem'\" :aria-checked=\"";
            state() << ".k?'true':null\" :aria-disabled=\"!";
            state() << ".e\" :class=\"{'is-disabled':!";
            state() << ".e}\" style=\"";
            // Dark, as the theme's light blue of a focused item is too faint to read.
            if (const auto* form = dynamic_cast<const TControl*>(m.Owner()))
                w.fontFace(*form);
            w << "color:#303133;\" @click=\"";
            w.eventCall("onclick", at) << "\">{{";
            state() << ".c}}</li>";
            w.end();
        }
    }
    void tailTo(TPopupMenu&, Writer& w) override { w.line("</ul>"); }
    void itemsTo(TPopupMenu& m, Writer& w) override
    {
        std::string& users = w.scratch();
        if (m.Owner())
            appendUsers(*m.Owner(), m, users);
        w.item("for").text(users).endItem();
        w.item("itm") << '{';
        TMenuItem& root = *m.Items();
        for (int i = 0; i < root.Count(); ++i) {
            const TMenuItem& item = *root.Items(i);
            if (i > 0)
                w << ',';
            std::string& caption = w.scratch();
            if (item.Checked)
                caption.append("\u2713 ");
            caption.append(item.Caption.get());
            (w << '\'' << i << "':{c:").caption(caption) << ",v:";
            w.boolean(item.Visible) << ",e:";
            w.boolean(item.Enabled) << ",k:";
            w.boolean(item.Checked) << '}';
        }
        (w << '}').endItem();
    }
};

}  // namespace

KIVRA_CONTROL(KytPopupMenu)
