#include "processing/LogSecrets.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "hosting/Controls.h"
#include "hosting/Inputs.h"
#include "hosting/Vcl.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Log.h"
#include "pagegen/Naming.h"
#include "pagegen/TextCoding.h"
#include "processing/InstanceRegistry.h"
#include "processing/MessageKeys.h"

namespace kivra::processing {

using kivra::hosting::TComboBox;
using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TCustomEdit;
using kivra::hosting::TEdit;
using kivra::hosting::TForm;
using kivra::hosting::TMaskEdit;
using kivra::hosting::TMemo;
using kivra::pagegen::Json;

namespace {

// What a line shows of a text whose secrets could not be told. The failure's own reason is
// not shown either: it may quote the very text that could not be masked.
constexpr std::string_view kNotShown = "(not shown)";

bool isSecret(const TComponent& c)
{
    const auto* control = dynamic_cast<const TControl*>(&c);
    if (!control)
        return false;
    const auto* edit = dynamic_cast<const TCustomEdit*>(control);
    return control->Secret || (edit && edit->Password);
}

// The message a text holds, as the dispatcher reads it: plain or escaped as a whole, with
// long keys or short; null when it is no message.
Json parseMessage(std::string_view text)
{
    for (std::string candidate : {std::string(text), kivra::pagegen::kyUnescape(text)}) {
        if (hasLongKeys(candidate))
            candidate = kyRewriteLongKeys(std::move(candidate));
        Json message = kivra::pagegen::kyParseContainer(candidate);
        if (message.isObject())
            return message;
    }
    return {};
}

// The keys whose values name things (the kind, the instance, the component, the event, an
// interaction's method, the sequence number, a direct call's library, a page's app); the
// values of all others may be what a user typed.
bool isNamingKey(std::string_view key)
{
    static constexpr std::string_view kNaming[] = {"m", "i", "c", "e", "t", "s", "q", "n", "url"};
    const std::string lower = kivra::pagegen::asciiLower(key);
    return std::find(std::begin(kNaming), std::end(kNaming), lower) != std::end(kNaming);
}

// Masks in message the value of every member whose key secret(key) holds; answers whether
// any was.
template <class Secret>
bool maskMembers(Json& message, Secret&& secret)
{
    Json masked = Json::object();
    bool any = false;
    for (std::size_t i = 0; i < message.count(); ++i) {
        const bool hide = !message.valueAt(i).isNull() && secret(message.keyAt(i));
        masked.add(message.keyAt(i), hide ? Json(kMasked) : message.valueAt(i));
        any = any || hide;
    }
    if (any)
        message = std::move(masked);
    return any;
}

bool maskAllButNames(Json& message)
{
    return maskMembers(message, [](std::string_view key) { return !isNamingKey(key); });
}

// True when a message speaks to an instance: it names one, or it is of a kind only an
// instance's page sends.
bool addressesInstance(const Json& message)
{
    const Json& m = message["m"];
    return !message["i"].isNull() || (m.isString() && (m.str() == "event" || m.str() == "interaction"));
}

// The instance form a message addresses, or nullptr.
TForm* formOf(const Json& message)
{
    const Json& i = message["i"];
    if (!i.isNumber() && !i.isString())
        return nullptr;
    try {
        return findInstance(i.toInt());
    } catch (const kivra::pagegen::JsonError&) {
        return nullptr;
    }
}

// The component an event's "c" names on form, looked up as the dispatcher does.
TComponent* componentOf(TForm& form, const Json& message)
{
    const Json& c = message["c"];
    if (!c.isString())
        return nullptr;
    const std::string& name = c.str();
    if (kivra::pagegen::asciiLower(name) == kivra::pagegen::asciiLower(form.Name()))
        return &form;
    if (TComponent* found = form.FindComponent(name))
        return found;
    const std::string prefix = kivra::pagegen::asciiLower(form.Name()) + "__";
    return name.find(prefix) != std::string::npos && name.size() > prefix.size()
               ? form.FindComponent(name.substr(prefix.size()))
               : nullptr;
}

// The text a user types into c, for the controls that take typed text; empty for others.
std::string typedText(const TComponent& c)
{
    if (const auto* edit = dynamic_cast<const TEdit*>(&c))
        return edit->Text;
    if (const auto* memo = dynamic_cast<const TMemo*>(&c))
        return memo->Text;
    if (const auto* masked = dynamic_cast<const TMaskEdit*>(&c))
        return masked->Text;
    if (const auto* combo = dynamic_cast<const TComboBox*>(&c))
        return combo->Text;
    return {};
}

// Calls visit for every component of owner and of the forms it owns.
template <class Visit>
void forEachOwned(const TComponent& owner, Visit&& visit)
{
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        const TComponent& c = *owner.Components(i);
        visit(c);
        if (dynamic_cast<const TForm*>(&c))
            forEachOwned(c, visit);
    }
}

// The page a form is shown on: the form that holds it, through its parents.
const TControl& pageOf(const TForm& form)
{
    const TControl* page = &form;
    while (page->Parent())
        page = page->Parent();
    return *page;
}

// Calls visit for every component on form's page: the page's and those of form itself, which
// may be a dialog the page does not own.
template <class Visit>
void forEachOnPage(const TForm& form, Visit&& visit)
{
    const TControl& page = pageOf(form);
    forEachOwned(page, visit);
    if (&page != &form)
        forEachOwned(form, visit);
}

bool isNameCharacter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '$';
}

