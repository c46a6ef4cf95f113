#include "hosting/Vcl.h"

#include <cxxabi.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "hosting/PerClass.h"

namespace kivra::hosting {

namespace {

// ASCII letters only, whatever the process's locale: names are ASCII, and the locale's
// tolower is a library call for every character of every property lookup.
char asciiLowerChar(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLowerChar(x) == asciiLowerChar(y); });
}

// Hashes a name as equalsNoCase compares it. The length and the letters at both ends tell
// the few dozen names of one class apart well enough, and cost less than every letter.
struct NoCaseHash {
    std::size_t operator()(std::string_view text) const
    {
        std::size_t hash = text.size();
        const std::size_t ends = std::min<std::size_t>(text.size(), 3);
        for (std::size_t i = 0; i < ends; ++i) {
            hash = hash * 31 + static_cast<unsigned char>(asciiLowerChar(text[i]));
            hash = hash * 31 + static_cast<unsigned char>(asciiLowerChar(text[text.size() - 1 - i]));
        }
        return hash;
    }
};

// Names are mostly asked for as they are written, which a plain comparison settles first.
struct NoCaseEqual {
    bool operator()(std::string_view a, std::string_view b) const { return a == b || equalsNoCase(a, b); }
};

// Class names come from the run-time type information, so an app's own TForm1 needs no
// registration; namespaces are dropped.
std::string demangle(const char* mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> raw(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && raw ? std::string(raw.get()) : std::string(mangled);
    if (const auto pos = name.rfind("::"); pos != std::string::npos)
        name.erase(0, pos + 2);
    return name;
}

// Every page and every message asks for class names many times; demangling is the costly
// part. Keyed by the mangled text, not the type's address, because a library that is
// unloaded and another loaded later may reuse an address for another class.
const std::string& demangledName(const std::type_info& type)
{
    // Looked up by the text itself, without making a string of it first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    static std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> names;
    const std::string_view mangled = type.name();
    auto it = names.find(mangled);
    if (it == names.end())
        it = names.emplace(mangled, demangle(type.name())).first;
    return it->second;
}

// The first base class in the Itanium ABI's type information; nullptr at the root.
const std::type_info* baseOf(const std::type_info& type)
{
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
        return single->__base_type;
    if (const auto* multi = dynamic_cast<const abi::__vmi_class_type_info*>(&type); multi && multi->__base_count > 0)
        return multi->__base_info[0].__base_type;
    return nullptr;
}

// Every allocated window handle and its control: keeps handles unique and finds a page's
// form without walking every live form.
std::unordered_map<std::int64_t, TWinControl*>& liveHandles()
{
    static std::unordered_map<std::int64_t, TWinControl*> handles;
    return handles;
}

std::function<std::uint64_t()>& handleSource()
{
    static std::function<std::uint64_t()> source;
    return source;
}

// A handle is what lets a page drive its instance, so it must not be guessable: it comes
// from the kernel's random source. Asked for eight bytes at a time, the source costs a
// microsecond or more per handle, and tens when asked often; asked for a block, it costs
// next to nothing per handle. A value is wiped from the block as it is taken.
std::uint64_t secureRandom()
{
    static std::array<std::uint64_t, 256> block;
    static std::size_t left = 0;
    if (left == 0) {
        auto* bytes = reinterpret_cast<unsigned char*>(block.data());
        std::size_t got = 0;
        while (got < sizeof block) {
            const ssize_t n = ::getrandom(bytes + got, sizeof block - got, 0);
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                break;
        }
        if (got < sizeof block) {
            static std::random_device device;
            return (std::uint64_t{device()} << 32) | device();
        }
        left = block.size();
    }
    const std::uint64_t value = block[--left];
    block[left] = 0;
    return value;
}

std::int64_t newHandle(TWinControl* control)
{
    constexpr std::uint64_t below = std::uint64_t{1} << 53;
    for (;;) {
        const std::uint64_t value = (handleSource() ? handleSource()() : secureRandom()) % below;
        if (value != 0 && liveHandles().emplace(static_cast<std::int64_t>(value), control).second)
            return static_cast<std::int64_t>(value);
    }
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

// What a designer starts a component's name from: its class name without the leading T,
// kept to the letters, digits and underscores that page script accepts in a name.
std::string designerBase(const TComponent& c)
{
    std::string base = c.ClassName();
    if (base.size() > 1 && base[0] == 'T')
        base.erase(0, 1);
    std::erase_if(base, [](unsigned char ch) { return !std::isalnum(ch) && ch != '_'; });
    if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0])))
        base.insert(0, "C");
    return base;
}

bool isForm(const TComponent& c)
{
    return dynamic_cast<const TForm*>(&c) != nullptr;
}

// The clock every change count reads from.
std::uint64_t changeClock = 0;

}  // namespace

void kyPropertyChanged(TComponent* owner, const void* property)
{
    if (owner)
        owner->PropertyChanged(property);
}

namespace {

std::unordered_map<const void*, TComponent*>& farOwners()
{
    static std::unordered_map<const void*, TComponent*> owners;
    return owners;
}

}  // namespace

