/*
 * Converts between text and numbers. Whole numbers are parsed in decimal or hexadecimal ("$" or
 * "0x") into int's range by parseInt, which StrToInt turns into exceptions and StrToIntDef into a
 * default value. StrToFloat reads a plain decimal with from_chars. FormatFloat splits a format at
 * unquoted ";" into positive, negative and zero sections, and formatSection writes the magnitude
 * with "0" and "#" placeholders, "," grouping and quoted literal text. The remaining functions
 * trim text and change the case of ASCII letters.
 */
#include "hosting/Conversions.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <vector>

#include "hosting/TextCoding.h"

namespace kivra::hosting {

namespace {

// A whole number's value, nothing when text is no such number or it does not fit.
bool parseInt(std::string_view text, long long& value, bool& tooLarge)
{
    text = trimBlanks(text);
    tooLarge = false;
    bool negative = false;
    // Only one sign is taken. from_chars for an unsigned type refuses a second '-', so "+-5"
    // fails.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The prefix comes after the sign: "-$1F" gives -31, while "$-1" fails.
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    unsigned long long magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // No digits, or characters after the digits, mean not a number. A value too large for
    // from_chars goes on to be reported as too large.
    if (text.empty() || end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return false;
    // Allows -2147483648 through 2147483647: the magnitude 0x8000'0000 is accepted only with a
    // minus sign. So "2147483648" and "$FFFFFFFF" are too large rather than wrapping.
    if (error == std::errc::result_out_of_range || magnitude > 0x8000'0000ULL || (!negative && magnitude == 0x8000'0000ULL)) {
        tooLarge = true;
        return false;
    }
    value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

// Splits a format at ";" outside quotes.
std::vector<std::string_view> sections(std::string_view format)
{
    // There is always at least one section: "0;;" gives three, the last two empty. A ';' inside
    // quotes stays in its section.
    std::vector<std::string_view> out;
    char quote = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char ch = format[i];
        if (quote) {
            quote = ch == quote ? 0 : quote;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == ';') {
            out.push_back(format.substr(from, i - from));
            from = i + 1;
        }
    }
    out.push_back(format.substr(from));
    return out;
}

// Literal text of a format piece, quotes removed.
std::string literalText(std::string_view piece)
{
    std::string out;
    char quote = 0;
    for (const char ch : piece) {
        // Quote characters are dropped and the text between them is kept. An unclosed quote keeps
        // the rest as literal text.
        if (quote ? ch == quote : (ch == '"' || ch == '\'')) {
            quote = quote ? 0 : ch;
            continue;
        }
        out += ch;
    }
    return out;
}

bool isPlaceholder(char ch)
{
    return ch == '0' || ch == '#';
}

// magnitude (not negative) written by one section of a format.
std::string formatSection(std::string_view section, double magnitude)
{
    // The digits run from the first placeholder to the last, outside quotes.
    std::size_t first = std::string_view::npos;
    std::size_t last = 0;
    char quote = 0;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char ch = section[i];
        if (quote ? ch == quote : (ch == '"' || ch == '\'')) {
            quote = quote ? 0 : ch;
        } else if (!quote && isPlaceholder(ch)) {
            first = std::min(first, i);
            last = i;
        }
    }
    // Without a placeholder the section prints as plain text and the value is not shown.
    if (first == std::string_view::npos)
        return literalText(section);
    // A point just after the last placeholder ("0.") asks for no decimals.
    const std::string_view digitsPart = section.substr(first, last - first + 1);
    const std::size_t point = digitsPart.find('.');
    const std::string_view integerPart = digitsPart.substr(0, point);
    const std::string_view fractionPart = point == std::string_view::npos ? std::string_view() : digitsPart.substr(point + 1);
    int minInteger = 0;
    // Each '0' before the point is a digit that is always written: "#,##0" asks for 1 and "000"
    // for 3.
    for (const char ch : integerPart)
        minInteger += ch == '0';
    const bool grouped = integerPart.find(',') != std::string_view::npos;
    int minDecimals = 0;
    int maxDecimals = 0;
    // "0.0#0" gives maxDecimals 3 and minDecimals 3, while "0.##" gives 2 and 0.
    for (const char ch : fractionPart) {
        if (isPlaceholder(ch)) {
            ++maxDecimals;
            // Zeros after a "#" still count as digits always written up to them.
            if (ch == '0')
                minDecimals = maxDecimals;
        }
    }

