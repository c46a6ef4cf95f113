#pragma once
// Text transforms shared by the server: the escape rule, percent forms, URL coding,
// colour text and the two-way choice. Text is UTF-8; the escape rules work per UTF-16
// code unit as the browser's escape() does.

#include <algorithm>
#include <string>
#include <string_view>

#include "hosting/Vcl.h"

namespace kivra::hosting {

KY_VCL_API std::string kyEscape(std::string_view text);
// Never raises: an error ends the loop with what was unescaped so far.
KY_VCL_API std::string kyUnescape(std::string_view text);
KY_VCL_API std::string kyUnescapeBraces(std::string_view text);
KY_VCL_API std::string kyUrlEncode(std::string_view text);
// Raises std::invalid_argument on a malformed percent sequence.
KY_VCL_API std::string kyUrlDecode(std::string_view text);
KY_VCL_API std::string kyUrlEncodeKeepPlus(std::string_view text);
// Raises std::invalid_argument on a malformed percent sequence.
KY_VCL_API std::string kyUrlDecodeKeepPlus(std::string_view text);
// Text as an attribute value or element content in HTML shows it: "&", "<", ">" and '"' are
// written as references, so that no character of an app's text is taken for markup.
KY_VCL_API void appendHtmlText(std::string& out, std::string_view text);
// "#RRGGBB" of a colour, system colours resolved.
KY_VCL_API std::string kyColor(kivra::hosting::TColor color);
// The text without blanks and control characters at either end.
KY_VCL_API std::string_view trimBlanks(std::string_view text);
// ASCII letters lower-cased, other bytes kept, as names and plug-in keys are compared.
KY_VCL_API std::string asciiLower(std::string_view text);
// An ASCII letter lower-cased, any other byte kept, whatever the process's locale: names are
// ASCII, and the locale's tolower is a library call for every character of every lookup.
inline char asciiLowerChar(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}
// True when a and b differ at most in the letter case of ASCII letters. Inline, as every
// property and component lookup by name asks it.
inline bool asciiEqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLowerChar(x) == asciiLowerChar(y); });
}
inline std::string kyIIF(bool flag, std::string_view a, std::string_view b) { return std::string(flag ? a : b); }

}  // namespace kivra::hosting
