// The checked edits: the input mask and its reading, the masked edit, the decimal number edit.
#include "hosting/Inputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "hosting/Utf16.h"

namespace kivra::hosting {

namespace {

// The code points of UTF-8 text; an ill-formed sequence is U+FFFD, which fits no slot.
std::u32string codePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    // Each decodeUtf8 call consumes one sequence from pos onward; reserving the byte count is
    // enough, since there are never more code points than bytes.
    for (std::size_t pos = 0; pos < text.size();)
        out += decodeUtf8(text, pos);
    return out;
}

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// ASCII letters, and the letters of Latin-1 and beyond as far as a mask needs to tell them:
// anything from U+00C0 on but the two arithmetic signs.
bool isLetter(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

// The replacement character fails every kind, so ill-formed input never fills a slot; any accepts
// each code point from space up, and a literal slot never takes typed input.
bool fits(TEditMask::Kind kind, char32_t c)
{
    if (c == kReplacementChar)
        return false;
    switch (kind) {
    case TEditMask::Kind::digit: return isDigit(c);
    case TEditMask::Kind::letter: return isLetter(c);
    case TEditMask::Kind::alnum: return isDigit(c) || isLetter(c);
    case TEditMask::Kind::any: return c >= 0x20;
    case TEditMask::Kind::literal: return false;
    }
    return false;
}

// Upper or lower case of ASCII and Latin-1 letters.
char32_t cased(char32_t c, int letterCase)
{
    // Latin-1 capitals U+00C0–U+00DE and small letters U+00E0–U+00FE differ by 0x20, as ASCII
    // does: 'a' 0x61 becomes 0x41 and U+00E9 becomes U+00C9 when letterCase is 1. U+00FF has no
    // capital in this range, so it is left as is.
    const bool latin1 = c >= 0xC0 && c <= 0xFE && c != 0xD7 && c != 0xF7;
    if (letterCase > 0 && ((c >= U'a' && c <= U'z') || (latin1 && c >= 0xE0)))
        return c - 0x20;
    if (letterCase < 0 && ((c >= U'A' && c <= U'Z') || (latin1 && c < 0xE0)))
        return c + 0x20;
    return c;
}

}  // namespace

// Reads the mask up to its first ';'. The markers '>' (upper), '<' (lower) and "<>" (off) set the
// case of the slots after them, '!' is skipped, and every other character is a literal. For
// "!>LL-00;0;_" this gives two required upper-case letters, a '-' literal and two required digits,
// with literals left unsaved and '_' as the blank.
TEditMask::TEditMask(std::string_view mask)
{
    const std::u32string text = codePoints(mask);
    // The fields after the mask: whether literals are saved, and the blank character.
    std::size_t end = text.size();
    int letterCase = 0;
    std::size_t i = 0;
    for (; i < end; ++i) {
        const char32_t c = text[i];
        if (c == U';')
            break;
        Element e;
        e.letterCase = letterCase;
        switch (c) {
        case U'0': e.kind = Kind::digit, e.required = true; break;
        case U'9': e.kind = Kind::digit; break;
        case U'L': e.kind = Kind::letter, e.required = true; break;
        case U'l': e.kind = Kind::letter; break;
        case U'A': e.kind = Kind::alnum, e.required = true; break;
        case U'a': e.kind = Kind::alnum; break;
        case U'C': e.kind = Kind::any, e.required = true; break;
        case U'c': e.kind = Kind::any; break;
        case U'!': continue;
        case U'>': letterCase = 1; continue;
        case U'<':
            if (i + 1 < end && text[i + 1] == U'>') {
                letterCase = 0;
                ++i;
            } else {
                letterCase = -1;
            }
            continue;
        // A backslash at the very end has nothing to escape and becomes a literal backslash
        // itself.
        case U'\\':
            if (i + 1 < end)
                ++i;
            e.literal = text[i];
            break;
        default: e.literal = c;
        }
        m_elements.push_back(e);
    }
    // A second field that starts with '0' keeps literals out of the value.
    if (i < end && i + 1 < end && text[i + 1] == U'0')
        m_saveLiterals = false;
    const std::size_t blank = text.find(U';', i + 1);
    // The blank is taken only from a third field whose character is printable; otherwise m_blank
    // keeps its default.
    if (i < end && blank != std::u32string::npos && blank + 1 < end && text[blank + 1] >= 0x20)
        m_blank = text[blank + 1];
}

// Text longer than the mask is refused, and shorter text is padded with blanks. With the mask
// "!>LL-00;0;_", "ab-12" reads as "AB12" and "__-__" reads as "". "AB-1_" is refused because a
// required digit is missing, and "AB+12" is refused because the literal does not match.
std::optional<std::string> TEditMask::Read(std::string_view shown) const
{
    const std::u32string text = codePoints(shown);
    if (text.size() > m_elements.size())
        return std::nullopt;
    std::string value;
    bool typed = false;
    bool missing = false;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        const Element& e = m_elements[i];
        const bool given = i < text.size();
        const char32_t c = given ? text[i] : m_blank;
        if (e.kind == Kind::literal) {
            if (given && c != e.literal)
                return std::nullopt;
            if (m_saveLiterals)
                appendUtf8(value, e.literal);
            continue;
        }
        // Both the blank and a space mean an empty slot; with saved literals the space keeps the
        // slot's place in the value.
        if (c == m_blank || c == U' ') {
            missing = missing || e.required;
            if (m_saveLiterals)
                value += ' ';
            continue;
        }
        if (!fits(e.kind, c))
            return std::nullopt;
        typed = true;
        appendUtf8(value, cased(c, e.letterCase));
    }
    // Checked before missing, so a wholly empty edit reads as an empty value even when slots are
    // required.
    if (!typed)
        return std::string();
    if (missing)
        return std::nullopt;
    return value;
}

