// The standard controls and components of a form, by their behaviour: events, defaults
// and published names. Their markup is the plug-ins' work.
#include "hosting/Vcl.h"

#include <algorithm>
#include <charconv>

namespace kivra::hosting {

// A button starts at 75 by 25 pixels in the button-face colour; each constructor here likewise
// gives its control a default size and colour.
TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner, 75, 25, clBtnFace)
{
}

void TButton::Click()
{
    // As on the desktop: the result is set first, so that OnClick may still take it back.
    if (ModalResult != mrNone) {
        // The nearest TForm among the parents takes the result; when no form is above the button,
        // the result goes nowhere and only the click runs.
        for (TWinControl* parent = Parent(); parent; parent = parent->Parent()) {
            if (auto* form = dynamic_cast<TForm*>(parent)) {
                form->ModalResult = ModalResult;
                break;
            }
        }
    }
    TWinControl::Click();
}

void TButton::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    // Each class appends its own published names after those of its base, so the list reads from
    // the oldest ancestor down to the class itself.
    out.insert(out.end(), {"Default", "Cancel"});
}

TLabel::TLabel(TComponent* AOwner)
    : TGraphicControl(AOwner, 65, 17, clBtnFace)
{
}

void TLabel::AddPublished(std::vector<std::string_view>& out) const
{
    // The list starts from TControl's names, as TImage's does too.
    TControl::AddPublished(out);
    out.insert(out.end(), {"WordWrap"});
}

TCustomEdit::TCustomEdit(TComponent* AOwner)
    : TWinControl(AOwner, 121, 25, clWindow)
{
}

// Lets a subclass such as TMemo choose its own default size while keeping the window colour of an
// edit.
TCustomEdit::TCustomEdit(TComponent* AOwner, int width, int height)
    : TWinControl(AOwner, width, height, clWindow)
{
}

void TCustomEdit::Change()
{
    // Each event method here calls its handler only when one is set, so a control with no handler
    // does nothing.
    if (OnChange)
        OnChange(this);
}

void TCustomEdit::DoEnter()
{
    if (OnEnter)
        OnEnter(this);
}

void TCustomEdit::DoExit()
{
    if (OnExit)
        OnExit(this);
}

void TCustomEdit::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"ReadOnly", "Password", "OnChange", "OnEnter", "OnExit"});
}

TEdit::TEdit(TComponent* AOwner)
    : TCustomEdit(AOwner)
{
}

void TEdit::AddPublished(std::vector<std::string_view>& out) const
{
    TCustomEdit::AddPublished(out);
    out.insert(out.end(), {"Text"});
}

TMemo::TMemo(TComponent* AOwner)
    : TCustomEdit(AOwner, 185, 89)
{
}

void TMemo::AddPublished(std::vector<std::string_view>& out) const
{
    TCustomEdit::AddPublished(out);
    out.insert(out.end(), {"Lines", "Text"});
}

TPanel::TPanel(TComponent* AOwner)
    : TWinControl(AOwner, 185, 41, clBtnFace)
{
}

TCheckBox::TCheckBox(TComponent* AOwner)
    : TWinControl(AOwner, 97, 17, clBtnFace)
{
}

void TCheckBox::Change()
{
    if (OnChange)
        OnChange(this);
}

void TCheckBox::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Checked", "OnChange"});
}

TComboBox::TComboBox(TComponent* AOwner)
    : TWinControl(AOwner, 145, 25, clWindow)
{
}

void TComboBox::Change()
{
    if (OnChange)
        OnChange(this);
}

void TComboBox::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Items", "ItemIndex", "Text", "Style", "OnChange"});
}

void TComboBox::PropertyChanged(const void* property)
{
    TWinControl::PropertyChanged(property);
    if (m_following || (property != &ItemIndex && property != &Text))
        return;
    // One follows the other once; the write that follows does not come back.
    m_following = true;
    // For Items "a" and "b": setting ItemIndex to 1 sets Text to "b", and setting Text to "c" sets
    // ItemIndex to -1.
    if (property == &ItemIndex) {
        const int index = ItemIndex;
        // An index outside Items, such as -1, empties Text.
        Text = index >= 0 && index < Items.Count() ? static_cast<const std::string&>(Items[index]) : std::string();
    } else {
        const int index = Items.IndexOf(Text);
        ItemIndex = index;
        // Only a drop-down list clears text that no item holds; other styles keep the typed text
        // with ItemIndex at -1.
        if (index < 0 && Style == csDropDownList)
            Text = std::string();
    }
    m_following = false;
}

TImage::TImage(TComponent* AOwner)
    : TGraphicControl(AOwner, 105, 105, clBtnFace)
{
}

void TImage::AddPublished(std::vector<std::string_view>& out) const
{
    TControl::AddPublished(out);
    out.insert(out.end(), {"Picture", "Stretch"});
}

