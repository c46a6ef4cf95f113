#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "hosting/ScriptString.h"

namespace {

using kivra::hosting::appendScriptString;
using kivra::hosting::kyScriptString;

// Text is copied in runs between the bytes that need an escape: an escape at either end, two
// in a row, and a line separator cut short at the end must all come out whole.
TEST(ScriptString, EscapesEveryByteThatCouldEndTheStringAndCopiesTheRest)
{
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {.text = "", .escaped = ""},
        {.text = "plain text, 100% (ok)", .escaped = "plain text, 100% (ok)"},
        {.text = "\"'`\\", .escaped = R"(\"\'\`\\)"},
        {.text = "a\nb\r\nc\td", .escaped = R"(a\nb\r\nc\td)"},
        {.text = "</script>", .escaped = R"(\x3C/script\x3E)"},
        {.text = "<<", .escaped = R"(\x3C\x3C)"},
        {.text = std::string("\x00\x01\x1F\x7F", 4), .escaped = R"(\x00\x01\x1F\x7F)"},
        {.text = "x\xE2\x80\xA8y\xE2\x80\xA9", .escaped = R"(x\u2028y\u2029)"},
        // Other characters that start with the same byte stay as they are.
        {.text = "\xE2\x82\xAC \xE2\x80\x94", .escaped = "\xE2\x82\xAC \xE2\x80\x94"},
        {.text = "cut \xE2\x80", .escaped = "cut \xE2\x80"},
        {.text = "\xE2", .escaped = "\xE2"},
        {.text = "gr\xC3\xBC\xC3\x9F" "e caf\xE9", .escaped = "gr\xC3\xBC\xC3\x9F" "e caf\xE9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kyScriptString(c.text), c.escaped) << c.text;
        std::string out = "kept:";
        appendScriptString(out, c.text);
        EXPECT_EQ(out, "kept:" + c.escaped) << c.text;
    }
}

// The escapes byte by byte, as plainly as they can be written: the scan that skips the bytes
// needing none sixteen at a time must find every one of them wherever it stands.
std::string escapedByteByByte(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* named = nullptr;
        switch (c) {
        case '\\': named = "\\\\"; break;
        case '"': named = "\\\""; break;
        case '\'': named = "\\'"; break;
        case '`': named = "\\`"; break;
        case '\n': named = "\\n"; break;
        case '\r': named = "\\r"; break;
        case '\t': named = "\\t"; break;
        case '<': named = "\\x3C"; break;
        case '>': named = "\\x3E"; break;
        default: break;
        }
        if (named) {
            out += named;
        } else if (c == 0xE2 && text.substr(i + 1, 2) == "\x80\xA8") {
            out += "\\u2028";
            i += 2;
        } else if (c == 0xE2 && text.substr(i + 1, 2) == "\x80\xA9") {
            out += "\\u2029";
            i += 2;
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TEST(ScriptString, EscapesAsByteByByteWhereverTheByteStands)
{
    // Every byte value at every place of a text longer than two blocks of sixteen.
    const std::string plain = "position:absolute;left:16px;top:16px;width:100px;";
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < plain.size(); ++at) {
            std::string text = plain;
            text[at] = static_cast<char>(byte);
            ASSERT_EQ(kyScriptString(text), escapedByteByByte(text)) << "byte " << byte << " at " << at;
        }
    }
    // Seeded random texts mixing plain letters, bytes that need care and UTF-8 of every kind.
    const std::string pieces[] = {"a", "Z", "9", " ", ";", "px", "\"", "'", "`", "\\", "<", ">", "\n", "\r", "\t",
                                  std::string(1, '\0'), "\x7F", "\xE2", "\xE2\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                  "\xE2\x82\xAC", "\xC3\xBC", "\xFF", "0123456789abcdef"};
    std::mt19937 random(20);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(kyScriptString(text), escapedByteByByte(text)) << "round " << round;
    }
}

}  // namespace