// Lays the value out over the slots. Literals are always shown, and with saved literals the
// value's character at that place is skipped unchecked. A space or the end of the value shows the
// blank. With cutShort, the result ends after the last typed slot: "AB12" shows "AB-12", and "A"
// cut short shows "A".
std::string TEditMask::Show(std::string_view value, bool cutShort) const
{
    const std::u32string text = codePoints(value);
    std::string shown;
    std::size_t typedEnd = 0;
    std::size_t at = 0;
    for (const Element& e : m_elements) {
        if (e.kind == Kind::literal) {
            appendUtf8(shown, e.literal);
            // A saved literal stands in the value at its place.
            if (m_saveLiterals && at < text.size())
                ++at;
            continue;
        }
        const char32_t c = at < text.size() ? text[at++] : U' ';
        appendUtf8(shown, c == U' ' ? m_blank : c);
        if (c != U' ')
            typedEnd = shown.size();
    }
    if (cutShort)
        shown.resize(typedEnd);
    return shown;
}

TMaskEdit::TMaskEdit(TComponent* AOwner)
    : TCustomEdit(AOwner)
{
}

// Parsed on first use and kept until EditMask changes.
const TEditMask& TMaskEdit::Mask() const
{
    if (!m_mask)
        m_mask.emplace(EditMask.get());
    return *m_mask;
}

std::string TMaskEdit::EditText() const
{
    return Mask().Empty() ? Text.get() : Mask().Show(Text.get());
}

// A refused reading leaves Text unchanged and returns false.
bool TMaskEdit::SetEditText(std::string_view shown)
{
    if (Mask().Empty()) {
        Text = std::string(shown);
        return true;
    }
    std::optional<std::string> value = Mask().Read(shown);
    if (!value)
        return false;
    Text = std::move(*value);
    return true;
}

void TMaskEdit::AddPublished(std::vector<std::string_view>& out) const
{
    TCustomEdit::AddPublished(out);
    out.insert(out.end(), {"EditMask", "Text"});
}

void TMaskEdit::PropertyChanged(const void* property)
{
    // Dropping the parsed mask makes the next Mask() read the new EditMask.
    if (property == &EditMask)
        m_mask.reset();
    TCustomEdit::PropertyChanged(property);
}

TFloatSpinEdit::TFloatSpinEdit(TComponent* AOwner)
    : TWinControl(AOwner, 121, 32, clWindow)
{
}

void TFloatSpinEdit::Change()
{
    if (OnChange)
        OnChange(this);
}

// Accepts one leading '+', which from_chars refuses, then requires the whole rest to parse as a
// finite number. It rounds to Decimals places (clamped to 0–15) before the bounds check: with
// Decimals 2, "3.14159" gives 3.14, and with MaxValue 10, "9.996" rounds to 10 and passes. why,
// when given, receives the reason for a refusal.
std::optional<double> TFloatSpinEdit::Check(std::string_view text, std::string* why) const
{
    const auto refuse = [why](const char* reason) -> std::optional<double> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    double number = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, number, std::chars_format::general);
    if (first == last || error != std::errc() || end != last || !std::isfinite(number))
        return refuse("not a number");
    const int decimals = std::clamp(Decimals.get(), 0, 15);
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(number * scale) / scale;
    // For a huge number, number*scale can overflow (1e300 with 15 decimals), so the unrounded
    // value is kept.
    if (std::isfinite(rounded))
        number = rounded;
    if (Bounded() && (number < MinValue || number > MaxValue))
        return refuse("out of range");
    return number;
}

// Appends this edit's published names after its base's.
void TFloatSpinEdit::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Value", "MinValue", "MaxValue", "Increment", "Decimals", "OnChange"});
}

}  // namespace kivra::hosting
