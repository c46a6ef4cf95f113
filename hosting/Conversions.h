#pragma once
// Numbers and text as desktop code converts them: IntToStr, StrToInt, FormatFloat, Trim and
// their kin. Numbers are written and read with "." as the decimal separator, whatever the
// process's locale, so that a page shows the same digits on every server.

#include <cstdint>
#include <string>
#include <string_view>

#define KY_VCL_API __attribute__((visibility("default")))

namespace kivra::hosting {

KY_VCL_API std::string IntToStr(std::int64_t value);
// A whole number in decimal (or hexadecimal after "$" or "0x"), blanks around it allowed.
// StrToInt raises std::invalid_argument for any other text and std::out_of_range for a
// number outside int; StrToIntDef answers def for both.
KY_VCL_API int StrToInt(std::string_view text);
KY_VCL_API int StrToIntDef(std::string_view text, int def);
// A decimal number ("-12.5", "1e3"), blanks around it allowed; raises std::invalid_argument
// for any other text.
KY_VCL_API double StrToFloat(std::string_view text);
// value written by format: "0" a digit always written, "#" a digit written when it counts,
// "." the decimal point, "," anywhere before it groups thousands; text in quotes and any
// other character before or after the digits are written as they are; an empty format
// writes the shortest text that reads back as the value. A second section after ";" is used for negative
// values (without their sign) and a third for zero. Rounded half away from zero:
// FormatFloat("#,##0.00", 1234.5) gives "1,234.50", FormatFloat("0.#", 2) gives "2".
KY_VCL_API std::string FormatFloat(std::string_view format, double value);
// The text without blanks and control characters at either end.
KY_VCL_API std::string Trim(std::string_view text);
// ASCII letters changed, other bytes (and so any other script) kept.
KY_VCL_API std::string UpperCase(std::string_view text);
KY_VCL_API std::string LowerCase(std::string_view text);

}  // namespace kivra::hosting
