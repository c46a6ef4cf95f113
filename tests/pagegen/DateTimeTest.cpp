/*
 * Checks that kyToDateTime gives local time as a day count with the time of day as a fraction,
 * under time zones set by ScopedTimeZone. Also checks that kyNow follows a zone change at once,
 * and that kyDayNumber keeps only the whole day.
 */
#include "pagegen/DateTime.h"

#include <gtest/gtest.h>

#include "tests/pagegen/TimeZone.h"

namespace kivra::pagegen {
namespace {

TEST(DateTime, CountsLocalDaysSince1899)
{
    struct Case {
        const char* zone;
        std::time_t utc;
        int millis;
        TDateTime expected;
    };
    // In POSIX TZ strings the offset sign is reversed, so "<+02>-2" is two hours east and adds
    // 2/24 of a day. 250 ms adds 0.25/86400. 25569 is the count at the Unix epoch.
    const Case cases[] = {
        {"UTC0", 0, 0, 25569.0},
        {"UTC0", 946728000, 0, 36526.5},                     // 2000-01-01 12:00
        {"UTC0", 946728000, 250, 36526.5 + 0.25 / 86400},    // a quarter second later
        {"<+02>-2", 0, 0, 25569.0 + 2.0 / 24},                // two hours east of UTC
        {"<-0530>5:30", 946728000, 0, 36526.5 - 5.5 / 24},    // west, half-hour offset
    };
    for (const auto& c : cases) {
        kivra::tests::ScopedTimeZone zone(c.zone);
        const auto point = std::chrono::system_clock::from_time_t(c.utc) + std::chrono::milliseconds(c.millis);
        EXPECT_NEAR(kyToDateTime(point), c.expected, 1e-9) << c.zone << " " << c.utc;
    }
}

TEST(DateTime, NowFollowsTheZoneSetWithinTheSameSecond)
{
    // The last zone goes back to UTC0. Each reading must stay within two seconds of the converted
    // system clock.
    const char* zones[] = {"UTC0", "<+02>-2", "<-0530>5:30", "UTC0"};
    for (const char* name : zones) {
        kivra::tests::ScopedTimeZone zone(name);
        const TDateTime now = kyNow();
        EXPECT_NEAR(now, kyToDateTime(std::chrono::system_clock::now()), 2.0 / 86400) << name;
    }
}

TEST(DateTime, DayNumberIsTheWholeDay)
{
    // Truncates rather than rounds: 36526.99 gives 36526.
    EXPECT_EQ(kyDayNumber(36526.99), 36526);
    EXPECT_EQ(kyDayNumber(36526.0), 36526);
}

}  // namespace
}  // namespace kivra::pagegen
