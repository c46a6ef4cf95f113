#include "hosting/ScriptString.h"

#include <array>
#include <cstdio>

namespace kivra::hosting {

namespace {

// The bytes that cannot stand as they are: quotes, backslash, "<" and ">", control
// characters, DEL, and 0xE2, which may start U+2028 or U+2029.
constexpr std::array<bool, 256> kNeedsCare = [] {
    std::array<bool, 256> care{};
    for (int c = 0; c < 0x20; ++c)
        care[c] = true;
    for (const unsigned char c : {'\\', '"', '\'', '`', '<', '>'})
        care[c] = true;
    care[0x7F] = true;
    care[0xE2] = true;
    return care;
}();

// Appends the escape of text[i] (a byte that needs care) and answers how many bytes it took.
std::size_t appendEscape(std::string& out, std::string_view text, std::size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '\\': out += "\\\\"; return 1;
    case '"': out += "\\\""; return 1;
    case '\'': out += "\\'"; return 1;
    case '`': out += "\\`"; return 1;
    case '\n': out += "\\n"; return 1;
    case '\r': out += "\\r"; return 1;
    case '\t': out += "\\t"; return 1;
    case '<': out += "\\x3C"; return 1;
    case '>': out += "\\x3E"; return 1;
    default: break;
    }
    if (c == 0xE2) {
        // U+2028 and U+2029 end a line in older script engines.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
            && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            return 3;
        }
        out += static_cast<char>(c);
        return 1;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
    return 1;
}

}  // namespace

void appendScriptString(std::string& out, std::string_view text)
{
    // Most text has nothing to escape: it is copied in runs, not byte by byte.
    std::size_t run = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!kNeedsCare[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        out.append(text.data() + run, i - run);
        i += appendEscape(out, text, i);
        run = i;
    }
    out.append(text.data() + run, text.size() - run);
}

std::string kyScriptString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    appendScriptString(out, text);
    return out;
}

}  // namespace kivra::hosting
