#pragma once
// The night restart: with the "restart night" box checked and no app instance alive, the
// first maintenance tick between 01:00 and 04:59 restarts the server through kysaux.
// "restartdate" in the server's settings document keeps it to one restart a day. The restarted process reads
// config.json anew, so the day also travels to it in the environment (kysaux and the new
// server inherit it); otherwise every restarted server would restart again at once.

#include "pagegen/DateTime.h"
#include "pagegen/Json.h"

namespace kivra::host {

inline constexpr const char* kRestartDateKey = "restartdate";
inline constexpr const char* kRestartDateVariable = "KIVRA_RESTARTDATE";

// True when a tick at now is to restart: the hour is 1 to 4 and "restartdate" in config is
// not today's day number (an absent key differs from every day).
bool nightRestartDue(const pagegen::Json& config, pagegen::TDateTime now);
// Puts today's day number into config as "restartdate" and into the environment.
void recordNightRestart(pagegen::Json& config, pagegen::TDateTime now);
// Puts the day of a night restart that a predecessor left in the environment into config.
void adoptRestartDate(pagegen::Json& config);

}  // namespace kivra::host