    // Rounded half away from zero at the last decimal, which %f would round to even.
    const double scale = std::pow(10.0, maxDecimals);
    // With "0" and the value 2.5, std::round gives 3, where "%.0f" alone would print 2.
    const double scaled = magnitude * scale;
    std::string digits(64, '\0');
    int length = 0;
    if (scaled < 9e15)
        length = std::snprintf(digits.data(), digits.size(), "%.0f", std::round(scaled));
    else
        length = std::snprintf(digits.data(), digits.size(), "%.0f", scaled);
    // 64 bytes cannot hold "%.0f" of the largest doubles, which run to hundreds of digits, so the
    // text is written again into 512 bytes.
    if (length < 0 || length >= static_cast<int>(digits.size())) {
        digits.resize(512);
        length = std::snprintf(digits.data(), digits.size(), "%.0f", scaled);
    }
    digits.resize(static_cast<std::size_t>(length));
    // Pads so that one integer digit remains: "5" with 2 decimals becomes "005", which splits into
    // "0" and "05".
    if (digits.size() <= static_cast<std::size_t>(maxDecimals))
        digits.insert(0, static_cast<std::size_t>(maxDecimals) + 1 - digits.size(), '0');
    std::string integer = digits.substr(0, digits.size() - static_cast<std::size_t>(maxDecimals));
    std::string fraction = digits.substr(integer.size());
    while (static_cast<int>(fraction.size()) > minDecimals && fraction.back() == '0')
        fraction.pop_back();
    // Leading zeros are stripped, then restored up to minInteger. So 0.5 prints as ".5" with
    // "#.##" and as "0.5" with "0.##".
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    if (static_cast<int>(integer.size()) < minInteger)
        integer.insert(0, static_cast<std::size_t>(minInteger) - integer.size(), '0');
    if (grouped) {
        // Inserts commas from the right every three digits: "1234567" becomes "1,234,567".
        for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3)
            integer.insert(static_cast<std::size_t>(at), 1, ',');
    }
    std::string out = literalText(section.substr(0, first)) + integer;
    if (!fraction.empty())
        out += "." + fraction;
    return out + literalText(section.substr(last + 1));
}

}  // namespace

std::string IntToStr(std::int64_t value)
{
    return std::to_string(value);
}

int StrToInt(std::string_view text)
{
    long long value = 0;
    bool tooLarge = false;
    if (parseInt(text, value, tooLarge))
        return static_cast<int>(value);
    // The message shows at most the first 64 bytes of the text as it was given. A number that is
    // too large raises out_of_range, and anything else raises invalid_argument.
    const std::string shown(text.substr(0, 64));
    if (tooLarge)
        throw std::out_of_range("'" + shown + "' is out of the range of an integer");
    throw std::invalid_argument("'" + shown + "' is not a valid integer value");
}

int StrToIntDef(std::string_view text, int def)
{
    long long value = 0;
    bool tooLarge = false;
    // Any failure, a number that is too large included, gives def.
    return parseInt(text, value, tooLarge) ? static_cast<int>(value) : def;
}

double StrToFloat(std::string_view text)
{
    std::string_view number = trimBlanks(text);
    // from_chars refuses a leading '+'. It reads only '.' as the decimal point, whatever the
    // locale.
    if (number.starts_with('+'))
        number.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Also refuses values that overflow a double and text that spells infinity or NaN.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
        throw std::invalid_argument("'" + std::string(text.substr(0, 64)) + "' is not a valid floating point value");
    return value;
}

std::string FormatFloat(std::string_view format, double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "NAN" : value > 0 ? "INF" : "-INF";
    const std::vector<std::string_view> parts = sections(format);
    if (format.empty()) {
        char text[32];
        const auto [end, error] = std::to_chars(text, text + sizeof text, value);
        // An empty format writes the shortest text that from_chars reads back as the same double.
        return std::string(text, error == std::errc() ? end : text);
    }
    const std::string_view& positive = parts[0];
    // The negative section gets the magnitude and writes its own sign, if any.
    if (value < 0 && parts.size() >= 2 && !parts[1].empty())
        return formatSection(parts[1], -value);
    // Only an exact zero, -0.0 included, uses the zero section.
    if (value == 0 && parts.size() >= 3 && !parts[2].empty())
        return formatSection(parts[2], 0);
    const std::string text = formatSection(positive, std::fabs(value));
    // A negative value that rounds to nothing but zeros has no sign.
    const bool anyDigit = text.find_first_of("123456789") != std::string::npos;
    // With "0.00", the value -0.001 prints as "0.00" rather than "-0.00".
    return value < 0 && anyDigit ? "-" + text : text;
}

std::string Trim(std::string_view text)
{
    return std::string(trimBlanks(text));
}

std::string UpperCase(std::string_view text)
{
    std::string out(text);
    // Only a to z change, so the bytes of non-ASCII characters stay as they were.
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

std::string LowerCase(std::string_view text)
{
    return asciiLower(text);
}

}  // namespace kivra::hosting
