/*
 * Reads the page's posted event messages, checks posted numbers, and reports events a control
 * refuses, for the control plug-ins. readEvent uses the server's already parsed message when there
 * is one, otherwise parses the text itself; "e" gives the name, "v" the value. readIndex builds on
 * readNumber.
 */
#include "hosting/PluginKit.h"

#include <charconv>

#include "hosting/HandedMessage.h"
#include "hosting/Json.h"
#include "hosting/Naming.h"
#include "hosting/TextCoding.h"
#include "hosting/Web.h"

namespace kivra::controls {

using kivra::hosting::Json;

bool readNumber(std::string_view text, int& number)
{
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, number);
    // from_chars stops at the first non-digit, so "12x" leaves next short of end and fails; empty
    // text is refused too.
    return error == std::errc() && next == end && !text.empty();
}

bool readIndex(std::string_view text, int count, int& index)
{
    int value = -1;
    // With count 3, "3" fails: positions run 0 to 2.
    if (!readNumber(text, value) || value < 0 || value >= count)
        return false;
    index = value;
    return true;
}

void refuseEvent(const TComponent& c, const Event& event, std::string_view why)
{
    TForm* form = nullptr;
    // Starts at the component itself, so a form names its own handle.
    for (TComponent* owner = const_cast<TComponent*>(&c); owner && !form; owner = owner->Owner())
        form = dynamic_cast<TForm*>(owner);
    std::string line = "event " + kivra::hosting::kyFullName(c) + " " + event.name + " refused";
    if (form)
        line += " to instance " + std::to_string(form->Handle());
    kivra::hosting::WebNotice(line.append(": ").append(why));
}

void clickOrDblClick(TControl& c, const Event& event)
{
    if (event.name == "ondblclick")
        c.DblClick();
    else
        c.Click();
}

Event readEvent(const std::string& message)
{
    Event event;
    // The message the server is handing is parsed already.
    const Json* handed = kivra::hosting::HandedMessage::parsedOf(message);
    // Left empty when handed, so the message is never parsed twice.
    const Json parsedHere = handed ? Json() : Json::parseOrNull(message);
    const Json& parsed = handed ? *handed : parsedHere;
    const Json& name = parsed["e"];
    if (name.isString())
        event.name = name.str();
    const Json& value = parsed["v"];
    // Null, arrays and objects leave hasValue false and value empty.
    if (!value.isNull() && !value.isContainer()) {
        const std::string raw = value.toText();
        event.hasValue = true;
        // The upload markers are matched on the raw text, before unescaping.
        event.uploadStart = raw == "__start__";
        event.uploadEnd = raw == "__success__";
        event.value = kivra::hosting::kyUnescape(raw);
    }
    return event;
}

}  // namespace kivra::controls
