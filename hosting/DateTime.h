#pragma once
// Date-times as desktop code counts them: days since 30 December 1899, the time of day as
// the fraction. No time zone is involved: a date picker's value is the date the user chose.

#include <string>
#include <string_view>

#define KY_VCL_API __attribute__((visibility("default")))

namespace kivra::hosting {

using TDateTime = double;

// Raise std::invalid_argument for a day or time that does not exist (31 April, 24:00).
KY_VCL_API TDateTime EncodeDate(int year, int month, int day);
KY_VCL_API TDateTime EncodeTime(int hour, int minute, int second);
KY_VCL_API void DecodeDate(TDateTime value, int& year, int& month, int& day);
KY_VCL_API void DecodeTime(TDateTime value, int& hour, int& minute, int& second);
// "yyyy-mm-dd hh:nn:ss", and back; false when text is not such a date-time (a date alone
// means midnight, a time alone that time on 30 December 1899). As database drivers write
// timestamps, the date and time may be joined by "T", the seconds may carry a fraction
// (".123") and the time a zone ("Z", "+02", "+0200", "-05:30"); a value with a zone is taken
// to the server's local time, one without is read as it stands.
KY_VCL_API std::string DateTimeToIso(TDateTime value);
KY_VCL_API bool IsoToDateTime(std::string_view text, TDateTime& value);

// The server's local date and time now, to the millisecond; Date() is today at midnight.
KY_VCL_API TDateTime Now();
KY_VCL_API TDateTime Date();
// value written by format, whose letters stand for (any other character, and text in
// double or single quotes, is written as it is):
//   yyyy yy  the year in four or two digits     mmmm mmm mm m  the month: name, short name, two digits, number
//   dddd ddd dd d  weekday name, short name, day in two digits, day
//   hh h  the hour     nn n  the minute (mm or m right after an hour means the minute too)
//   ss s  the second   zzz z  the millisecond   ampm  "AM" or "PM", and the hour counts 1 to 12
// Names are English. FormatDateTime("yyyy-mm-dd hh:nn", v) gives "2026-12-13 04:05".
KY_VCL_API std::string FormatDateTime(std::string_view format, TDateTime value);

}  // namespace kivra::hosting
