#include "processing/LogSecrets.h"

#include <vector>

#include "hosting/Vcl.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Naming.h"
#include "pagegen/TextCoding.h"
#include "processing/InstanceRegistry.h"
#include "processing/MessageKeys.h"

namespace kivra::processing {

using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TCustomEdit;
using kivra::hosting::TForm;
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

// The page names of the secret controls among owner's components and those of the forms it owns.
void addSecretNames(const TComponent& owner, std::vector<std::string>& names)
{
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        const TComponent& c = *owner.Components(i);
        if (isSecret(c))
            names.push_back(kivra::pagegen::kyFullName(c));
        if (dynamic_cast<const TForm*>(&c))
            addSecretNames(c, names);
    }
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
    TForm* form = message.isObject() ? formOf(message) : nullptr;
    if (!form)
        return std::string(text);
    bool masked = false;
    const auto mask = [&](std::string_view key) {
        if (message.has(key) && !message[key].isNull()) {
            message.set(key, Json(kMasked));
            masked = true;
        }
    };
    if (message["m"].isString() && message["m"].str() == "event") {
        if (const TComponent* target = componentOf(*form, message); target && isSecret(*target))
            mask("v");
    }
    for (const std::string& key : form->SecretFields)
        mask(key);
    return masked ? message.write() : std::string(text);
}

std::string maskedAnswer(std::string_view messageText, std::string_view answer)
{
    const Json message = parseMessage(messageText);
    TForm* form = message.isObject() ? formOf(message) : nullptr;
    if (!form)
        return std::string(answer);
    TControl* page = form;
    while (page->Parent())
        page = page->Parent();
    std::vector<std::string> names;
    addSecretNames(*page, names);
    if (page != form)
        addSecretNames(*form, names);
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
        if (!message.isObject() || !message.has("v"))
            return std::string(text);
        message.set("v", Json(kMasked));
        return message.write();
    } catch (...) {
        return std::string(kNotShown);
    }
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
