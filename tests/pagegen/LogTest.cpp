/*
 * Tests the logging helpers through a sink that collects lines. Refusals are held per cause to one
 * line a second, and flushRefusalCounts reports the rest as a count. A caught exception is reduced
 * to one reason, escaped and cut to length. logCaught writes every line while the log is on, but
 * only the first in a second to standard error when it is off.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pagegen/Log.h"

namespace pg = kivra::pagegen;

namespace {

// The console's log, switched on, collecting its lines; switched off again afterwards.
class CollectedLog {
public:
    // The sink is installed before logging is switched on, and the destructor switches logging off
    // before clearing the sink, so a sink is in place whenever logging is on.
    CollectedLog()
    {
        pg::setLogSink([this](std::string_view line) { lines.emplace_back(line); });
        pg::setLogEnabled(true);
    }
    ~CollectedLog()
    {
        pg::setLogEnabled(false);
        pg::setLogSink(nullptr);
    }
    std::size_t countOf(std::string_view text) const
    {
        // Counts the lines that contain text; each matching line adds one, however often the text
        // occurs in it.
        std::size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::vector<std::string> lines;
};

}  // namespace

TEST(Log, AFloodOfRefusalsCostsOneLineASecondPerCauseAndTheRestAreCounted)
{
    CollectedLog log;
    for (int i = 0; i < 1000; ++i) {
        pg::logRefusal("flood-a", "refused a " + std::to_string(i));
        pg::logRefusal("flood-b", "refused b " + std::to_string(i));
    }
    // One line of each cause; a flush inside the second tells nothing yet.
    pg::flushRefusalCounts();
    EXPECT_EQ(log.countOf("refused a"), 1u);
    EXPECT_EQ(log.countOf("refused b"), 1u);
    EXPECT_EQ(log.countOf("more refusals"), 0u);

    // Sleeping past one second ends the window, so the next flush reports the 999 refusals held
    // back for each cause.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    pg::flushRefusalCounts();
    EXPECT_EQ(log.countOf("999 more refusals of cause flood-a"), 1u);
    EXPECT_EQ(log.countOf("999 more refusals of cause flood-b"), 1u);
    // Told once: the next flush has nothing left to say, and the next refusal is written.
    pg::flushRefusalCounts();
    pg::logRefusal("flood-a", "refused a again");
    // The two are the count lines written above; the third flush added none.
    EXPECT_EQ(log.countOf("more refusals"), 2u);
    EXPECT_EQ(log.countOf("refused a again"), 1u);
}

TEST(Log, ACaughtFailureIsToldByItsReasonInOneSafeLine)
{
    struct Case {
        const char* what;
        std::function<void()> raise;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a std::exception", [] { throw std::runtime_error("kyLoad failed"); }, "kyLoad failed"},
        {"anything else", [] { throw 7; }, "no std::exception"},
        {"line breaks and controls", [] { throw std::runtime_error("one\ntwo\x1b"); }, "one\\x0atwo\\x1b"},
        {"a long text", [] { throw std::runtime_error(std::string(300, 'x')); }, std::string(200, 'x') + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.raise();
        } catch (...) {
            // caughtReason reads the exception in flight, so it is called inside the catch.
            // Control bytes become \x and two hex digits, and text past 200 characters is cut and
            // marked with three dots.
            EXPECT_EQ(pg::caughtReason(), c.reason);
        }
    }
}

TEST(Log, CaughtFailuresAreAllLoggedWithTheLogOnAndHeldToOneLineASecondOnStandardError)
{
    {
        CollectedLog log;
        for (int i = 0; i < 3; ++i)
            pg::logCaught("caught-on", "failed " + std::to_string(i));
        EXPECT_EQ(log.countOf("failed "), 3u);
    }
    // With the log off, only the first of three caught lines in the second reaches standard error,
    // behind the program's prefix.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        pg::logCaught("caught-off", "failed " + std::to_string(i));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "kivra-server: failed 0\n");
}
