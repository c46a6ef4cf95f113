#include "hosting/Sdk.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <typeinfo>

#include "hosting/ClassFacts.h"
#include "hosting/Naming.h"
#include "hosting/PerClass.h"
#include "hosting/SdkVersion.h"
#include "hosting/TextCoding.h"

namespace kivra::hosting {

const char* sdkVersion()
{
    return KIVRA_SDK_VERSION;
}

}  // namespace kivra::hosting

namespace kivra::sdk {

namespace {

// Appends text as a double-quoted JSON string, which is also a script string literal. For
// script, "<" is escaped too, so that "</script>" inside cannot end a page's script element.
void appendQuoted(std::string& out, std::string_view text, bool forScript)
{
    out += '"';
    for (const unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || (forScript && c == '<')) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// ASCII letters only: page names are lowered for every data item of every control, and the
// locale's tolower is a library call per character.
void lowerInPlace(std::string& text, std::size_t from = 0)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    }
}

// The page's own form class, whose controls' names carry no prefix; compared without a copy.
bool isFirstFormClass(std::string_view className)
{
    constexpr std::string_view first = "tform1";
    if (className.size() != first.size())
        return false;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const char ch = className[i] >= 'A' && className[i] <= 'Z' ? static_cast<char>(className[i] - 'A' + 'a') : className[i];
        if (ch != first[i])
            return false;
    }
    return true;
}

// isFirstFormClass of the owner's class name, worked out once per class: every control's
// page name asks it, and nearly all have the same owner.
bool ownedByFirstForm(const TComponent& owner)
{
    static PerClass<bool> firstForm;
    return firstForm.get(typeid(owner), [&owner] { return isFirstFormClass(owner.ClassName()); });
}

}  // namespace

std::string toJsonArray(const std::vector<std::string>& lines)
{
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += ',';
        appendQuoted(out, lines[i], false);
    }
    out += ']';
    return out;
}

namespace {

using SlotMethod = void (ControlPlugin::*)(TComponent&, Writer&);
#define KIVRA_SLOT_METHOD_(slot, exportName, entry, byDefault) &ControlPlugin::slot,
constexpr SlotMethod kSlotMethods[] = {KIVRA_PLUGIN_SLOTS(KIVRA_SLOT_METHOD_)};
#undef KIVRA_SLOT_METHOD_

void appendJsonLine(void* answer, const char* line, std::size_t length)
{
    auto& out = *static_cast<std::string*>(answer);
    if (out.size() > 1)
        out += ',';
    appendQuoted(out, std::string_view(line, length), false);
}

}  // namespace

int handLines(ControlPlugin& plugin, int slot, TComponent& c, TKyLineSink sink, void* context)
{
    if (slot < 0 || slot >= static_cast<int>(std::size(kSlotMethods)))
        return 0;
    // Items read as assignments in the update statements, as data items everywhere else.
    Writer w(c, sink, context, slot == static_cast<int>(TKySlot::action) ? Writer::ItemForm::action : Writer::ItemForm::data);
    (plugin.*kSlotMethods[slot])(c, w);
    return 1;
}

void writeSlotJson(std::string& answer, ControlPlugin& plugin, TKySlot slot, TComponent& c)
{
    answer.assign(1, '[');
    handLines(plugin, static_cast<int>(slot), c, appendJsonLine, &answer);
    answer += ']';
}

std::string scriptText(std::string_view text)
{
    std::string out;
    appendScriptText(out, text);
    return out;
}

void appendScriptText(std::string& out, std::string_view text)
{
    appendQuoted(out, text, true);
}

std::string namePrefix(const TComponent& c)
{
    const TComponent* owner = c.Owner();
    if (!owner || ownedByFirstForm(*owner))
        return {};
    return owner->Name() + "__";
}

std::string pageName(const TComponent& c)
{
    std::string name;
    appendPageName(name, c);
    return name;
}

void appendPageName(std::string& out, const TComponent& c)
{
    const std::size_t from = out.size();
    const TComponent* owner = c.Owner();
    if (owner && !ownedByFirstForm(*owner))
        out.append(owner->Name()).append("__");
    out.append(c.Name());
    lowerInPlace(out, from);
}

std::string eventCall(const TComponent& c, std::string_view event, std::string_view valueScript)
{
    std::string call;
    appendEventCall(call, c, event, valueScript);
    return call;
}

void appendEventCall(std::string& out, const TComponent& c, std::string_view event, std::string_view valueScript)
{
    out.append("kyevent($event,'");
    appendPageName(out, c);
    out.append("','").append(valueScript).append("','").append(event).append("',");
    appendEventHandle(out, c);
    out += ')';
}

void appendEventHandle(std::string& out, const TComponent& c)
{
    // Posted with the handle of the form that owns the component, so that the controls of an
    // embedded form reach that form; with the page's own when none does.
    for (TComponent* owner = c.Owner(); owner; owner = owner->Owner()) {
        if (auto* form = classCast<TForm>(owner)) {
            char digits[24];
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, form->Handle());
            out.append(digits, end);
            return;
        }
    }
    out.append("clientid");
}

// The author's names for what the server itself uses, so that both follow one rule.
Json hintProperties(const TComponent& c)
{
    return kivra::hosting::kyGetProps(c);
}

std::string hintProperty(const TComponent& c, std::string_view key)
{
    return kivra::hosting::kyGetProp(c, key);
}

void setHintProperty(TComponent& c, std::string_view key, std::string_view value)
{
    kivra::hosting::kySetProp(c, key, value);
}

std::string cssColor(TColor color)
{
    return kivra::hosting::kyColor(color);
}

std::string unescapeValue(std::string_view text)
{
    return kivra::hosting::kyUnescape(text);
}

std::string lowerAscii(std::string_view text)
{
    return kivra::hosting::asciiLower(text);
}

bool isForm(const TComponent& c)
{
    return kivra::hosting::classFacts(c).formStyle;
}

}  // namespace kivra::sdk
