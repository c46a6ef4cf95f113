// The control tree: parents and children, bounds and alignment, fonts and colours; what a
// page is laid out from, without painting anything.
#include "hosting/Vcl.h"

#include <algorithm>
#include <stdexcept>

#include "hosting/ClassFacts.h"
#include "hosting/EraseOnce.h"
#include "hosting/Handles.h"
#include "hosting/Naming.h"

namespace kivra::hosting {

TColor ColorToRGB(TColor color)
{
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0xFF000000u)
        return color;
    // Default values of the common system colours (index -> 0x00BBGGRR).
    switch (static_cast<std::uint32_t>(color) & 0xFFu) {
    case 0x05: return 0xFFFFFF;  // window
    case 0x08: return 0x000000;  // window text
    case 0x0D: return 0xD77800;  // highlight
    case 0x0E: return 0xFFFFFF;  // highlight text
    case 0x0F: return 0xF0F0F0;  // button face
    case 0x10: return 0xA0A0A0;  // button shadow
    case 0x11: return 0x6D6D6D;  // gray text
    case 0x12: return 0x000000;  // button text
    default: return 0xF0F0F0;
    }
}

TFont& TFont::operator=(const TFont& other)
{
    Name = other.Name;
    Size = other.Size;
    Color = other.Color;
    Bold = other.Bold;
    Italic = other.Italic;
    return *this;
}

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner)
{
}

TControl::TControl(TComponent* AOwner, int width, int height, TColor color)
    : TComponent(AOwner)
    , Width(this, width)
    , Height(this, height)
    , Color(this, color)
{
}

TControl::~TControl()
{
    kyForgetProps(*this);
    SetParent(nullptr);
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == m_parent)
        return;
    // A control inside itself or one of its children would make every walk up its parents
    // endless: the page's generator and its update collector would hang the server.
    for (const TControl* up = parent; up; up = up->Parent()) {
        if (up == this)
            throw std::invalid_argument(Name() + " cannot be placed inside itself or one of its children");
    }
    TWinControl* old = m_parent;
    if (old) {
        eraseOnce(old->m_controls, static_cast<TControl*>(this));
        old->Changed();
    }
    m_parent = parent;
    if (parent) {
        parent->m_controls.push_back(this);
        parent->Changed();
    }
    Changed();
    // A form placed in a page or taken out of one changes which forms that page holds. Every
    // control of every page is placed and freed: the class's facts answer without a cast's search.
    if (classCast<TForm>(this)) {
        for (TWinControl* side : {old, parent}) {
            if (TForm* page = side ? PageFormOf(*side) : nullptr)
                page->MarkPageStale();
        }
    }
    // Both parents place their aligned children anew (a page control its pages).
    if (old)
        old->AlignControls();
    if (parent)
        parent->AlignControls();
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    Left = left;
    Top = top;
    Width = width;
    Height = height;
}

void TControl::Click()
{
    if (OnClick)
        OnClick(this);
}

void TControl::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

bool TControl::IsBoundsProperty(const void* property) const
{
    return property == &Left || property == &Top || property == &Width || property == &Height || property == &Visible
        || property == &Align;
}

void TControl::PropertyChanged(const void* property)
{
    if (property == &Hint) {
        kyHintWritten(*this);
        PageFactChanged();
        return;
    }
    TComponent::PropertyChanged(property);
    // An aligned control that moves, grows or hides changes the room of its siblings; one
    // that stops being aligned gives its room back.
    if (m_parent && IsBoundsProperty(property) && (Align != alNone || property == &Align))
        m_parent->AlignControls();
}

void TControl::AddPublished(std::vector<std::string_view>& out) const
{
    TComponent::AddPublished(out);
    out.insert(out.end(), {"Left", "Top", "Width", "Height", "Align", "Caption", "Color", "Visible", "Enabled", "Font",
                           "Hint", "ShowHint", "HelpKeyword", "ParentCustomHint", "ParentFont", "OnClick", "OnDblClick", "OnMouseUp",
                           "OnMouseDown", "OnStartDock", "OnEndDock"});
}

TWinControl::TWinControl(TComponent* AOwner)
    : TControl(AOwner)
{
}

TWinControl::TWinControl(TComponent* AOwner, int width, int height, TColor color)
    : TControl(AOwner, width, height, color)
{
}

TWinControl::~TWinControl()
{
    // Children may be owned elsewhere and outlive this control; they only lose their parent.
    for (TControl* child : m_controls)
        child->m_parent = nullptr;
    m_controls.clear();
    if (m_handle)
        releaseHandle(m_handle);
}

std::int64_t TWinControl::Handle()
{
    if (!m_handle)
        m_handle = allocateHandle(this);
    return m_handle;
}

void TWinControl::PropertyChanged(const void* property)
{
    TControl::PropertyChanged(property);
    if (property == &Width || property == &Height)
        AlignControls();
}

void TWinControl::AdjustClientRect(int& /*left*/, int& /*top*/, int& /*right*/, int& /*bottom*/) const {}

void TWinControl::AlignControls()
{
    if (m_aligning
        || std::none_of(m_controls.begin(), m_controls.end(), [](const TControl* c) { return c->Align != alNone; }))
        return;
    // Placing a child changes its bounds, which would ask this control to align again.
    m_aligning = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_aligning};
    int left = 0;
    int top = 0;
    int right = ClientWidth();
    int bottom = ClientHeight();
    AdjustClientRect(left, top, right, bottom);
    const auto room = [](int from, int to) { return std::max(to - from, 0); };
    for (const TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) {
        // A copy: an aligned child's handler cannot run here, but its bounds writes reach
        // its own children, never this list.
        const std::vector<TControl*> controls = m_controls;
        for (TControl* c : controls) {
            if (c->Align != align || !c->Visible)
                continue;
            switch (align) {
            case alTop:
                c->SetBounds(left, top, room(left, right), c->Height);
                top += c->Height;
                break;
            case alBottom:
                c->SetBounds(left, bottom - c->Height, room(left, right), c->Height);
                bottom -= c->Height;
                break;
            case alLeft:
                c->SetBounds(left, top, c->Width, room(top, bottom));
                left += c->Width;
                break;
            case alRight:
                c->SetBounds(right - c->Width, top, c->Width, room(top, bottom));
                right -= c->Width;
                break;
            case alClient: c->SetBounds(left, top, room(left, right), room(top, bottom)); break;
            case alNone: break;
            }
        }
    }
}

void TWinControl::AddPublished(std::vector<std::string_view>& out) const
{
    TControl::AddPublished(out);
    out.insert(out.end(), {"DockSite", "TabOrder", "TabStop", "OnKeyDown", "OnKeyUp", "OnKeyPress"});
}

}  // namespace kivra::hosting