// Where a script value that starts at from ends: at the first ';' or ',' outside string
// literals and brackets, or at a closing bracket that it did not open.
std::size_t valueEnd(std::string_view script, std::size_t from)
{
    int depth = 0;
    for (std::size_t at = from; at < script.size(); ++at) {
        const char ch = script[at];
        if (ch == '"' || ch == '\'' || ch == '`') {
            for (++at; at < script.size() && script[at] != ch; ++at)
                at += script[at] == '\\' ? 1 : 0;
        } else if (ch == '(' || ch == '[' || ch == '{') {
            ++depth;
        } else if (ch == ')' || ch == ']' || ch == '}') {
            if (depth-- == 0)
                return at;
        } else if ((ch == ';' || ch == ',') && depth == 0) {
            return at;
        }
    }
    return script.size();
}

// script with the value of every assignment ("name__item=value;") and data item
// ("name__item:value,") of the given page names masked.
std::string maskItems(std::string script, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const std::string start = name + "__";
        for (std::size_t at = script.find(start); at != std::string::npos; at = script.find(start, at + 1)) {
            if (at > 0 && isNameCharacter(script[at - 1]))
                continue;
            std::size_t end = at + start.size();
            while (end < script.size() && isNameCharacter(script[end]))
                ++end;
            const bool assigned = end < script.size() && script[end] == '=' && (end + 1 == script.size() || script[end + 1] != '=');
            const bool item = end < script.size() && script[end] == ':';
            if (!assigned && !item)
                continue;
            const std::size_t valueStart = end + 1;
            script.replace(valueStart, valueEnd(script, valueStart) - valueStart, kMasked);
        }
    }
    return script;
}

std::string maskedMessage(std::string_view text)
{
    Json message = parseMessage(text);
    if (!message.isObject())
        return std::string(text);
    TForm* form = formOf(message);
    if (!form) {
        // Which of its values were secret went with the instance.
        return addressesInstance(message) && maskAllButNames(message) ? message.write() : std::string(text);
    }
    std::vector<std::string> secretKeys = form->SecretFields;
    if (message["m"].isString() && message["m"].str() == "event") {
        // A component the form no longer holds may have been a secret one; the form's own
        // events ("_cookie", "_scroll" and the like) carry no control's value.
        const TComponent* target = componentOf(*form, message);
        const bool formEvent = message["c"].isString() && message["c"].str().starts_with('_');
        if (target ? isSecret(*target) : !formEvent)
            secretKeys.emplace_back("v");
    }
    const bool masked = maskMembers(message, [&](std::string_view key) {
        return std::any_of(secretKeys.begin(), secretKeys.end(),
                           [&](const std::string& secret) { return kivra::pagegen::asciiEqualNoCase(key, secret); });
    });
    return masked ? message.write() : std::string(text);
}

std::string maskedAnswer(std::string_view messageText, std::string_view answer)
{
    const Json message = parseMessage(messageText);
    TForm* form = message.isObject() ? formOf(message) : nullptr;
    if (!form)
        return std::string(answer);
    std::vector<std::string> names;
    forEachOnPage(*form, [&](const TComponent& c) {
        if (isSecret(c))
            names.push_back(kivra::pagegen::kyFullName(c));
    });
    if (names.empty())
        return std::string(answer);
    // The script of an answer lies in its "o"; other answers are script or text themselves.
    Json json = Json::parseOrNull(answer);
    if (json.isObject() && json["o"].isString()) {
        json.set("o", Json(maskItems(json["o"].str(), names)));
        return json.write();
    }
    return maskItems(std::string(answer), names);
}

}  // namespace

std::string loggedMessage(std::string_view text)
{
    try {
        return maskedMessage(text);
    } catch (...) {
        return std::string(kNotShown);
    }
}

std::string loggedMessageWithoutValue(std::string_view text)
{
    try {
        Json message = parseMessage(text);
        if (!message.isObject() || !maskAllButNames(message))
            return std::string(text);
        return message.write();
    } catch (...) {
        return std::string(kNotShown);
    }
}

std::string loggedReason(const TForm& form, std::string_view reason)
{
    std::string line(reason);
    const bool everyTypedText = !kivra::pagegen::logEnabled();
    // A reason may quote a text cut short (a conversion shows 64 bytes of what it could not
    // read): the longest start of the text, down to 8 bytes, that the line holds is masked.
    constexpr std::size_t kShortestCut = 8;
    const auto mask = [&](const std::string& typed) {
        const std::size_t shortest = std::max<std::size_t>(std::min(typed.size(), kShortestCut), 1);
        for (std::size_t size = std::min(typed.size(), line.size()); size >= shortest; --size) {
            const std::string_view part = std::string_view(typed).substr(0, size);
            if (line.find(part) == std::string::npos)
                continue;
            for (std::size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + kMasked.size()))
                line.replace(at, part.size(), kMasked);
            return;
        }
    };
    forEachOnPage(form, [&](const TComponent& c) {
        if (everyTypedText || isSecret(c))
            mask(typedText(c));
    });
    return line;
}

std::string loggedAnswer(std::string_view messageText, std::string_view answer)
{
    try {
        return maskedAnswer(messageText, answer);
    } catch (...) {
        return std::string(kNotShown);
    }
}

}  // namespace kivra::processing
