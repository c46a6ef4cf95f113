#include <gtest/gtest.h>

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

}  // namespace
