#include "hosting/ScriptString.h"

#include <array>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Which of the 16 bytes from at need care (those of kNeedsCare), as the bits of a mask. Every
// box style and caption of a page is escaped: sixteen bytes are tested at once, not one.
unsigned careIn16(const char* at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Unsigned bytes below 0x20: those left as they are by the minimum with 0x1F.
    __m128i care = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
    // Written out, so that each byte compared with is a constant of the loop, not made anew.
    const auto is = [bytes](char special) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(special)); };
    care = _mm_or_si128(care, _mm_or_si128(is('\\'), is('"')));
    care = _mm_or_si128(care, _mm_or_si128(is('\''), is('`')));
    care = _mm_or_si128(care, _mm_or_si128(is('<'), is('>')));
    care = _mm_or_si128(care, _mm_or_si128(is('\x7F'), is('\xE2')));
    return static_cast<unsigned>(_mm_movemask_epi8(care));
}
#endif

// The first byte at or after i that needs care; the text's size when none does.
std::size_t nextCare(std::string_view text, std::size_t i)
{
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        if (const unsigned mask = careIn16(text.data() + i))
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < text.size() && !kNeedsCare[static_cast<unsigned char>(text[i])])
        ++i;
    return i;
}

}  // namespace

void appendScriptString(std::string& out, std::string_view text)
{
    // Most text has nothing to escape: it is copied in runs, not byte by byte.
    std::size_t run = 0;
    std::size_t i = 0;
    while ((i = nextCare(text, i)) < text.size()) {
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