TMenuItem::~TMenuItem()
{
    // Children are unlinked, not deleted, and the item leaves its parent's list, so neither side
    // keeps a pointer to it.
    for (TMenuItem* item : m_items)
        item->m_parent = nullptr;
    if (m_parent) {
        auto& list = m_parent->m_items;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TMenuItem::Add(TMenuItem* item)
{
    // Adding moves an item away from its old parent; adding it again to the same parent moves it
    // to the end instead of listing it twice.
    if (item->m_parent) {
        auto& list = item->m_parent->m_items;
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
    }
    item->m_parent = this;
    m_items.push_back(item);
}

void TMenuItem::Click()
{
    if (OnClick)
        OnClick(this);
}

void TMenuItem::AddPublished(std::vector<std::string_view>& out) const
{
    TComponent::AddPublished(out);
    out.insert(out.end(), {"Caption", "Enabled", "Visible", "Checked", "Hint", "OnClick"});
}

// The root item is created with the menu passed to it; its children are the menu's top-level
// items.
TMainMenu::TMainMenu(TComponent* AOwner)
    : TComponent(AOwner)
    , m_items(new TMenuItem(this))
{
}

void TMainMenu::AddPublished(std::vector<std::string_view>& out) const
{
    TComponent::AddPublished(out);
    out.insert(out.end(), {"Items"});
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TComponent(AOwner)
    , m_items(new TMenuItem(this))
{
}

TPopupMenu::~TPopupMenu()
{
    TComponent* owner = Owner();
    if (!owner)
        return;
    // Only the components of this menu's own owner are searched; each control among them whose
    // PopupMenu is this menu has it cleared, so none points at a destroyed menu.
    for (int i = 0; i < owner->ComponentCount(); ++i) {
        if (auto* control = dynamic_cast<TControl*>(owner->Components(i)); control && control->PopupMenu.get() == this)
            control->PopupMenu = nullptr;
    }
}

void TPopupMenu::AddPublished(std::vector<std::string_view>& out) const
{
    TComponent::AddPublished(out);
    out.insert(out.end(), {"Items"});
}

// Finds an item by indexes joined by dashes: "1-0" is item 0 under the root's item 1. Every item
// along the path must be no separator (caption "-"), visible and enabled; on refusal it returns
// null and, when why is given, puts the reason there.
TMenuItem* FindMenuItem(TMenuItem& root, std::string_view path, std::string* why)
{
    const auto refuse = [why](std::string text) -> TMenuItem* {
        if (why)
            *why = std::move(text);
        return nullptr;
    };
    if (path.empty())
        return refuse("no item chosen");
    // The path comes from a client: it is named in the refusal only when it is one.
    if (path.size() > 64 || path.find_first_not_of("0123456789-") != std::string_view::npos)
        return refuse("no item of that path");
    TMenuItem* item = &root;
    std::string_view rest = path;
    while (true) {
        const std::size_t dash = rest.find('-');
        const std::string_view step = rest.substr(0, dash);
        int index = -1;
        const auto [next, error] = std::from_chars(step.data(), step.data() + step.size(), index);
        // An empty step, as in "1--2", "-1" or "1-", a number too large for int, or an index
        // outside the item's children refuses the whole path.
        if (error != std::errc() || next != step.data() + step.size() || index < 0 || index >= item->Count())
            return refuse("no item " + std::string(path));
        item = item->Items(index);
        // at is the path up to this step: for "0-2-1" at the second step rest is "2-1", so 5 - 3 +
        // 1 = 3 bytes give "0-2".
        const std::string at(path.substr(0, dash == std::string_view::npos ? path.size() : path.size() - rest.size() + dash));
        if (item->Caption.get() == "-")
            return refuse("item " + at + " is a separator");
        if (!item->Visible)
            return refuse("item " + at + " is hidden");
        if (!item->Enabled)
            return refuse("item " + at + " is disabled");
        if (dash == std::string_view::npos)
            return item;
        rest = rest.substr(dash + 1);
    }
}

void TTimer::Timer()
{
    if (OnTimer)
        OnTimer(this);
}

void TTimer::AddPublished(std::vector<std::string_view>& out) const
{
    TComponent::AddPublished(out);
    out.insert(out.end(), {"Enabled", "Interval", "OnTimer"});
}

void TTimer::PropertyChanged(const void* property)
{
    TComponent::PropertyChanged(property);
    // Enabled and DesignInfo are kept together: turning the timer off sets DesignInfo to 0, and a
    // DesignInfo of 0 turns the timer off.
    if (property == &Enabled && !Enabled)
        DesignInfo = 0;
    else if (property == &DesignInfo && DesignInfo == 0)
        Enabled = false;
}

}  // namespace kivra::hosting
