#include "pagegen/DateTime.h"

#include <time.h>

#include <cmath>
#include <cstdint>

namespace kivra::pagegen {

namespace {

constexpr double kSecondsPerDay = 86400;

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// 1970-01-01 counted from 1899-12-30.
constexpr std::int64_t kUnixEpochDay = 25569;

}  // namespace

TDateTime kyEncodeDateTime(const std::tm& local)
{
    // The fields are local already, so no time-zone step; they are expected in range, as
    // localtime_r gives them.
    const std::int64_t day = daysFromCivil(std::int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                           static_cast<unsigned>(local.tm_mday));
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return static_cast<double>(day + kUnixEpochDay) + seconds / kSecondsPerDay;
}

TDateTime kyToDateTime(std::chrono::system_clock::time_point point)
{
    using namespace std::chrono;
    const auto whole = floor<seconds>(point);
    const std::time_t t = system_clock::to_time_t(whole);
    std::tm local {};
    localtime_r(&t, &local);
    const double fraction = duration<double>(point - whole).count();
    return kyEncodeDateTime(local) + fraction / kSecondsPerDay;
}

TDateTime kyNow()
{
    // Every click and heartbeat reads the clock, and localtime_r takes a lock and works through
    // the zone's rules each time: the local calendar of a whole second is worked out once.
    using namespace std::chrono;
    const auto point = system_clock::now();
    const auto whole = floor<seconds>(point);
    // Keyed by the zone too: tzset() sets these, and a zone set anew counts from then on.
    thread_local auto second = system_clock::time_point::min();
    thread_local long offset = 0;
    thread_local const char* zone = nullptr;
    thread_local TDateTime atSecond = 0;
    if (whole != second || ::timezone != offset || ::tzname[0] != zone) {
        atSecond = kyToDateTime(whole);
        second = whole;
        offset = ::timezone;
        zone = ::tzname[0];
    }
    return atSecond + duration<double>(point - whole).count() / kSecondsPerDay;
}

int kyDayNumber(TDateTime value)
{
    return static_cast<int>(std::floor(value));
}

}  // namespace kivra::pagegen