void kyKeepFarOwner(const void* property, TComponent* owner)
{
    farOwners()[property] = owner;
}

void kyForgetFarOwner(const void* property)
{
    farOwners().erase(property);
}

TComponent* kyFarOwner(const void* property)
{
    const auto it = farOwners().find(property);
    return it == farOwners().end() ? nullptr : it->second;
}

TWinControl* FindControlByHandle(std::int64_t handle)
{
    const auto it = liveHandles().find(handle);
    return it == liveHandles().end() ? nullptr : it->second;
}

void SetHandleSource(std::function<std::uint64_t()> source)
{
    handleSource() = std::move(source);
}

void AbandonForm(TForm* form)
{
    std::vector<TComponent*> pending{form};
    auto& forms = Screen()->m_forms;
    while (!pending.empty()) {
        TComponent* component = pending.back();
        pending.pop_back();
        if (auto* owned = dynamic_cast<TForm*>(component))
            forms.erase(std::remove(forms.begin(), forms.end(), owned), forms.end());
        if (auto* control = dynamic_cast<TWinControl*>(component); control && control->m_handle) {
            liveHandles().erase(control->m_handle);
            control->m_handle = 0;
        }
        for (int i = 0; i < component->ComponentCount(); ++i)
            pending.push_back(component->Components(i));
    }
}

TColor ColorToRGB(TColor color)
{
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) != 0xFF000000u)
        return color;
    // Default values of the common system colours (index -> $00BBGGRR).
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

TObject::~TObject() = default;

std::string TObject::ClassName() const
{
    // By the type's address first: looking the mangled text up hashes all of it.
    static PerClass<const std::string*> names;
    return *names.get(typeid(*this), [this] { return &demangledName(typeid(*this)); });
}

std::vector<std::string> TObject::ClassChain() const
{
    std::vector<std::string> chain;
    for (const std::type_info* type = &typeid(*this); type; type = baseOf(*type))
        chain.push_back(demangledName(*type));
    return chain;
}

bool TObject::InheritsFrom(std::string_view className) const
{
    const auto chain = ClassChain();
    return std::any_of(chain.begin(), chain.end(), [&](const std::string& n) { return equalsNoCase(n, className); });
}

TComponent::TComponent(TComponent* AOwner)
{
    // A component made where another lived reads later than anything read of that one.
    Changed();
    if (AOwner)
        AOwner->insertComponent(this);
}

TComponent::~TComponent()
{
    // Free the owned components last to first; each removes itself from the list.
    while (!m_components.empty())
        delete m_components.back();
    if (m_owner)
        m_owner->removeComponent(this);
}

void TComponent::insertComponent(TComponent* c)
{
    c->m_owner = this;
    m_components.push_back(c);
    Changed();
}

void TComponent::removeComponent(TComponent* c)
{
    m_components.erase(std::remove(m_components.begin(), m_components.end(), c), m_components.end());
    c->m_owner = nullptr;
    Changed();
}

void TComponent::Changed()
{
    m_changeCount = m_shapeCount = ++changeClock;
}

void TComponent::PageFactChanged()
{
    m_changeCount = ++changeClock;
}

void TComponent::PropertyChanged(const void* /*property*/)
{
    Changed();
}

const std::string& TComponent::Name() const
{
    if (m_name.empty()) {
        // Every page's form is owned by the application, whose components need no unique names.
        if (m_owner && m_owner != Application())
            m_owner->nameOwnedComponents();
        else
            m_name = isForm(*this) ? designerBase(*this) : designerBase(*this) + "1";
    }
    return m_name;
}

void TComponent::nameOwnedComponents()
{
    std::unordered_set<std::string> taken;
    for (const TComponent* c : m_components)
        if (!c->m_name.empty())
            taken.insert(lowerCase(c->m_name));
    // The next number to try per base, so that naming many components stays linear.
    std::unordered_map<std::string, int> next;
    for (TComponent* c : m_components) {
        if (!c->m_name.empty())
            continue;
        const std::string base = designerBase(*c);
        std::string name = base;
        if (!isForm(*c) || taken.contains(lowerCase(base))) {
            int& number = next.try_emplace(base, isForm(*c) ? 2 : 1).first->second;
            do
                name = base + std::to_string(number++);
            while (taken.contains(lowerCase(name)));
        }
        taken.insert(lowerCase(name));
        c->m_name = std::move(name);
    }
}

void TComponent::SetName(const std::string& name)
{
    // Every page of an app gets its own instance form, owned by the application and named
    // as its author wrote it, so names below the application need not be unique.
    if (m_owner && m_owner != Application() && !name.empty()) {
        const TComponent* other = m_owner->FindComponent(name);
        if (other && other != this)
            throw std::invalid_argument("A component named " + name + " already exists");
    }
    if (m_name == name)
        return;
    m_name = name;
    Changed();
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    if (name.empty())
        return nullptr;
    for (TComponent* c : m_components)
        if (equalsNoCase(c->m_name, name))
            return c;
    return nullptr;
}

