#include "hosting/Sdk.h"

#include <cctype>
#include <cstdio>

#include "hosting/SdkVersion.h"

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
std::string lowerCase(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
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

int handLines(ControlPlugin& plugin, int slot, TComponent& c, TKyLineSink sink, void* context)
{
    std::vector<std::string> lines;
    switch (static_cast<TKySlot>(slot)) {
    case TKySlot::extra: lines = plugin.extra(c); break;
    case TKySlot::head: lines = plugin.head(c); break;
    case TKySlot::tail: lines = plugin.tail(c); break;
    case TKySlot::data: lines = plugin.data(c); break;
    case TKySlot::mounted: lines = plugin.mounted(c); break;
    case TKySlot::methods: lines = plugin.methods(c); break;
    case TKySlot::action: lines = plugin.action(c); break;
    default: return 0;
    }
    for (const std::string& line : lines)
        sink(context, line.data(), line.size());
    return 1;
}

std::string scriptText(std::string_view text)
{
    std::string out;
    appendQuoted(out, text, true);
    return out;
}

std::string namePrefix(const TComponent& c)
{
    const TComponent* owner = c.Owner();
    if (!owner || lowerCase(owner->ClassName()) == "tform1")
        return {};
    return owner->Name() + "__";
}

std::string pageName(const TComponent& c)
{
    return lowerCase(namePrefix(c) + c.Name());
}

std::string eventCall(const TComponent& c, std::string_view event, std::string_view valueScript)
{
    // Posted with the handle of the form that owns the component, so that the controls of an
    // embedded form reach that form; with the page's own when none does.
    std::string handle = "clientid";
    for (TComponent* owner = c.Owner(); owner; owner = owner->Owner()) {
        if (auto* form = dynamic_cast<TForm*>(owner)) {
            handle = std::to_string(form->Handle());
            break;
        }
    }
    return "kyevent($event,'" + pageName(c) + "','" + std::string(valueScript) + "','" + std::string(event) + "',"
           + handle + ")";
}

}  // namespace kivra::sdk
