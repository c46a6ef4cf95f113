/*
 * Converts text between several forms: the per-UTF-16-unit escape and its inverse, percent URL
 * coding with "+" for space, variants that keep a literal "+", HTML references, "#" colour text,
 * blank trimming and ASCII lower-casing. kyUnescape first tries a byte-level pass for ASCII text
 * without "%u" escapes. It falls back to decoding through UTF-16 when that pass declines. The
 * private helpers hexValue, hexPair, appendHex and replaceAll serve all the transforms.
 * kPlusMarker lets the keep-plus variants carry "+" through the plain URL coding.
 */
#include "hosting/TextCoding.h"

#include <algorithm>
#include <optional>

#include <stdexcept>

#include "hosting/Utf16.h"

namespace kivra::hosting {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// Stands for "+" while the plain URL coding runs.
constexpr std::string_view kPlusMarker = "[&&&&&]";
// This is what kyUrlEncode makes of kPlusMarker, with each bracket and "&" percent-encoded;
// kyUrlEncodeKeepPlus looks for this form after encoding.
constexpr std::string_view kEncodedPlusMarker = "%5B%26%26%26%26%26%5D";

bool isAsciiAlnum(unsigned c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hexValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

// Two code units read as a hexadecimal byte; a pair that is not hexadecimal counts as 32.
char16_t hexPair(char16_t high, char16_t low)
{
    const int h = hexValue(high);
    const int l = hexValue(low);
    return static_cast<char16_t>(h < 0 || l < 0 ? 32 : h * 16 + l);
}

void appendHex(std::string& out, unsigned value, int digits)
{
    // Writes exactly `digits` hex digits, most significant first, padding with zeros: 0xE9 with 4
    // digits gives "00E9".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kHexDigits[(value >> shift) & 0xF];
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    // Matches are replaced left to right without overlap; the search resumes after each match, so
    // inserted text is never searched again.
    for (std::size_t pos = 0;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            out += text.substr(pos);
            return out;
        }
        out += text.substr(pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
}

bool isUrlSafe(unsigned char c)
{
    return isAsciiAlnum(c) || std::string_view("!$'()*-.@_").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string kyEscape(std::string_view text)
{
    std::string out;
    // Works per UTF-16 unit, so a character above U+FFFF gives two "%u" escapes. Examples: "é"
    // (U+00E9) gives "%E9", "€" (U+20AC) gives "%u20AC", and a space gives "%20".
    for (const char16_t unit : utf8ToUtf16(text)) {
        if (isAsciiAlnum(unit)) {
            out += static_cast<char>(unit);
        } else if (unit >= 256) {
            out += "%u";
            appendHex(out, unit, 4);
        } else {
            out += '%';
            appendHex(out, unit, 2);
        }
    }
    return out;
}

namespace {

// kyUnescape of a text of ASCII characters without "%u": every escape gives one character
// below 256, so the text needs no detour through UTF-16. Nothing when the text is not such a text.
std::optional<std::string> unescapeAscii(std::string_view text)
{
    // Every escape is three characters for at most two bytes, so the text's size bounds the
    // result: it is written in place, without a check of room per character.
    std::string out(text.size(), '\0');
    char* to = out.data();
    const char* from = text.data();
    const char* const end = from + text.size();
    while (from != end) {
        const auto c = static_cast<unsigned char>(*from++);
        // Any byte of a multi-byte UTF-8 character sends the whole text to the UTF-16 path in
        // kyUnescape.
        if (c >= 0x80)
            return std::nullopt;
        if (c != '%') {
            *to++ = static_cast<char>(c);
            continue;
        }
        const auto left = static_cast<std::size_t>(end - from);
        // A "%u" escape can give a unit above 255, which this byte path cannot write, so it
        // declines.
        if (left > 0 && *from == 'u')
            return std::nullopt;
        if (left >= 2) {
            const auto high = static_cast<unsigned char>(from[0]);
            const auto low = static_cast<unsigned char>(from[1]);
            if (high >= 0x80 || low >= 0x80)
                return std::nullopt;
            const char16_t unit = hexPair(high, low);
            // A unit from 0x80 to 0xFF is written as its two-byte UTF-8 form: "%E9" gives 0xE9,
            // which becomes 0xC3 0xA9.
            if (unit < 0x80) {
                *to++ = static_cast<char>(unit);
            } else {
                *to++ = static_cast<char>(0xC0 | (unit >> 6));
                *to++ = static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
        // When fewer than two characters follow "%", the "%" and that remainder are dropped
        // without output.
        from += std::min<std::size_t>(left, 2);
    }
    // Cuts the buffer down to the bytes actually written.
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

}  // namespace

std::string kyUnescape(std::string_view text)
{
    // Messages and paths are ASCII nearly always; they are decoded without the detour.
    if (auto ascii = unescapeAscii(text))
        return std::move(*ascii);
    const std::u16string in = utf8ToUtf16(text);
    std::u16string out;
    out.reserve(in.size());
    for (std::size_t pos = 0; pos < in.size();) {
        if (in[pos] != u'%') {
            out += in[pos++];
            continue;
        }
        ++pos;
        const std::size_t left = in.size() - pos;
        if (left > 0 && in[pos] == u'u') {
            // Fewer than five characters: the "u" and what follows stay ordinary text.
            if (left >= 5) {
                // Two hex pairs make one unit: "%u20AC" gives 0x20 * 256 + 0xAC = 0x20AC.
                out += static_cast<char16_t>(hexPair(in[pos + 1], in[pos + 2]) * 256 + hexPair(in[pos + 3], in[pos + 4]));
                pos += 5;
            }
            continue;
        }
        if (left >= 2)
            out += hexPair(in[pos], in[pos + 1]);
        // As in the byte path, a "%" with fewer than two following characters drops them.
        pos += std::min<std::size_t>(left, 2);
    }
    return utf16ToUtf8(out);
}

std::string kyUnescapeBraces(std::string_view text)
{
    // Decodes only these three escapes. No replacement adds a "%", so the order of the passes does
    // not matter.
    return replaceAll(replaceAll(replaceAll(text, "%7B", "{"), "%7D", "}"), "%22", "\"");
}

std::string kyUrlEncode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Every byte of a character above code 127 is encoded, so encoding the valid UTF-8
    // bytes one by one gives the same as encoding each character's UTF-8 form.
    for (const char byte : toValidUtf8(text)) {
        const auto c = static_cast<unsigned char>(byte);
        if (isUrlSafe(c)) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            // "+" is not URL-safe and becomes "%2B", so a "+" in the output always stands for a
            // space.
            out += '+';
        } else {
            out += '%';
            appendHex(out, c, 2);
        }
    }
    return out;
}

std::string kyUrlDecode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char c = text[pos];
        if (c == '+') {
            bytes += ' ';
            ++pos;
        } else if (c != '%') {
            bytes += c;
            ++pos;
        } else if (pos + 1 < text.size() && text[pos + 1] == '%') {
            bytes += '%';
            pos += 2;
        } else {
            // The low digit is read only when two characters follow and the high digit is hex;
            // "%4" at the end or "%G1" throws, while "a+b%41" gives "a bA".
            const int h = pos + 2 < text.size() ? hexValue(static_cast<unsigned char>(text[pos + 1])) : -1;
            const int l = h >= 0 ? hexValue(static_cast<unsigned char>(text[pos + 2])) : -1;
            if (l < 0)
                throw std::invalid_argument("malformed percent sequence in URL text");
            bytes += static_cast<char>(h * 16 + l);
            pos += 3;
        }
    }
    return toValidUtf8(bytes);
}

std::string kyUrlEncodeKeepPlus(std::string_view text)
{
    // "+" hides inside the marker while spaces become "+"; those are turned back into spaces and
    // the encoded marker into "+". So "a b+c" gives "a b+c", with other characters still encoded.
    const std::string encoded = kyUrlEncode(replaceAll(text, "+", kPlusMarker));
    return replaceAll(replaceAll(encoded, "+", " "), kEncodedPlusMarker, "+");
}

std::string kyUrlDecodeKeepPlus(std::string_view text)
{
    // Swapping "+" for the marker keeps kyUrlDecode from reading it as a space: "a+b%20c" gives
    // "a+b c".
    return replaceAll(kyUrlDecode(replaceAll(text, "+", kPlusMarker)), kPlusMarker, "+");
}

std::string_view trimBlanks(std::string_view text)
{
    // Every byte up to space counts as blank, so control characters are trimmed. Bytes from 0x80
    // up are kept because of the unsigned comparison.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiLowerChar(c);
    return out;
}

void appendHtmlText(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        case '"': out.append("&quot;"); break;
        default: out += c;
        }
    }
}

std::string kyColor(kivra::hosting::TColor color)
{
    const auto rgb = static_cast<std::uint32_t>(kivra::hosting::ColorToRGB(color));
    std::string out = "#";
    // The low byte of the RGB value is written first: 0x00FF8000 gives "#0080FF".
    appendHex(out, rgb & 0xFF, 2);
    appendHex(out, (rgb >> 8) & 0xFF, 2);
    appendHex(out, (rgb >> 16) & 0xFF, 2);
    return out;
}

}  // namespace kivra::hosting
