#include "processing/StoppedCalls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kivra::processing {
namespace {

std::int64_t secondsAgo(std::int64_t seconds)
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count()
           - seconds;
}

std::string line(std::int64_t at, std::int64_t handle, std::int64_t number, const std::string& component)
{
    return std::to_string(at) + ' ' + std::to_string(handle) + ' ' + std::to_string(number) + " hang.dll\tForm1\t"
           + component + "\tonclick\n";
}

// What one program hands on is what the next one knows: stops inside the window count, older
// ones and lines that are no stop are dropped, and a handler is refused at its second stop.
TEST(StoppedCalls, TheStopsOfTheWindowAreHandedOnAndAHandlerIsRefusedAtItsSecondStop)
{
    const std::int64_t window = std::chrono::duration_cast<std::chrono::seconds>(kStopWindow).count();
    const std::string handedOn = line(secondsAgo(window + 5), 7, 3, "Button1") + "not a stop\n"
                                 + line(secondsAgo(30), 11, 4, "Button1") + line(secondsAgo(20), 12, 1, "Button2");
    ::setenv(kStoppedCallsVariable, handedOn.c_str(), 1);
    takeStoppedCalls();
    EXPECT_EQ(knownStops(), 2u);
    const struct {
        const char* name;
        std::int64_t handle;
        std::int64_t number;
        bool stopped;
    } messages[] = {
        {.name = "the message that stopped it", .handle = 11, .number = 4, .stopped = true},
        {.name = "another number of that instance", .handle = 11, .number = 5, .stopped = false},
        {.name = "a stop older than the window", .handle = 7, .number = 3, .stopped = false},
    };
    for (const auto& m : messages)
        EXPECT_EQ(stoppedByMessage(m.handle, m.number), m.stopped) << m.name;
    EXPECT_FALSE(refusedForStops("hang.dll", "Form1", "Button1", "onclick"));

    // The watchdog's restart hands on one stop more; the next program refuses the handler.
    RunningCall running{.app = "hang.dll", .form = "Form1", .component = "Button1", .event = "onclick", .handle = 13, .number = 1};
    const std::string assignment = stoppedCallsHandedOn(running);
    ASSERT_TRUE(assignment.starts_with(std::string(kStoppedCallsVariable) + "="));
    ::setenv(kStoppedCallsVariable, assignment.substr(assignment.find('=') + 1).c_str(), 1);
    takeStoppedCalls();
    EXPECT_EQ(knownStops(), 3u);
    EXPECT_TRUE(stoppedByMessage(13, 1));
    EXPECT_TRUE(refusedForStops("hang.dll", "Form1", "Button1", "onclick"));
    EXPECT_FALSE(refusedForStops("hang.dll", "Form1", "Button2", "onclick"));
    EXPECT_FALSE(refusedForStops("hang.dll", "Form1", "Button1", "ondblclick"));

    // A crash that restarts the server counts as a stop as well, and names with the line's
    // separators in them stay one name.
    rememberStop({.app = "odd\tname.dll", .form = "Form\n1", .component = "Button2", .event = "onclick"});
    rememberStop({.app = "odd\tname.dll", .form = "Form\n1", .component = "Button2", .event = "onclick"});
    takeStoppedCalls();
    EXPECT_EQ(knownStops(), 5u);
    EXPECT_TRUE(refusedForStops("odd\tname.dll", "Form\n1", "Button2", "onclick"));
    ::unsetenv(kStoppedCallsVariable);
}

}  // namespace
}  // namespace kivra::processing
