/*
 * Checks the text conversion helpers against tables of inputs and expected results: whole and
 * decimal number parsing, FormatFloat patterns, Trim and case changes, FormatDateTime fields,
 * IsoToDateTime on database-style timestamps, and Now against Date. Each test stands alone and
 * shares no state. Only the ISO test depends on the process time zone, which a ScopedTimeZone
 * fixes for the length of that test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "hosting/Conversions.h"
#include "hosting/DateTime.h"
#include "tests/pagegen/TimeZone.h"

namespace kivra::hosting {
namespace {

TEST(Conversions, WholeNumbersReadBackOrAreRefused)
{
    enum Outcome { ok, invalid, range };
    const struct {
        const char* text;
        Outcome outcome;
        int value;
    } cases[] = {
        {.text = "42", .outcome = ok, .value = 42},
        {.text = "  -7 ", .outcome = ok, .value = -7},
        {.text = "+3", .outcome = ok, .value = 3},
        {.text = "$FF", .outcome = ok, .value = 255},
        {.text = "0x10", .outcome = ok, .value = 16},
        {.text = "2147483647", .outcome = ok, .value = 2147483647},
        {.text = "-2147483648", .outcome = ok, .value = -2147483647 - 1},
        {.text = "2147483648", .outcome = range, .value = 0},
        {.text = "99999999999999999999999", .outcome = range, .value = 0},
        {.text = "", .outcome = invalid, .value = 0},
        {.text = "12a", .outcome = invalid, .value = 0},
        {.text = "1.5", .outcome = invalid, .value = 0},
        {.text = "- 1", .outcome = invalid, .value = 0},
    };
    for (const auto& c : cases) {
        switch (c.outcome) {
        case ok:
            EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
            EXPECT_EQ(StrToIntDef(c.text, -1), c.value) << c.text;
            break;
        case invalid: EXPECT_THROW(StrToInt(c.text), std::invalid_argument) << c.text; break;
        case range: EXPECT_THROW(StrToInt(c.text), std::out_of_range) << c.text; break;
        }
        if (c.outcome != ok) {
            // StrToIntDef gives the default for both invalid and out-of-range text.
            EXPECT_EQ(StrToIntDef(c.text, -99), -99) << c.text;
        }
    }
    // The value needs 64 bits and is beyond a double's exact range, so the exact digits show the
    // conversion stays in integers.
    EXPECT_EQ(IntToStr(-9007199254740993LL), "-9007199254740993");
}

TEST(Conversions, DecimalNumbersReadWithAPointWhateverTheLocale)
{
    const struct {
        const char* text;
        double value;
    } valid[] = {{"12.5", 12.5}, {" -0.25 ", -0.25}, {"1e3", 1000}, {"+7", 7}, {"3", 3}};
    for (const auto& c : valid)
        EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
    // A comma is refused whatever the locale. inf, nan and the overflowing 1e999 all throw
    // invalid_argument, not out_of_range.
    for (const char* text : {"", "1,5", "abc", "1.2.3", "inf", "nan", "1e999"})
        EXPECT_THROW(StrToFloat(text), std::invalid_argument) << text;
}

TEST(Conversions, FormatFloatWritesDigitsAsTheFormatAsks)
{
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {.format = "0.00", .value = 3.14159, .text = "3.14"},
        {.format = "#,##0.00", .value = 1234.5, .text = "1,234.50"},
        {.format = "#,##0", .value = 1234567.89, .text = "1,234,568"},
        {.format = "0.#", .value = 2, .text = "2"},
        {.format = "0.##", .value = 2.5, .text = "2.5"},
        {.format = "#.##", .value = 0.5, .text = ".5"},
        {.format = "000", .value = 7, .text = "007"},
        {.format = "0", .value = 2.5, .text = "3"},       // half away from zero
        {.format = "0", .value = -2.5, .text = "-3"},
        {.format = "0.00", .value = 0.125, .text = "0.13"},
        {.format = "0.00", .value = -0.001, .text = "0.00"},  // no sign on a zero
        {.format = "$#,##0.00", .value = -5, .text = "-$5.00"},
        {.format = "0.0 \"kg\"", .value = 12.34, .text = "12.3 kg"},
        {.format = "0.00;(0.00)", .value = -1.5, .text = "(1.50)"},
        {.format = "0.00;(0.00);\"none\"", .value = 0, .text = "none"},
        {.format = "", .value = 0.1, .text = "0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(Conversions, TrimAndCaseChangeOnlyWhatTheySay)
{
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
    EXPECT_EQ(Trim(""), "");
    // Only ASCII letters change case; ü, ß and Ä are left as they are.
    EXPECT_EQ(UpperCase("Grüße abc"), "GRüßE ABC");
    EXPECT_EQ(LowerCase("ÄBC Def"), "Äbc def");
}

TEST(Conversions, FormatDateTimeWritesEachField)
{
    // 2026-03-07 (a Saturday) 04:05:06.789
    const TDateTime value = EncodeDate(2026, 3, 7) + EncodeTime(4, 5, 6) + 0.789 / 86400;
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {.format = "yyyy-mm-dd hh:nn:ss", .text = "2026-03-07 04:05:06"},
        {.format = "d/m/yy", .text = "7/3/26"},
        {.format = "dddd d mmmm yyyy", .text = "Saturday 7 March 2026"},
        {.format = "ddd, dd mmm", .text = "Sat, 07 Mar"},
        {.format = "hh:mm", .text = "04:05"},  // m after an hour is the minute
        {.format = "h:nn:ss.zzz", .text = "4:05:06.789"},
        {.format = "hh:nn ampm", .text = "04:05 AM"},
        {.format = "\"Day\" d 'of' m", .text = "Day 7 of 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(c.format, value), c.text) << c.format;
    // Noon reads 12 PM and half past midnight reads 12 AM, so hour 0 and hour 12 both show 12.
    EXPECT_EQ(FormatDateTime("h ampm", EncodeTime(12, 0, 0)), "12 PM");
    EXPECT_EQ(FormatDateTime("h ampm", EncodeTime(0, 30, 0)), "12 AM");
}

TEST(Conversions, IsoToDateTimeReadsWhatDatabaseDriversReturn)
{
    // The POSIX TZ form puts local time one hour ahead of UTC. Text without an offset is taken as
    // local time as written; text with one is converted. 04:05Z becomes 05:05. 23:30-05:30 is
    // 05:00 UTC the next day, which reads 06:00. +0100 is unchanged.
    kivra::tests::ScopedTimeZone zone("<+01>-1");
    const struct {
        const char* text;
        bool valid;
        const char* read;  // as FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz") writes it
    } cases[] = {
        {.text = "2026-12-13T04:05:06", .valid = true, .read = "2026-12-13 04:05:06.000"},
        {.text = "2026-12-13 04:05:06.123", .valid = true, .read = "2026-12-13 04:05:06.123"},
        {.text = "2026-12-13T04:05:06.5", .valid = true, .read = "2026-12-13 04:05:06.500"},
        {.text = "2026-12-13T04:05:06Z", .valid = true, .read = "2026-12-13 05:05:06.000"},
        {.text = "2026-12-13 04:05:06.250+00", .valid = true, .read = "2026-12-13 05:05:06.250"},
        {.text = "2026-12-13T23:30:00-05:30", .valid = true, .read = "2026-12-14 06:00:00.000"},
        {.text = "2026-12-13 04:05:06+0100", .valid = true, .read = "2026-12-13 04:05:06.000"},
        {.text = "2026-12-13", .valid = true, .read = "2026-12-13 00:00:00.000"},
        {.text = "13:30:00.5", .valid = true, .read = "1899-12-30 13:30:00.500"},
        {.text = "2026-12-13T", .valid = false, .read = ""},
        {.text = "2026-12-13 04:05:06.", .valid = false, .read = ""},
        {.text = "2026-12-13 04:05:06+25", .valid = false, .read = ""},
        {.text = "2026-12-13 04:05:06 UTC", .valid = false, .read = ""},
        {.text = "2026-13-01T00:00:00", .valid = false, .read = ""},
    };
    for (const auto& c : cases) {
        TDateTime value = 0;
        ASSERT_EQ(IsoToDateTime(c.text, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value), c.read) << c.text;
        }
    }
}

TEST(Conversions, NowIsTodayAndDateItsMidnight)
{
    const TDateTime before = Date();
    const TDateTime now = Now();
    // Date is read before and after Now, so crossing midnight between the calls still matches one
    // of the two days.
    const TDateTime after = Date();
    // Date has no fractional part, which puts it at midnight.
    EXPECT_EQ(before, std::floor(before));
    EXPECT_TRUE(std::floor(now) == before || std::floor(now) == after) << now;
}

}  // namespace
}  // namespace kivra::hosting
