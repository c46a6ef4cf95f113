#include "hosting/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kivra::hosting {

namespace {

using namespace std::chrono;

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
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

TDateTime EncodeDate(int y, int m, int d)
{
    const year_month_day date{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
    if (m < 1 || m > 12 || d < 1 || d > 31 || !date.ok())
        throw std::invalid_argument("Invalid date " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
    return static_cast<TDateTime>((sys_days(date) - kEpoch).count());
}

TDateTime EncodeTime(int hour, int minute, int second)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw std::invalid_argument("Invalid time " + std::to_string(hour) + ":" + std::to_string(minute) + ":"
                                    + std::to_string(second));
    return static_cast<TDateTime>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
}

void DecodeDate(TDateTime value, int& y, int& m, int& d)
{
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
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
    return text;
}

bool IsoToDateTime(std::string_view text, TDateTime& value)
{
    int y = 1899, m = 12, d = 30, h = 0, n = 0, s = 0;
    char rest = 0;
    const std::string t(text);
    const bool dated = std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &m, &d, &h, &n, &s, &rest) == 6
                       || (std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &rest) == 3 && t.size() == 10);
    if (!dated) {
        y = 1899, m = 12, d = 30;
        if (std::sscanf(t.c_str(), "%2d:%2d:%2d%c", &h, &n, &s, &rest) != 3 || t.size() != 8)
            return false;
    }
    try {
        value = EncodeDate(y, m, d) + EncodeTime(h, n, s);
    } catch (const std::invalid_argument&) {
        return false;
    }
    return true;
}

}  // namespace kivra::hosting
