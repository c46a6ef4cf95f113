#pragma once
// AddMsg, the one log operation. The console installs the sink and owns the log switch;
// while the switch is off (the state at start) AddMsg does nothing.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace kivra::pagegen {

using LogSink = std::function<void(std::string_view line)>;

// Installs the sink that receives each line (already prefixed with "hh:mm:ss zzz ").
void setLogSink(LogSink sink);
void setLogEnabled(bool on);
bool logEnabled();
void AddMsg(std::string_view text);
// A line the operator must see whatever the log switch says (a refused request, a limit
// reached, a crashed handler): the console log when it is on, else the standard error.
void logNotice(std::string_view text);
// A notice of a refusal a client can repeat at will: the first line of each cause (a short
// fixed word such as "header" or "event") in a second is written, the rest of that second
// are counted and told in one line when the cause is next refused or the counts are flushed.
// So a flood of bad requests costs one line a second per cause, not one per request.
void logRefusal(std::string_view cause, std::string_view text);
// Why the exception being handled was raised, fit for one log line: what() of a
// std::exception, else "no std::exception"; control characters are escaped and the text is
// cut at 200 bytes, as it may come from an app or from what a client sent. Call it only
// inside a catch block.
std::string caughtReason();
// A failure caught on the request path, text saying where and why: with the log on, a line
// like any other; with it off, a notice held to one line a second per cause as a refusal
// is, since a client can repeat the request that fails.
void logCaught(std::string_view cause, std::string_view text);
// Writes the counts of refusals held back in seconds that have ended; the listener calls
// it once a second.
void flushRefusalCounts();

// A notice of a failure of the server's own that lasts as long as its cause does (a status
// datagram that cannot be sent, every ten seconds): the first of each cause in a minute is
// written, the rest of that minute are counted, and the next line written of the cause says
// how many were held back. Answers whether this one was written.
bool logFailureEachMinute(std::string_view cause, std::string_view text);
// How many failures of cause were held back since its last line, and forgets them: for a
// line that says the cause has ended. The minute of the last line goes on.
long takeHeldBackFailures(std::string_view cause);

// The clock that the notices held back read; the steady clock unless a test sets another.
using LogClock = std::chrono::steady_clock::time_point (*)();
void setLogClock(LogClock clock);

}  // namespace kivra::pagegen
