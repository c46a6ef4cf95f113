/*
 * Converts between UTF-8, UTF-16 and code points, and turns ill-formed input into U+FFFD instead
 * of failing. decodeUtf8 is the one validating reader: utf8ToUtf16 and toValidUtf8 walk their
 * input through it. appendUtf8 is the one writer, fed by utf16ToUtf8 and toValidUtf8. Each loop
 * ends because every decodeUtf8 call moves pos forward by at least the lead byte.
 */
#include "hosting/Utf16.h"

namespace kivra::hosting {

namespace {

bool isSurrogate(char32_t cp)
{
    return cp >= 0xD800 && cp <= 0xDFFF;
}

}  // namespace

char32_t decodeUtf8(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos++);
    if (lead < 0x80)
        return lead;

    // Length and the allowed range of the second byte, which rules out overlong forms,
    // surrogates and values above U+10FFFF.
    int more = 0;
    // low and high bound only the first continuation byte. For lead 0xE0 it must be 0xA0..0xBF, so
    // the overlong E0 80 80 gives U+FFFD. They are reset to 0x80..0xBF after that byte.
    unsigned char low = 0x80, high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Bytes 0x80..0xC1 and 0xF5..0xFF cannot start a sequence, and only this byte is consumed.
        return kReplacementChar;
    }

    for (int i = 0; i < more; ++i) {
        if (pos >= text.size())
            return kReplacementChar;
        const unsigned char next = byte(pos);
        // A rejected byte is not consumed, so it begins the next decode.
        if (next < low || next > high)
            return kReplacementChar;
        low = 0x80;
        high = 0xBF;
        // For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
        ++pos;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (isSurrogate(cp) || cp > 0x10FFFF)
        cp = kReplacementChar;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    // UTF-16 never needs more code units than the UTF-8 text has bytes.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = decodeUtf8(text, pos);
        // decodeUtf8 never yields a surrogate, so below 0x10000 one unit is enough. U+1F600 splits
        // into D83D DE00.
        if (cp < 0x10000) {
            out += static_cast<char16_t>(cp);
        } else {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A unit is paired only as a high surrogate followed by a low one. Any other unit goes to
        // appendUtf8 alone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);  // a lone surrogate becomes U+FFFD here
    }
    return out;
}

std::string toValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        appendUtf8(out, decodeUtf8(text, pos));
    return out;
}

}  // namespace kivra::hosting
