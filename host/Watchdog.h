#pragma once
// The server's one thread runs every request and all hosted code, so a handler that sleeps or
// loops holds up every page. A thread of its own watches the main loop: the loop marks itself
// alive from a timer; when no mark came for handler_timeout, the watchdog writes what hosted
// code was running (app, form, component, event) to standard error and starts the server
// again in its own process (RestartInPlace.h), whose pages then recreate their instances. The
// same thread ends the process a moment after SIGTERM when the loop cannot, and restarts it at
// once when the loop does not come back soon after a contained crash (a lock left held).

#include <chrono>

namespace kivra::host {

// Starts the watchdog's thread once; a timeout of zero or less only watches the stop.
void startWatchdog(std::chrono::milliseconds handlerTimeout);
// The main loop's mark, from a timer on the server's thread.
void mainLoopAlive();
// SIGTERM or SIGINT arrived, or the main loop has ended: the process ends within kStopBound
// whatever the server's thread is doing. Safe in a signal handler.
void stopRequested();

inline constexpr std::chrono::milliseconds kStopBound{500};
// How soon the loop must come back after a contained crash.
inline constexpr std::chrono::milliseconds kAfterCrashBound{2000};
// How often the main loop marks itself alive.
inline constexpr std::chrono::milliseconds kAliveInterval{250};

}  // namespace kivra::host