bool TComponent::HasProperty(std::string_view name) const
{
    // A class publishes the same names for each of its components, so they are gathered once
    // per class, and hashed without regard to case: pages ask for several of them for every
    // control, and a walk over fifty names costs each question more than the hash.
    static PerClass<std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual>> published;
    const auto& props = published.get(typeid(*this), [this] {
        std::vector<std::string_view> names;
        AddPublished(names);
        return std::unordered_set<std::string_view, NoCaseHash, NoCaseEqual>(names.begin(), names.end());
    });
    return props.contains(name);
}

std::vector<std::string> TComponent::PublishedProperties() const
{
    std::vector<std::string_view> props;
    AddPublished(props);
    return {props.begin(), props.end()};
}

void TComponent::AddPublished(std::vector<std::string_view>& out) const
{
    out.insert(out.end(), {"Name", "Tag"});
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
        auto& list = old->m_controls;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        old->Changed();
    }
    m_parent = parent;
    if (parent) {
        parent->m_controls.push_back(this);
        parent->Changed();
    }
    Changed();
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
                           "Hint", "HelpKeyword", "ParentCustomHint", "ParentFont", "OnClick", "OnDblClick", "OnMouseUp",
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
        liveHandles().erase(m_handle);
}

std::int64_t TWinControl::Handle()
{
    if (!m_handle)
        m_handle = newHandle(this);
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
    out.insert(out.end(), {"DockSite", "TabOrder"});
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

TForm::TForm(TComponent* AOwner)
    : TWinControl(AOwner, 800, 600, clBtnFace)
{
    Visible = false;
    // A form has its own font; ParentFont on asks the server to rebuild its page.
    ParentFont = false;
    Screen()->m_forms.push_back(this);
}

TForm::~TForm()
{
    auto& forms = Screen()->m_forms;
    forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    if (Screen()->ActiveForm() == this)
        Screen()->SetActiveForm(nullptr);
}

void TForm::Show()
{
    Visible = true;
    if (OnShow)
        OnShow(this);
}

void TForm::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    TCloseAction action = caHide;
    if (OnClose) {
        const TCloseEvent handler = OnClose.get();
        handler(this, action);
    }
    Visible = false;
}

void TForm::WindowResized(int clientWidth, int clientHeight)
{
    if (Parent() || Align == alNone)
        return;
    // The page reports what it likes; a form is never sized beyond any real window.
    constexpr int largest = 100000;
    const int width = std::clamp(clientWidth, 0, largest);
    const int height = std::clamp(clientHeight, 0, largest);
    switch (Align) {
    case alTop: SetBounds(0, 0, width, Height); break;
    case alBottom: SetBounds(0, std::max(height - Height, 0), width, Height); break;
    case alLeft: SetBounds(0, 0, Width, height); break;
    case alRight: SetBounds(std::max(width - Width, 0), 0, Width, height); break;
    case alClient: SetBounds(0, 0, width, height); break;
    case alNone: break;
    }
}

int TForm::ExpectAnswer(TDialogResultEvent handler)
{
    const int dialog = ++m_lastDialog;
    m_dialogs.emplace(dialog, std::move(handler));
    return dialog;
}

void TForm::Answer(int dialog, TModalResult result)
{
    const auto it = m_dialogs.find(dialog);
    if (it == m_dialogs.end())
        return;
    const TDialogResultEvent handler = std::move(it->second);
    m_dialogs.erase(it);
    if (handler)
        handler(result);
}

void TForm::PropertyChanged(const void* property)
{
    // The pending script, the expiry and the app library of the page: no control shows them.
    if (property == &HelpFile || property == &SnapBuffer || property == &HelpContext) {
        PageFactChanged();
        return;
    }
    TWinControl::PropertyChanged(property);
}

void TForm::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"FormStyle", "WindowMenu", "Menu", "AlphaBlend", "TransparentColor", "TransparentColorValue",
                           "ScreenSnap", "SnapBuffer", "HelpContext", "HelpFile", "VertScrollBar", "OnShow", "OnHelp",
                           "OnClose"});
}

TButton::TButton(TComponent* AOwner)
    : TWinControl(AOwner, 75, 25, clBtnFace)
{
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

ActiveFormScope::ActiveFormScope(TForm* form)
    : m_previous(Screen()->ActiveForm())
{
    Screen()->SetActiveForm(form);
}

ActiveFormScope::~ActiveFormScope()
{
    // The form before may have been freed meanwhile. Most scopes had none before them, and
    // the walk over every live form would cost each new page in proportion to their number.
    const auto& forms = Screen()->m_forms;
    const bool live = m_previous && std::find(forms.begin(), forms.end(), m_previous) != forms.end();
    Screen()->SetActiveForm(live ? m_previous : nullptr);
}

TScreen* Screen()
{
    static TScreen* screen = new TScreen;
    return screen;
}

TApplication* Application()
{
    static TApplication* application = new TApplication;
    return application;
}

}  // namespace kivra::hosting
