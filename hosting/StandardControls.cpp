// The standard controls and components of a form, by their behaviour: events, defaults
// and published names. Their markup is the plug-ins' work.
#include "hosting/Vcl.h"

#include <algorithm>

namespace kivra::hosting {

TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner, 75, 25, clBtnFace)
{
}

void TButton::Click()
{
    // As on the desktop: the result is set first, so that OnClick may still take it back.
    if (ModalResult != mrNone) {
        for (TWinControl* parent = Parent(); parent; parent = parent->Parent()) {
            if (auto* form = dynamic_cast<TForm*>(parent)) {
                form->ModalResult = ModalResult;
                break;
            }
        }
    }
    TWinControl::Click();
}

TLabel::TLabel(TComponent* AOwner)
    : TGraphicControl(AOwner, 65, 17, clBtnFace)
{
}

void TLabel::AddPublished(std::vector<std::string_view>& out) const
{
    TControl::AddPublished(out);
    out.insert(out.end(), {"WordWrap"});
}

TCustomEdit::TCustomEdit(TComponent* AOwner)
    : TWinControl(AOwner, 121, 25, clWindow)
{
}

TCustomEdit::TCustomEdit(TComponent* AOwner, int width, int height)
    : TWinControl(AOwner, width, height, clWindow)
{
}

void TCustomEdit::Change()
{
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
    out.insert(out.end(), {"Items", "ItemIndex", "Text", "OnChange"});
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
    for (TMenuItem* item : m_items)
        item->m_parent = nullptr;
    if (m_parent) {
        auto& list = m_parent->m_items;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TMenuItem::Add(TMenuItem* item)
{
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

}  // namespace kivra::hosting
