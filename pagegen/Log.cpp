#include "pagegen/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace kivra::pagegen {

namespace {

LogSink& sink()
{
    static LogSink s;
    return s;
}

bool g_enabled = false;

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
    std::fprintf(stderr, "kivra-server: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace kivra::pagegen
