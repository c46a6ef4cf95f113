#include "hosting/Naming.h"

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

// The hint properties as an object to change; anything else starts afresh.
Json propsToChange(const TControl& control)
{
    Json props = Json::parseOrNull(control.Hint);
    return props.isObject() ? props : Json::object();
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
    Json props = control ? Json::parseOrNull(control->Hint) : Json();
    return props.isContainer() ? props : Json::object();
}

std::string kyGetProp(const TComponent& c, std::string_view key)
{
    const Json props = kyGetProps(c);
    const Json& value = props[key];
    return value.isNull() ? std::string() : value.toText();
}

void kySetProp(TComponent& c, std::string_view key, std::string_view value)
{
    HintProps props(c);
    props.set(key, value);
    props.store();
}

void kySetCookies(TComponent& c, std::string_view cookieHeader)
{
    HintProps props(c);
    props.setCookies(cookieHeader);
    props.store();
}

HintProps::HintProps(TComponent& c)
    : m_control(dynamic_cast<TControl*>(&c))
{
    if (m_control)
        m_props = propsToChange(*m_control);
}

HintProps::HintProps(TComponent& c, Json props)
    : m_control(dynamic_cast<TControl*>(&c))
{
    if (m_control)
        m_props = std::move(props);
}

void HintProps::set(std::string_view key, std::string_view value)
{
    if (!m_control)
        return;
    m_props.remove(key);
    m_props.add(key, Json(value));
}

void HintProps::setCookies(std::string_view cookieHeader)
{
    if (!m_control)
        return;
    Json& cookies = m_props.set("_cookies", Json::object());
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

void HintProps::store()
{
    if (m_control)
        m_control->Hint = m_props.write();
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
