#pragma once
// Date-times as the server counts them: days since 30 December 1899, local time.

#include <chrono>
#include <ctime>

namespace kivra::pagegen {

using TDateTime = double;

// The current local date-time.
TDateTime kyNow();
// Local date-time of a system-clock time point.
TDateTime kyToDateTime(std::chrono::system_clock::time_point point);
// Whole days since 30 December 1899 of a date-time (the day number).
int kyDayNumber(TDateTime value);
// The date-time of local calendar fields (tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec).
TDateTime kyEncodeDateTime(const std::tm& local);

}  // namespace kivra::pagegen
