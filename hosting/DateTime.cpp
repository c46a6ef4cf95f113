/*
 * Converts calendar fields to and from TDateTime day counts through std::chrono, reads and writes
 * ISO-style text, reads the local clock and writes values by pattern. The decoders round to a
 * whole second or millisecond before they floor the day, so the date and the time are split the
 * same way, even for values before day 0. Text that carries a zone becomes UTC seconds since 1970,
 * which localOf turns into the server's local time with localtime_r; Now and Date also take the
 * local time from localtime_r.
 */
#include "hosting/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <stdexcept>

namespace kivra::hosting {

namespace {

using namespace std::chrono;

// Day 0 of TDateTime: 31 December 1899 is 1 and 29 December 1899 is -1.
constexpr sys_days kEpoch = sys_days(year(1899) / December / 30);
constexpr int kSecondsPerDay = 24 * 60 * 60;

// Whole seconds since the epoch, rounded to the nearest second so that a value written as
// a fraction of a day reads back as the time it was made from.
long long secondsOf(TDateTime value)
{
    return std::llround(value * kSecondsPerDay);
}

long long floorDiv(long long a, long long b)
{
    // Division that rounds toward negative infinity where C++ truncates: floorDiv(-21600, 86400)
    // is -1, not 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

TDateTime EncodeDate(int y, int m, int d)
{
    const year_month_day date{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
    // The explicit ranges are needed because chrono month and day reliably hold values only up to
    // 255, and a negative int wraps when cast; 31 April passes the ranges and fails ok().
    if (m < 1 || m > 12 || d < 1 || d > 31 || !date.ok())
        throw std::invalid_argument("Invalid date " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
    return static_cast<TDateTime>((sys_days(date) - kEpoch).count());
}

TDateTime EncodeTime(int hour, int minute, int second)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw std::invalid_argument("Invalid time " + std::to_string(hour) + ":" + std::to_string(minute) + ":"
                                    + std::to_string(second));
    // 24:00 is refused above, so the result lies in [0, 1): 18:00 gives 64800/86400 = 0.75.
    return static_cast<TDateTime>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
}

void DecodeDate(TDateTime value, int& y, int& m, int& d)
{
    // -0.25 gives -21600 seconds and day -1, so 29 December 1899, while DecodeTime's remainder
    // 64800 gives 18:00.
    const long long days = floorDiv(secondsOf(value), kSecondsPerDay);
    const year_month_day date{kEpoch + std::chrono::days(days)};
    y = static_cast<int>(date.year());
    m = static_cast<int>(static_cast<unsigned>(date.month()));
    d = static_cast<int>(static_cast<unsigned>(date.day()));
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second)
{
    const long long seconds = secondsOf(value);
    const long long ofDay = seconds - floorDiv(seconds, kSecondsPerDay) * kSecondsPerDay;
    hour = static_cast<int>(ofDay / 3600);
    minute = static_cast<int>(ofDay / 60 % 60);
    second = static_cast<int>(ofDay % 60);
}

std::string DateTimeToIso(TDateTime value)
{
    int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
    // Both decoders round the same way, so 23:59:59.7 becomes midnight of the next day in the date
    // and the time alike.
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
    return text;
}

namespace {

// The fields of a date-time, down to the millisecond; the value is rounded to the nearest
// millisecond, so that one made from whole seconds reads back as them.
struct Fields {
    int year, month, day, hour, minute, second, millisecond, weekday;  // weekday 0 is Sunday
};

Fields fieldsOf(TDateTime value)
{
    // Rounded to the millisecond rather than the second, so that zzz can show the fraction; the
    // day is floored as in DecodeDate.
    const long long millis = std::llround(value * kSecondsPerDay * 1000.0);
    const long long days = floorDiv(millis, kSecondsPerDay * 1000LL);
    const long long ofDay = millis - days * kSecondsPerDay * 1000LL;
    const sys_days day = kEpoch + std::chrono::days(days);
    const year_month_day date{day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(ofDay / 3'600'000),
            static_cast<int>(ofDay / 60'000 % 60),
            static_cast<int>(ofDay / 1000 % 60),
            static_cast<int>(ofDay % 1000),
            static_cast<int>(weekday(day).c_encoding())};
}

// Reads exactly count digits at text[at], moving at past them.
bool digits(std::string_view text, std::size_t& at, int count, int& out)
{
    // Fails without reading when too few characters remain; on a non-digit it fails with at and
    // out already moved.
    if (at + static_cast<std::size_t>(count) > text.size())
        return false;
    out = 0;
    for (int i = 0; i < count; ++i, ++at) {
        const char ch = text[at];
        if (ch < '0' || ch > '9')
            return false;
        out = out * 10 + (ch - '0');
    }
    return true;
}

bool literal(std::string_view text, std::size_t& at, char ch)
{
    if (at >= text.size() || text[at] != ch)
        return false;
    ++at;
    return true;
}

// "hh:nn:ss", then a fraction of the second and a zone, each when present; offset is the
// zone's distance from UTC in minutes, nothing without a zone.
bool readTime(std::string_view text, std::size_t& at, int& h, int& n, int& s, double& fraction,
              std::optional<int>& offset)
{
    if (!digits(text, at, 2, h) || !literal(text, at, ':') || !digits(text, at, 2, n) || !literal(text, at, ':')
        || !digits(text, at, 2, s))
        return false;
    // A comma is accepted as the decimal mark too, and each digit weighs a tenth of the one
    // before: ".125" gives 0.125 seconds.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        double scale = 0.1;
        const std::size_t first = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
            fraction += (text[at] - '0') * scale;
        if (at == first)
            return false;
    }
    if (at == text.size())
        return true;
    if (text[at] == 'Z' || text[at] == 'z') {
        offset = 0;
        // Z must end the text; anything after it rejects the whole value.
        return ++at == text.size();
    }
    if (text[at] != '+' && text[at] != '-')
        return false;
    const int sign = text[at++] == '-' ? -1 : 1;
    int zh = 0, zm = 0;
    if (!digits(text, at, 2, zh))
        return false;
    if (at < text.size()) {
        // The colon is optional because literal leaves at in place when it is absent, so "+0200"
        // and "+02:00" read alike; "-05:30" gives -330.
        literal(text, at, ':');
        if (!digits(text, at, 2, zm) || at != text.size())
            return false;
    }
    if (zh > 23 || zm > 59)
        return false;
    offset = sign * (zh * 60 + zm);
    return true;
}

// The local date-time of a moment given as seconds since 1970 (UTC).
TDateTime localOf(double unixSeconds)
{
    // floor rather than truncation keeps the fraction left over in [0, 1) for moments before 1970,
    // and localtime_r gets whole seconds.
    const double whole = std::floor(unixSeconds);
    const std::time_t t = static_cast<std::time_t>(whole);
    std::tm local{};
    localtime_r(&t, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)
           + EncodeTime(local.tm_hour, local.tm_min, local.tm_sec) + (unixSeconds - whole) / kSecondsPerDay;
}

// The TDateTime of 1 January 1970 at midnight.
constexpr TDateTime kUnixEpoch = 25569;

}  // namespace

bool IsoToDateTime(std::string_view text, TDateTime& value)
{
    int y = 1899, m = 12, d = 30, h = 0, n = 0, s = 0;
    double fraction = 0;
    std::optional<int> offset;
    std::size_t at = 0;
    if (digits(text, at, 4, y)) {
        if (!literal(text, at, '-') || !digits(text, at, 2, m) || !literal(text, at, '-') || !digits(text, at, 2, d))
            return false;
        if (at != text.size()) {
            if (text[at] != ' ' && text[at] != 'T' && text[at] != 't')
                return false;
            ++at;
            if (!readTime(text, at, h, n, s, fraction, offset))
                return false;
        }
    } else {
        // A failed year read may have moved at and overwritten y, so both are reset before the
        // text is read as a time alone; a zone on a time alone is refused.
        at = 0;
        y = 1899;
        if (!readTime(text, at, h, n, s, fraction, offset) || offset)
            return false;
    }
    try {
        // EncodeDate and EncodeTime check the fields, so 2026-02-30 or 25:00:00 is refused here by
        // catching their exception.
        value = EncodeDate(y, m, d) + EncodeTime(h, n, s) + fraction / kSecondsPerDay;
    } catch (const std::invalid_argument&) {
        return false;
    }
    // The value read is the wall clock in the given zone, and subtracting the offset gives UTC
    // seconds: for "1970-01-01T02:00:00+02", (value - 25569) * 86400 is 7200, minus 120 * 60 gives
    // 0.
    if (offset)
        value = localOf((value - kUnixEpoch) * kSecondsPerDay - *offset * 60.0);
    return true;
}

TDateTime Now()
{
    const auto now = system_clock::now();
    const double millis = static_cast<double>(floor<milliseconds>(now.time_since_epoch()).count());
    return localOf(millis / 1000.0);
}

TDateTime Date()
{
    // Every date picker of every new page asks; within one second the local date stays, and
    // the time zone conversion is the costly part.
    thread_local std::time_t asked = -1;
    thread_local TDateTime date = 0;
    const std::time_t now = std::time(nullptr);
    // asked starts at -1, so each thread's first call does the conversion; later calls within the
    // same second reuse its date.
    if (now != asked) {
        std::tm local{};
        localtime_r(&now, &local);
        date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        asked = now;
    }
    return date;
}

namespace {

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// How many times ch repeats at format[at], case ignored.
std::size_t run(std::string_view format, std::size_t at, char ch)
{
    std::size_t count = 0;
    // | 0x20 lowers ASCII capitals, so ch must be given in lower case; "YyyY" counts 4 for 'y'.
    while (at + count < format.size() && (format[at + count] | 0x20) == ch)
        ++count;
    return count;
}

void number(std::string& out, int value, int width)
{
    char text[16];
    // width is a minimum and nothing is cut: "z" writes 45 milliseconds as "45".
    std::snprintf(text, sizeof text, "%0*d", width, value);
    out += text;
}

bool startsNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // prefix must be in lower case, as with run.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if ((text[i] | 0x20) != prefix[i])
            return false;
    return true;
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value)
{
    const Fields f = fieldsOf(value);
    // The whole format is scanned first, so "hh:nn ampm" writes a 12-hour hour even though the
    // marker comes after it.
    const bool twelve = [&] {
        for (std::size_t i = 0; i < format.size(); ++i)
            if (startsNoCase(format.substr(i), "ampm"))
                return true;
        return false;
    }();
    std::string out;
    bool afterHour = false;
    for (std::size_t at = 0; at < format.size();) {
        const char ch = format[at];
        const char lower = static_cast<char>(ch | 0x20);
        // Quoted text is copied without its quotes; a quote never closed copies the rest of the
        // format.
        if (ch == '"' || ch == '\'') {
            const std::size_t close = format.find(ch, at + 1);
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(at + 1, end - at - 1));
            at = end + (close == std::string_view::npos ? 0 : 1);
            continue;
        }
        // Checked before the letter runs so that the m in "ampm" is never read as a month.
        if (startsNoCase(format.substr(at), "ampm")) {
            out += f.hour < 12 ? "AM" : "PM";
            at += 4;
            continue;
        }
        const std::size_t count = std::string_view("ymdhnsz").find(lower) == std::string_view::npos ? 0 : run(format, at, lower);
        // Letters outside ymdhnsz, and every other character, are copied as they are.
        if (count == 0) {
            out += ch;
            ++at;
            continue;
        }
        switch (lower) {
        case 'y':
            if (count >= 3)
                number(out, f.year, 4);
            else
                number(out, f.year % 100, 2);
            break;
        case 'm':
            // After an hour, m or mm is the minute: "hh:mm" writes "04:05", while mmm there still
            // writes a month name.
            if (afterHour && count <= 2)
                number(out, f.minute, static_cast<int>(count));
            else if (count >= 4)
                out += kMonths[f.month - 1];
            else if (count == 3)
                out.append(kMonths[f.month - 1], 3);
            else
                number(out, f.month, static_cast<int>(count));
            break;
        case 'd':
            if (count >= 4)
                out += kWeekdays[f.weekday];
            else if (count == 3)
                out.append(kWeekdays[f.weekday], 3);
            else
                number(out, f.day, static_cast<int>(count));
            break;
        case 'h': {
            const int hour = twelve ? (f.hour + 11) % 12 + 1 : f.hour;
            number(out, hour, count >= 2 ? 2 : 1);
            break;
        }
        case 'n': number(out, f.minute, count >= 2 ? 2 : 1); break;
        case 's': number(out, f.second, count >= 2 ? 2 : 1); break;
        case 'z': number(out, f.millisecond, count >= 3 ? 3 : 1); break;
        }
        // Literals, quoted text and ampm continue before this line and leave afterHour as it was;
        // an h run sets it and any other pattern letter clears it, so in "hh dd mm" the mm is the
        // month.
        afterHour = lower == 'h' || (afterHour && lower != 'm' && !(lower >= 'a' && lower <= 'z'));
        at += count;
    }
    return out;
}

}  // namespace kivra::hosting
