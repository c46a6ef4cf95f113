/*
 * Writes log lines, each stamped with the local time and milliseconds, to a replaceable sink while
 * logging is on. Notices fall back to stderr when it is off. Refusals and failures are throttled
 * per cause through windows: one line per second or per minute. The lines held back in between are
 * counted and told later, either before the next line or by flushRefusalCounts. The windows run on
 * a replaceable clock, while line stamps always use the system clock.
 */
#include "pagegen/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <string>

namespace kivra::pagegen {

namespace {

LogSink& sink()
{
    // A function-local static is built on its first call, so setLogSink and AddMsg can reach it
    // whatever the order of static initialisation.
    static LogSink s;
    return s;
}

// Off by default, so AddMsg writes nothing until setLogEnabled(true) is called and a sink is set.
bool g_enabled = false;

// Per cause: when its current second began, and how many refusals that second held back.
struct RefusalWindow {
    std::chrono::steady_clock::time_point start;
    long heldBack = 0;
};

std::map<std::string, RefusalWindow, std::less<>>& refusalWindows()
{
    static std::map<std::string, RefusalWindow, std::less<>> windows;
    return windows;
}

// Read only by the throttle windows; AddMsg's stamps take the system clock, so a test clock does
// not change them.
LogClock g_clock = &std::chrono::steady_clock::now;

std::map<std::string, RefusalWindow, std::less<>>& failureWindows()
{
    static std::map<std::string, RefusalWindow, std::less<>> windows;
    return windows;
}

// The window of cause when a line of it may be written now, as span has passed since the last
// one, and its time starts again; nullptr when not, and one more is held back.
RefusalWindow* windowToWrite(std::map<std::string, RefusalWindow, std::less<>>& windows, std::string_view cause,
                             std::chrono::steady_clock::duration span)
{
    const auto now = g_clock();
    auto it = windows.find(cause);
    if (it == windows.end())
        it = windows.emplace(std::string(cause), RefusalWindow{now - span, 0}).first;
    RefusalWindow& window = it->second;
    // A second refusal 0.4s after the last written one falls here and raises heldBack to 1.
    if (now - window.start < span) {
        ++window.heldBack;
        return nullptr;
    }
    window.start = now;
    return &window;
}

void tellHeldBack(std::string_view cause, RefusalWindow& window)
{
    if (window.heldBack == 0)
        return;
    // Three held back give "3 more refusals of cause X in the last second".
    logNotice(std::to_string(window.heldBack) + " more refusal" + (window.heldBack == 1 ? "" : "s") + " of cause "
              + std::string(cause) + " in the last second");
    window.heldBack = 0;
}

}  // namespace

void setLogSink(LogSink s)
{
    sink() = std::move(s);
}

void setLogEnabled(bool on)
{
    g_enabled = on;
}

bool logEnabled()
{
    return g_enabled;
}

void AddMsg(std::string_view text)
{
    if (!g_enabled || !sink())
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d %03d ", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string line = stamp;
    line.append(text);
    sink()(line);
}

void logNotice(std::string_view text)
{
    if (g_enabled && sink()) {
        AddMsg(text);
        return;
    }
    // With logging off or no sink, notices still reach stderr, so they are not lost.
    std::fprintf(stderr, "kivra-server: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace kivra::pagegen

namespace kivra::pagegen {

void logRefusal(std::string_view cause, std::string_view text)
{
    RefusalWindow* window = windowToWrite(refusalWindows(), cause, std::chrono::seconds(1));
    if (!window)
        return;
    // The count from the quiet second is told before the line that ends it.
    tellHeldBack(cause, *window);
    logNotice(text);
}

std::string caughtReason()
{
    // Takes at most 200 bytes and escapes control bytes (a newline becomes \x0a), so each reason
    // stays one log line; a 250-byte message ends in "...".
    constexpr std::size_t kLongest = 200;
    const std::exception_ptr caught = std::current_exception();
    if (!caught)
        return "no exception";
    std::string raw;
    try {
        std::rethrow_exception(caught);
    } catch (const std::exception& error) {
        raw = error.what();
    } catch (...) {
        return "no std::exception";
    }
    std::string reason;
    for (const char c : raw.substr(0, kLongest)) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
            reason += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
        reason += escaped;
    }
    if (raw.size() > kLongest)
        reason += "...";
    return reason;
}

void logCaught(std::string_view cause, std::string_view text)
{
    // With the sink on, caught lines are written without throttling; otherwise they go through the
    // per-second refusal limit.
    if (g_enabled && sink())
        AddMsg(text);
    else
        logRefusal(cause, text);
}

void flushRefusalCounts()
{
    const auto now = g_clock();
    // Only windows whose second has ended are told, so a second still running keeps counting.
    for (auto& [cause, window] : refusalWindows())
        if (now - window.start >= std::chrono::seconds(1))
            tellHeldBack(cause, window);
}

bool logFailureEachMinute(std::string_view cause, std::string_view text)
{
    RefusalWindow* window = windowToWrite(failureWindows(), cause, std::chrono::minutes(1));
    if (!window)
        return false;
    std::string line(text);
    // With four held back, the line ends in "(4 more since the last line)".
    if (window->heldBack > 0)
        line += " (" + std::to_string(window->heldBack) + " more since the last line)";
    window->heldBack = 0;
    logNotice(line);
    return true;
}

long takeHeldBackFailures(std::string_view cause)
{
    auto& windows = failureWindows();
    const auto it = windows.find(cause);
    if (it == windows.end())
        return 0;
    const long heldBack = it->second.heldBack;
    // Reset here so the next written line does not count these again.
    it->second.heldBack = 0;
    return heldBack;
}

void setLogClock(LogClock clock)
{
    // Null restores the steady clock, so windowToWrite can always call g_clock.
    g_clock = clock ? clock : &std::chrono::steady_clock::now;
}

}  // namespace kivra::pagegen
