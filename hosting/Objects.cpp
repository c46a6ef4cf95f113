// Objects and components: class names from the run-time type information, ownership,
// designer names, published property names and the change counts a page is read by.
#include "hosting/Vcl.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include "hosting/EraseOnce.h"
#include "hosting/PerClass.h"
#include "hosting/TextCoding.h"

namespace kivra::hosting {

namespace {

// Hashes a name as asciiEqualNoCase compares it. The length and the letters at both ends tell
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
    bool operator()(std::string_view a, std::string_view b) const { return a == b || asciiEqualNoCase(a, b); }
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
    return std::any_of(chain.begin(), chain.end(), [&](const std::string& n) { return asciiEqualNoCase(n, className); });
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
    // The application owns every page's form.
    eraseOnce(m_components, c);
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

namespace {

// A name the page can use as an element id and in script: a letter or "_", then letters,
// digits and "_".
bool isIdentifier(std::string_view name)
{
    const auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; };
    if (name.empty() || !letter(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), [&](char ch) { return letter(ch) || (ch >= '0' && ch <= '9'); });
}

}  // namespace

void TComponent::SetName(const std::string& name)
{
    if (!name.empty() && !isIdentifier(name))
        throw std::invalid_argument("\"" + name.substr(0, 64) + "\" is not a valid component name");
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
        if (asciiEqualNoCase(c->m_name, name))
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

}  // namespace kivra::hosting
