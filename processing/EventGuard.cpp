#include "processing/EventGuard.h"

#include <vector>

#include "hosting/ClassFacts.h"
#include "hosting/Controls.h"
#include "pagegen/Naming.h"

namespace kivra::processing {

using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TForm;
using kivra::hosting::TPageControl;
using kivra::hosting::TTabSheet;
using kivra::hosting::TTimer;
using kivra::pagegen::kyFullName;

namespace {

// A tab sheet is shown while it is its page control's active page.
bool shownPage(const TControl& c)
{
    const auto* sheet = kivra::hosting::classCast<const TTabSheet>(&c);
    if (!sheet)
        return true;
    const TPageControl* pages = sheet->PageControl();
    return !pages || pages->ActivePage() == sheet;
}

// Why control is not usable on page: it, or a parent below the page's form, is hidden or
// disabled.
std::string unusable(const TControl& control, const TForm& page)
{
    for (const TControl* c = &control; c && c != &page; c = c->Parent()) {
        const char* why = !c->Visible ? "hidden" : !c->Enabled ? "disabled" : !shownPage(*c) ? "tab sheet not shown" : nullptr;
        // The name is made only for a refusal: every event passes here.
        if (why)
            return c == &control ? std::string(why) : "inside " + std::string(why) + " " + kyFullName(*c);
    }
    return {};
}

// Whether c is dialog or lies inside it.
bool inside(const TControl& c, const TForm& dialog)
{
    for (const TControl* p = &c; p; p = p->Parent())
        if (p == &dialog)
            return true;
    return false;
}

// Why control takes no event while cover lies over its page; empty when it may.
std::string beneath(const TControl& control, const kivra::hosting::TPageCover& cover)
{
    if (cover.Box)
        return "a message box is open over its page";
    if (cover.Dialog && !inside(control, *cover.Dialog))
        return "the dialog " + kyFullName(*cover.Dialog) + " is open over it";
    return {};
}

// Why no control of page may open popup: each that names it is unusable or covered.
std::string popupRefusal(TForm& page, const kivra::hosting::TPopupMenu& popup)
{
    const kivra::hosting::TPageCover cover = kivra::hosting::PageCover(page);
    std::string why = "no control of its page opens it";
    bool named = false;
    std::vector<const TControl*> pending{&page};
    while (!pending.empty()) {
        const TControl* c = pending.back();
        pending.pop_back();
        if (c->PopupMenu.get() == &popup) {
            std::string reason = unusable(*c, page);
            if (reason.empty())
                reason = beneath(*c, cover);
            if (reason.empty())
                return {};
            if (!named)
                why = "its control " + kyFullName(*c) + " is " + reason;
            named = true;
        }
        if (const auto* parent = kivra::hosting::classCast<const kivra::hosting::TWinControl>(c))
            for (int i = 0; i < parent->ControlCount(); ++i)
                pending.push_back(parent->Controls(i));
    }
    return why;
}

}  // namespace

TForm* pageOf(TControl& control)
{
    TControl* top = &control;
    while (top->Parent())
        top = top->Parent();
    auto* form = kivra::hosting::classCast<TForm>(top);
    return form && form->ScreenSnap ? form : nullptr;
}

std::string eventRefusal(TForm& form, TComponent& target)
{
    TForm* page = pageOf(form);
    if (!page)
        return "its form is on no page";
    if (auto* control = kivra::hosting::classCast<TControl>(&target)) {
        if (pageOf(*control) != page)
            return "not on the page of its form";
        return unusable(*control, *page);
    }
    if (auto* timer = kivra::hosting::classCast<TTimer>(&target)) {
        // A running timer is off on the server and marked as running in the page.
        if (!timer->Enabled && timer->DesignInfo != 1)
            return "timer stopped";
        return {};
    }
    // A menu or another component is shown with its form.
    if (std::string why = unusable(form, *page); !why.empty())
        return "its form " + kyFullName(form) + " " + why;
    return {};
}

std::string coverRefusal(TForm& form, TComponent& target)
{
    if (kivra::hosting::classCast<TTimer>(&target))
        return {};
    TForm* page = pageOf(form);
    if (!page)
        return {};
    const kivra::hosting::TPageCover cover = kivra::hosting::PageCover(*page);
    if (!cover.Box && !cover.Dialog)
        return {};
    // A menu or another component is shown with its form.
    const auto* control = kivra::hosting::classCast<TControl>(&target);
    return beneath(control ? *control : form, cover);
}

std::string keyEventRefusal(TComponent& target, std::string_view event)
{
    const bool down = event == "onkeydown";
    const bool up = event == "onkeyup";
    if (!down && !up && event != "onkeypress")
        return {};
    const auto* control = dynamic_cast<kivra::hosting::TWinControl*>(&target);
    const bool assigned = control
                          && (down ? static_cast<bool>(control->OnKeyDown)
                                   : up ? static_cast<bool>(control->OnKeyUp) : static_cast<bool>(control->OnKeyPress));
    if (assigned)
        return {};
    return std::string("no ") + (down ? "OnKeyDown" : up ? "OnKeyUp" : "OnKeyPress") + " handler";
}

std::string menuEventRefusal(TForm& form, TComponent& target, std::string_view value)
{
    // Every event asks: the class's facts answer without a failing cast's search of its bases.
    std::string why;
    if (auto* menu = kivra::hosting::classCast<kivra::hosting::TMainMenu>(&target)) {
        const auto* form = kivra::hosting::classCast<const TForm>(menu->Owner());
        if (!form || form->Menu.get() != menu)
            return "main menu not shown: it is not its form's Menu";
        kivra::hosting::FindMenuItem(*menu->Items(), value, &why);
    } else if (auto* popup = kivra::hosting::classCast<kivra::hosting::TPopupMenu>(&target)) {
        TForm* page = pageOf(form);
        if (!page)
            return "its form is on no page";
        if (std::string closed = popupRefusal(*page, *popup); !closed.empty())
            return "popup menu not shown: " + closed;
        if (!kivra::hosting::FindMenuItem(*popup->Items(), value, &why))
            return why;
        if (value.find('-') != std::string_view::npos)
            return "item " + std::string(value) + " is not shown: a popup menu shows its first level only";
    }
    return why;
}

}  // namespace kivra::processing
