#pragma once
// AddMsg, the one log operation. The console installs the sink and owns the log switch;
// while the switch is off (the state at start) AddMsg does nothing.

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

}  // namespace kivra::pagegen
