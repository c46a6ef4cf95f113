#include "host/NightRestart.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kivra::host {

namespace {

constexpr std::int64_t kMillisPerHour = 3600 * 1000;

// The hour of the day, 0 to 23. Counted in whole milliseconds, so that 01:00:00 is hour 1
// even where the day fraction falls a hair short of 1/24.
int hourOf(pagegen::TDateTime now)
{
    const double fraction = std::abs(now - std::trunc(now));
    const auto millis = std::llround(fraction * 24 * kMillisPerHour);
    return static_cast<int>(millis / kMillisPerHour) % 24;
}

}  // namespace

bool nightRestartDue(const pagegen::Json& config, pagegen::TDateTime now)
{
    if (config[kRestartDateKey].equalsNumber(pagegen::kyDayNumber(now)))
        return false;
    const int hour = hourOf(now);
    return hour >= 1 && hour <= 4;
}

void recordNightRestart(pagegen::Json& config, pagegen::TDateTime now)
{
    const int today = pagegen::kyDayNumber(now);
    config.set(kRestartDateKey, today);
    ::setenv(kRestartDateVariable, std::to_string(today).c_str(), 1);
}

void adoptRestartDate(pagegen::Json& config)
{
    const char* value = std::getenv(kRestartDateVariable);
    if (!value)
        return;
    const std::string_view text(value);
    int day = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), day);
    if (error == std::errc() && end == text.data() + text.size())
        config.set(kRestartDateKey, day);
}

}  // namespace kivra::host
