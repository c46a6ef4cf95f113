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
// means midnight, a time alone that time on 30 December 1899).
KY_VCL_API std::string DateTimeToIso(TDateTime value);
KY_VCL_API bool IsoToDateTime(std::string_view text, TDateTime& value);

}  // namespace kivra::hosting
