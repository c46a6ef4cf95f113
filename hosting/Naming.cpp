#include "hosting/Naming.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "hosting/Sdk.h"
#include "hosting/ClassFacts.h"
#include "hosting/TextCoding.h"

namespace kivra::hosting {

// What the server keeps about one control's hint properties.
struct KeptHintProps {
    Json props = Json::object();
    // The Hint as its author gave it, while the Hint holds the properties written out.
    std::string author;
    bool hintWritten = false;
};

namespace {

// Hint properties live on controls only.
const TControl* asControl(const TComponent& c)
{
    // Asked for every control of every page: the class's facts answer without a cast's search.
    return classFacts(c).control ? static_cast<const TControl*>(&c) : nullptr;
}

// The hint properties kept about each control that has any, with a count of them for each
// slot that a control's address falls in. Most controls have none, and every page asks about
// each of its controls: a slot counting none answers from a small array, without a look into
// the table, whose entries lie all over memory once thousands of pages are live.
class KeptProps {
public:
    KeptHintProps* find(const TControl& control)
    {
        if (m_counts[slotOf(control)] == 0)
            return nullptr;
        const auto found = m_kept.find(&control);
        return found == m_kept.end() ? nullptr : &found->second;
    }

    // What is kept about control, made afresh when it had nothing kept.
    KeptHintProps& take(const TControl& control)
    {
        const auto [entry, added] = m_kept.try_emplace(&control);
        if (added && m_counts[slotOf(control)] < kCrowded)
            ++m_counts[slotOf(control)];
        return entry->second;
    }

    void forget(const TControl& control)
    {
        std::uint8_t& count = m_counts[slotOf(control)];
        if (count == 0 || m_kept.erase(&control) == 0)
            return;
        // A slot that once held more than its count can tell stays counted for good.
        if (count < kCrowded)
            --count;
    }

private:
    static constexpr int kSlotBits = 16;
    static constexpr std::uint8_t kCrowded = 255;

