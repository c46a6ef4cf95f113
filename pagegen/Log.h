#pragma once
// AddMsg, the one log operation. The console installs the sink and owns the log switch;
// while the switch is off (the state at start) AddMsg does nothing.

#include <functional>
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

}  // namespace kivra::pagegen
