#include "hosting/Naming.h"

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "hosting/Sdk.h"
#include "hosting/ClassFacts.h"
#include "hosting/TextCoding.h"

namespace kivra::hosting {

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
    const Json* find(const TControl& control) const
    {
        if (m_counts[slotOf(control)] == 0)
            return nullptr;
        const auto found = m_kept.find(&control);
        return found == m_kept.end() ? nullptr : &found->second;
    }

    // The properties kept about control, made empty (null) when it had none.
    std::pair<Json*, bool> take(const TControl& control)
    {
        const auto [entry, added] = m_kept.try_emplace(&control);
        if (added && m_counts[slotOf(control)] < kCrowded)
            ++m_counts[slotOf(control)];
        return {&entry->second, added};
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

    std::unordered_map<const TControl*, Json> m_kept;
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

const Json* keptPropsOf(const TControl& control)
{
    return keptPropsFor(control).find(control);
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
    Json props = control->Hint.empty() ? Json() : Json::parseOrNull(control->Hint);
    const Json* kept = keptPropsOf(*control);
    if (!kept)
        return props.isContainer() ? std::move(props) : Json::object();
    if (!props.isObject())
        return *kept;
    for (std::size_t i = 0; i < kept->count(); ++i) {
        props.remove(kept->keyAt(i));
        props.add(kept->keyAt(i), kept->valueAt(i));
    }
    return props;
}

std::string kyGetProp(const TComponent& c, std::string_view key)
{
    const TControl* control = asControl(c);
    if (!control)
        return {};
    const Json* kept = keptPropsOf(*control);
    const auto text = [](const Json& value) { return value.isNull() ? std::string() : value.toText(); };
    if (kept && kept->has(key))
        return text((*kept)[key]);
    if (control->Hint.empty())
        return {};
    const Json props = Json::parseOrNull(control->Hint);
    // With properties kept, a Hint that holds no object gives nothing of its own.
    if (kept ? !props.isObject() : !props.isContainer())
        return {};
    return text(props[key]);
}

bool kyKeepsProp(const TComponent& c, std::string_view key)
{
    const TControl* control = asControl(c);
    const Json* kept = control ? keptPropsOf(*control) : nullptr;
    return kept && kept->has(key);
}

void kySetProp(TComponent& c, std::string_view key, std::string_view value)
{
    HintProps(c).set(key, value);
}

void kySetCookies(TComponent& c, std::string_view cookieHeader)
{
    HintProps(c).setCookies(cookieHeader);
}

void kyForgetProps(const TControl& c)
{
    // Asked as the control goes, when its class no longer reads as its own.
    for (const bool onForm : {true, false})
        keptProps(onForm).forget(c);
}

HintProps::HintProps(TComponent& c)
    : m_control(const_cast<TControl*>(asControl(c)))
{
    if (m_control) {
        const auto [kept, added] = keptPropsFor(*m_control).take(*m_control);
        if (added)
            *kept = Json::object();
        m_kept = kept;
    }
}

HintProps::HintProps(TComponent& c, Json props)
    : m_control(const_cast<TControl*>(asControl(c)))
{
    if (m_control) {
        Json& kept = *keptPropsFor(*m_control).take(*m_control).first;
        kept = props.isObject() ? std::move(props) : Json::object();
        m_kept = &kept;
        changed();
    }
}

void HintProps::changed()
{
    if (m_control)
        kyPropertyChanged(m_control, &m_control->Hint);
}

void HintProps::set(std::string_view key, std::string_view value)
{
    if (!m_kept)
        return;
    // The same fact set again as the last one changes nothing (removed and added back, it
    // would stand where it stands, spelt as it is).
    if (const std::size_t count = m_kept->count(); count > 0 && m_kept->keyAt(count - 1) == key
        && m_kept->valueAt(count - 1).isString() && m_kept->valueAt(count - 1).str() == value)
        return;
    m_kept->remove(key);
    m_kept->add(key, Json(value));
    changed();
}

void HintProps::setCookies(std::string_view cookieHeader)
{
    if (!m_kept)
        return;
    changed();
    Json& cookies = m_kept->set("_cookies", Json::object());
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
