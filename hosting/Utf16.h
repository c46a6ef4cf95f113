#pragma once
// UTF-8 and UTF-16 conversions. Text inside the server is UTF-8; the few rules stated per
// UTF-16 code unit convert for that step. Ill-formed input never raises: each ill-formed
// UTF-8 sequence and each lone surrogate becomes U+FFFD.

#include <string>
#include <string_view>

#define KY_VCL_API __attribute__((visibility("default")))

namespace kivra::hosting {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[pos] and advances pos past it; U+FFFD for an ill-formed
// sequence (its maximal subpart is consumed). pos must be below text.size().
KY_VCL_API char32_t decodeUtf8(std::string_view text, std::size_t& pos);
// Appends a code point as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
KY_VCL_API void appendUtf8(std::string& out, char32_t cp);
KY_VCL_API std::u16string utf8ToUtf16(std::string_view text);
KY_VCL_API std::string utf16ToUtf8(std::u16string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
KY_VCL_API std::string toValidUtf8(std::string_view text);

}  // namespace kivra::hosting
