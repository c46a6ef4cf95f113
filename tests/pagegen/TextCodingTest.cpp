/*
 * Checks the text codings used by the page generator: kyEscape and kyUnescape over UTF-16 code
 * units with %XX and %uXXXX, kyUrlEncode and kyUrlDecode with their KeepPlus forms,
 * kyUnescapeBraces, kyColor and appendHtmlText.
 */
#include "pagegen/TextCoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kivra::pagegen {
namespace {

struct Case {
    std::string in;
    std::string out;
};

// A code unit below 0x100 takes %XX and a larger one takes %uXXXX, as é and 中 show; a character
// beyond the BMP becomes two surrogates. Each case also round-trips through kyUnescape.
TEST(TextCoding, EscapeEncodesEveryCodeUnitButAsciiLettersAndDigits)
{
    const Case cases[] = {
        {"a-b", "a%2Db"},
        {"a b", "a%20b"},
        {"Az09", "Az09"},
        {"@*_+-./", "%40%2A%5F%2B%2D%2E%2F"},
        {"\xC3\xA9", "%E9"},                 // é
        {"\xE4\xB8\xAD", "%u4E2D"},          // 中
        {"\xF0\x9F\x98\x80", "%uD83D%uDE00"},  // 😀, two code units
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kyEscape(c.in), c.out) << c.in;
        EXPECT_EQ(kyUnescape(c.out), c.in) << c.out;
    }
}

TEST(TextCoding, UnescapeFollowsThePercentRules)
{
    // An unreadable hex pair counts 32, so "%zz" and the "U0" of "%U0041" each give a blank. A
    // percent too close to the end is dropped, lower-case digits are read, unpaired surrogates
    // give the replacement character, and %00 keeps a NUL byte.
    const Case cases[] = {
        {"a%2Db%u4E2D", "a-b\xE4\xB8\xAD"},
        {"%zz", " "},             // not hexadecimal: a blank
        {"%U0041", " 041"},       // upper-case U is no Unicode escape
        {"50%", "50"},
        {"%4", ""},
        {"%u12", "u12"},          // too short for %uXXXX
        {"%uzz41", "\xE2\x81\x81"},  // U+2041: each unreadable pair counts 32
        {"%e9%41", "\xC3\xA9" "A"},
        {"%uD800x", "\xEF\xBF\xBDx"},  // a lone surrogate
        {"%uDE00%uD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyUnescape(c.in), c.out) << c.in;
}

TEST(TextCoding, UnescapeBracesReplacesOnlyUpperCaseForms)
{
    // Only the upper-case %7B, %7D and %22 are replaced; the lower-case %7b%7d stay as written.
    EXPECT_EQ(kyUnescapeBraces("%7B%22a%22:%7B%7D%7D%7b%7d"), R"({"a":{}}%7b%7d)");
}

TEST(TextCoding, UrlEncodeKeepsOnlyTheSafeCharacters)
{
    // Letters, digits and !$'()*-.@_ are kept and a blank becomes "+". Every other UTF-8 byte
    // becomes an upper-case %XX, and an invalid byte is first replaced by the replacement
    // character.
    const Case cases[] = {
        {"a b", "a+b"},
        {"!$'()*-.@_", "!$'()*-.@_"},
        {"a/b?c=d&e+f", "a%2Fb%3Fc%3Dd%26e%2Bf"},
        {"~\x7F\t,", "%7E%7F%09%2C"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
        {"\xFF", "%EF%BF%BD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyUrlEncode(c.in), c.out) << c.in;
}

TEST(TextCoding, UrlDecodeReadsBytesAsUtf8AndRaisesOnBadPercent)
{
    // A doubled percent gives one percent, raw UTF-8 passes through, and each invalid UTF-8 byte
    // gives a replacement character.
    const Case cases[] = {
        {"a+b", "a b"},
        {"%%41", "%41"},
        {"%C3%A9-\xC3\xA9", "\xC3\xA9-\xC3\xA9"},
        {"%e4%b8%ad", "\xE4\xB8\xAD"},
        {"%FF%C3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyUrlDecode(c.in), c.out) << c.in;
    // Both decoders throw on a lone or short percent, a non-hex digit, or a sign after the
    // percent.
    for (const char* bad : {"%", "a%4", "%zz", "%4g", "%-1"}) {
        EXPECT_THROW(kyUrlDecode(bad), std::invalid_argument) << bad;
        EXPECT_THROW(kyUrlDecodeKeepPlus(bad), std::invalid_argument) << bad;
    }
}

TEST(TextCoding, KeepPlusFormsLeaveBlanksAndPlusSigns)
{
    EXPECT_EQ(kyUrlEncodeKeepPlus("a+b c/d"), "a+b c%2Fd");
    EXPECT_EQ(kyUrlDecodeKeepPlus("a+b%20c"), "a+b c");
    EXPECT_EQ(kyUrlDecodeKeepPlus("%2B+%2b"), "+++");
}

TEST(TextCoding, ColorIsRedGreenBlueWithSystemColoursResolved)
{
    using namespace kivra::hosting;
    EXPECT_EQ(kyColor(clRed), "#FF0000");
    // Blue sits in the high byte and red in the low byte: 0x00563412 gives red 12, green 34, blue
    // 56.
    EXPECT_EQ(kyColor(0x00563412), "#123456");
    // A system colour is written as its ColorToRGB value.
    EXPECT_EQ(kyColor(clWindow), kyColor(ColorToRGB(clWindow)));
    EXPECT_NE(kyColor(clWindow), "#050000");
}

// The page's heading and the plug-ins' labels and attributes share the rule: an app's text
// never turns into markup, nor closes the attribute it stands in.
TEST(TextCoding, HtmlTextWritesMarkupCharactersAsReferences)
{
    const Case cases[] = {
        {.in = "Orders", .out = "Orders"},
        {.in = "<b>\"all\" & more</b>", .out = "&lt;b&gt;&quot;all&quot; &amp; more&lt;/b&gt;"},
        {.in = "&amp; 'single' {{x}}", .out = "&amp;amp; 'single' {{x}}"},
        {.in = "Größe \xF0\x9F\x93\xA6", .out = "Größe \xF0\x9F\x93\xA6"},
    };
    for (const Case& c : cases) {
        // appendHtmlText appends to what out already holds, so the prefix must survive.
        std::string out = "kept:";
        appendHtmlText(out, c.in);
        EXPECT_EQ(out, "kept:" + c.out) << c.in;
    }
}

}  // namespace
}  // namespace kivra::pagegen
