#include "processing/StoppedCalls.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <tuple>
#include <vector>

#include "pagegen/Log.h"

namespace kivra::processing {

namespace {

// Enough for any loop a window can hold at one restart every few seconds, and a bound on the
// environment the restart hands on.
constexpr std::size_t kMostKept = 64;

struct Stop {
    std::int64_t at = 0;  // seconds of the steady clock, which an exec keeps
    std::int64_t handle = 0;
    std::int64_t number = 0;
    std::string app;
    std::string form;
    std::string component;
    std::string event;
};

std::vector<Stop>& stops()
{
    static std::vector<Stop> known;
    return known;
}

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A name on its line, as long as a call's mark keeps it: the tab between names and the line's
// end cannot be part of it.
std::string fieldText(std::string_view text)
{
    constexpr std::size_t kMarked = std::tuple_size_v<RunningScope::Fields::value_type> - 1;
    std::string field(text.substr(0, kMarked));
    std::replace_if(field.begin(), field.end(), [](char c) { return c == '\t' || c == '\n'; }, '?');
    return field;
}

// "<seconds> <handle> <number> <app>\t<form>\t<component>\t<event>\n"
std::string lineOf(std::int64_t at, const RunningCall& call)
{
    return std::to_string(at) + ' ' + std::to_string(call.handle) + ' ' + std::to_string(call.number) + ' '
           + fieldText(call.app) + '\t' + fieldText(call.form) + '\t' + fieldText(call.component) + '\t'
           + fieldText(call.event) + '\n';
}

std::vector<Stop> parse(std::string_view text)
{
    std::vector<Stop> parsed;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Stop stop;
        if (!(fields >> stop.at >> stop.handle >> stop.number) || fields.get() != ' ')
            continue;
        std::getline(fields, stop.app, '\t');
        std::getline(fields, stop.form, '\t');
        std::getline(fields, stop.component, '\t');
        std::getline(fields, stop.event);
        parsed.push_back(std::move(stop));
    }
    return parsed;
}

void handOn()
{
    std::string text;
    for (const Stop& stop : stops())
        text += lineOf(stop.at, {stop.app, stop.form, stop.component, stop.event, stop.handle, stop.number});
    ::setenv(kStoppedCallsVariable, text.c_str(), 1);
}

bool inWindow(const Stop& stop, std::int64_t now)
{
    return now - stop.at < std::chrono::duration_cast<std::chrono::seconds>(kStopWindow).count();
}

}  // namespace

void takeStoppedCalls()
{
    const char* text = std::getenv(kStoppedCallsVariable);
    std::vector<Stop> parsed = parse(text ? text : "");
    const std::int64_t now = nowSeconds();
    std::erase_if(parsed, [now](const Stop& stop) { return !inWindow(stop, now); });
    if (parsed.size() > kMostKept)
        parsed.erase(parsed.begin(), parsed.end() - kMostKept);
    stops() = std::move(parsed);
    handOn();
}

std::string stoppedCallsHandedOn(const RunningCall& call)
{
    const char* text = std::getenv(kStoppedCallsVariable);
    std::string assignment = std::string(kStoppedCallsVariable) + '=' + (text ? text : "");
    if (call.hosted() || call.number > 0)
        assignment += lineOf(nowSeconds(), call);
    return assignment;
}

void rememberStop(const RunningCall& call)
{
    stops().push_back({nowSeconds(), call.handle, call.number, fieldText(call.app), fieldText(call.form),
                       fieldText(call.component), fieldText(call.event)});
    handOn();
}

bool stoppedByMessage(std::int64_t handle, std::int64_t number)
{
    return number > 0 && std::any_of(stops().begin(), stops().end(), [&](const Stop& stop) {
               return stop.handle == handle && stop.number == number;
           });
}

bool refusedForStops(std::string_view app, std::string_view form, std::string_view component, std::string_view event)
{
    if (stops().empty())
        return false;
    const std::int64_t now = nowSeconds();
    const auto count = std::count_if(stops().begin(), stops().end(), [&](const Stop& stop) {
        return inWindow(stop, now) && stop.app == fieldText(app) && stop.form == fieldText(form)
               && stop.component == fieldText(component) && stop.event == fieldText(event);
    });
    if (count < kStopsRefused)
        return false;
    kivra::pagegen::logRefusal("stopper", "handler refused: app " + std::string(app) + ", form " + std::string(form)
                                              + ", component " + std::string(component) + ", event "
                                              + std::string(event) + ": it stopped the server "
                                              + std::to_string(count) + " times in "
                                              + std::to_string(kStopWindow.count()) + " minutes");
    return true;
}

std::size_t knownStops()
{
    return stops().size();
}

}  // namespace kivra::processing