    static std::size_t slotOf(const TControl& control)
    {
        // Fibonacci hashing of the address: its low bits are the allocator's alignment.
        const auto address = reinterpret_cast<std::uintptr_t>(&control);
        return static_cast<std::size_t>((address * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    }

    std::unordered_map<const TControl*, KeptHintProps> m_kept;
    std::array<std::uint8_t, std::size_t{1} << kSlotBits> m_counts{};
};

// The hint properties kept, those of forms apart: the server keeps its facts on forms only,
// and while no app keeps any on another control, reading a control's properties is spared
// even the slot counts of every live page's form. Never destroyed: controls freed while the
// process ends may still forget theirs.
KeptProps& keptProps(bool onForm)
{
    static auto* onForms = new KeptProps;
    static auto* onOthers = new KeptProps;
    return onForm ? *onForms : *onOthers;
}

KeptProps& keptPropsFor(const TControl& control)
{
    return keptProps(classFacts(control).form);
}

KeptHintProps* keptPropsOf(const TControl& control)
{
    return keptPropsFor(control).find(control);
}

const std::string& authorHintOf(const TControl& control, const KeptHintProps* kept)
{
    return kept && kept->hintWritten ? kept->author : control.Hint.get();
}

// The author's hint object with the kept properties set over it, in the order they were set;
// the kept ones alone when the author's Hint holds no object.
Json overlaid(std::string_view author, const Json& kept)
{
    Json props = author.empty() ? Json() : Json::parseOrNull(author);
    if (!props.isObject())
        return kept;
    for (std::size_t i = 0; i < kept.count(); ++i) {
        props.remove(kept.keyAt(i));
        props.add(kept.keyAt(i), kept.valueAt(i));
    }
    return props;
}

// The text before the first sep, and the text is cut after it; when sep is absent the
// part is empty and the text stays as it is.
std::string_view takeBefore(std::string_view& text, char sep)
{
    const std::size_t at = text.find(sep);
    if (at == std::string_view::npos)
        return {};
    const std::string_view part = text.substr(0, at);
    text.remove_prefix(at + 1);
    return part;
}

// The plug-in key that a control's HelpKeyword chooses; empty when it chooses none.
std::string keywordKey(const TComponent& c)
{
    if (!classFacts(c).helpKeyword)
        return {};
    const TControl* control = asControl(c);
    if (!control || control->HelpKeyword.empty())
        return {};
    return asciiLower("ky" + c.ClassName() + "__" + control->HelpKeyword + ".dll");
}

}  // namespace

// The naming rule lives in the component model, which plug-ins built outside the tree share.
std::string kyGetPrefix(const TComponent& c)
{
    return kivra::sdk::namePrefix(c);
}

std::string kyFullName(const TComponent& c)
{
    return kivra::sdk::pageName(c);
}

bool kyHasProp(const TComponent& c, std::string_view name)
{
    return c.HasProperty(name);
}

std::string kyGetDllName(const TComponent& c)
{
    if (const std::string chosen = keywordKey(c); !chosen.empty())
        return chosen;
    return classFacts(c).dllKey;
}

const kivra::hosting::TKYVclDLL* kyFindPlugin(const TComponent& c)
{
    if (const std::string chosen = keywordKey(c); !chosen.empty())
        return kivra::hosting::findVclDll(chosen);
    return classFacts(c).plugin();
}

bool kyIsContainer(const TComponent& c)
{
    return classFacts(c).container;
}

Json kyGetProps(const TComponent& c)
{
    const TControl* control = asControl(c);
    if (!control)
        return Json::object();
    const KeptHintProps* kept = keptPropsOf(*control);
    const std::string& author = authorHintOf(*control, kept);
    if (kept)
        return overlaid(author, kept->props);
    Json props = author.empty() ? Json() : Json::parseOrNull(author);
    return props.isContainer() ? std::move(props) : Json::object();
}

std::string kyGetProp(const TComponent& c, std::string_view key)
{
    const TControl* control = asControl(c);
    if (!control)
        return {};
    const KeptHintProps* kept = keptPropsOf(*control);
    const auto text = [](const Json& value) { return value.isNull() ? std::string() : value.toText(); };
    if (kept && kept->props.has(key))
        return text(kept->props[key]);
    const std::string& author = authorHintOf(*control, kept);
    if (author.empty())
        return {};
    const Json props = Json::parseOrNull(author);
    // With properties kept, a Hint that holds no object gives nothing of its own.
    if (kept ? !props.isObject() : !props.isContainer())
        return {};
    return text(props[key]);
}

bool kyKeepsProp(const TComponent& c, std::string_view key)
{
    const TControl* control = asControl(c);
    const KeptHintProps* kept = control ? keptPropsOf(*control) : nullptr;
    return kept && kept->props.has(key);
}

void kySetProp(TComponent& c, std::string_view key, std::string_view value)
{
    HintProps(c).set(key, value);
}

void kySetCookies(TComponent& c, std::string_view cookieHeader)
{
    HintProps(c).setCookies(cookieHeader);
}

const std::string& kyAuthorHint(const TControl& c)
{
    return authorHintOf(c, keptPropsOf(c));
}

void kyForgetProps(const TControl& c)
{
    // Asked as the control goes, when its class no longer reads as its own.
    for (const bool onForm : {true, false})
        keptProps(onForm).forget(c);
}

void kyHintWritten(const TControl& c)
{
    KeptHintProps* kept = keptPropsOf(c);
    if (!kept || !kept->hintWritten)
        return;
    kept->hintWritten = false;
    kept->author = std::string();
}

HintProps::HintProps(TComponent& c)
    : m_control(const_cast<TControl*>(asControl(c)))
{
    if (m_control)
        m_kept = &keptPropsFor(*m_control).take(*m_control);
}

HintProps::HintProps(TComponent& c, Json props)
    : HintProps(c)
{
    if (m_kept) {
        m_kept->props = props.isObject() ? std::move(props) : Json::object();
        changed();
    }
}

HintProps::~HintProps()
{
    store();
}

Json* HintProps::kept()
{
    return m_kept ? &m_kept->props : nullptr;
}

void HintProps::changed()
{
    m_changed = m_kept != nullptr;
}

void HintProps::store()
{
    if (!m_changed)
        return;
    m_changed = false;
    std::string author = authorHintOf(*m_control, m_kept);
    std::string text = overlaid(author, m_kept->props).write();
    // The write tells the control that its Hint changed, as the author's own would; it is the
    // server's, so the author's text stays, for the tooltip.
    m_kept->hintWritten = false;
    m_control->Hint = std::move(text);
    m_kept->author = std::move(author);
    m_kept->hintWritten = true;
}

void HintProps::set(std::string_view key, std::string_view value)
{
    if (!m_kept)
        return;
    Json& props = m_kept->props;
    // The same fact set again as the last one changes nothing (removed and added back, it
    // would stand where it stands, spelt as it is).
    if (const std::size_t count = props.count(); count > 0 && props.keyAt(count - 1) == key
        && props.valueAt(count - 1).isString() && props.valueAt(count - 1).str() == value)
        return;
    props.remove(key);
    props.add(key, Json(value));
    changed();
}

void HintProps::setCookies(std::string_view cookieHeader)
{
    if (!m_kept)
        return;
    changed();
    Json& cookies = m_kept->props.set("_cookies", Json::object());
    // Names are trimmed, values are not; a repeated name keeps its last value.
    std::string_view rest = cookieHeader;
    while (rest.find(';') != std::string_view::npos) {
        const std::string_view name = trimBlanks(takeBefore(rest, '='));
        const std::string_view value = takeBefore(rest, ';');
        cookies.set(name, Json(value));
    }
    if (const std::size_t eq = rest.find('='); eq != std::string_view::npos)
        cookies.set(trimBlanks(rest.substr(0, eq)), Json(rest.substr(eq + 1)));
}

TForm* kyFindForm(std::int64_t handle)
{
    // Handles are unique among live controls, so the walk from the last form to the first
    // can match one form at most: the handle index gives the same answer without the walk,
    // which would cost every message time in proportion to the number of live instances.
    if (handle <= 0)
        return nullptr;
    return dynamic_cast<TForm*>(kivra::hosting::FindControlByHandle(handle));
}

kivra::hosting::TShiftState kyShiftOf(int code)
{
    using namespace kivra::hosting;
    switch (code) {
    case 1: return ssAlt;
    case 2: return ssCtrl;
    case 3: return ssLeft;
    case 4: return ssRight;
    default: return ssShift;
    }
}

}  // namespace kivra::hosting
