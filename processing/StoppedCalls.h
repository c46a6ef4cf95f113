#pragma once
// A handler that stops the server (one the watchdog finds stuck, a crash after which the server
// starts again in place) must not stop it again and again. The restart loses every answer in
// flight, and a page sends a message whose answer was lost again, to the same instance or, once
// it has recreated its instance, to a fresh one; each time the handler stops the server anew,
// with every other page. So the calls that stopped the server in the last kStopWindow are
// handed from each program to the one the restart starts, in the environment (as the
// libraries whose kyLoad crashed are), and
// - the page's message that stopped it (its instance and number), sent again, is answered as
//   ended and failed, not run;
// - a handler (app, form, component, event) that stopped it kStopsRefused times within the
//   window is refused, for every page, until its stops fall out of the window.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "processing/RunningNow.h"

namespace kivra::processing {

inline constexpr std::chrono::minutes kStopWindow{10};
inline constexpr int kStopsRefused = 2;
inline constexpr const char* kStoppedCallsVariable = "KIVRA_STOPPED_CALLS";

// Reads what the program before this one handed on, keeping the stops of the window; main
// calls it once, on the server's thread, before any request.
void takeStoppedCalls();
// "KIVRA_STOPPED_CALLS=..." with call added, for the restart in place that call causes. Reads
// nothing the server's thread changes while it runs hosted code, so the watchdog's thread may
// call it while that thread is stuck.
std::string stoppedCallsHandedOn(const RunningCall& call);
// The server is to start again in place because of call (a crash that may have left a lock
// held): the stop is kept in this program's environment, which the restart hands on.
void rememberStop(const RunningCall& call);
// True when the page's message numbered number for instance handle stopped a server.
bool stoppedByMessage(std::int64_t handle, std::int64_t number);
// True when the handler stopped the server kStopsRefused times within the window, so it is not
// to run; each refusal is logged (throttled) naming the app, form, component and event.
bool refusedForStops(std::string_view app, std::string_view form, std::string_view component, std::string_view event);
// Stops known in the window; for the tests.
std::size_t knownStops();

}  // namespace kivra::processing
