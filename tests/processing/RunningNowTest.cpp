#include "processing/RunningNow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kivra::processing {
namespace {

// Callers hand over texts made for the call (a file name cut from a path): the mark of an
// outer call must still read right once an inner call ended and those texts are gone.
TEST(RunningNow, AnOuterCallIsMarkedAgainFromTextsThatAreGone)
{
    const std::string longName = "an-app-library-with-a-name-longer-than-any-short-string.so";
    const struct {
        const char* name;
        int depth;
    } cases[] = {{"one call inside another", 2}, {"three calls deep", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RunningScope> scopes[3];
        for (int i = 0; i < c.depth; ++i)
            scopes[i] = std::make_unique<RunningScope>(std::string(longName) + std::to_string(i),
                                                       std::string("Form") + std::to_string(i), "", "onclick");
        for (int i = c.depth - 1; i > 0; --i) {
            scopes[i].reset();
            EXPECT_EQ(describeRunning(), "app " + longName + std::to_string(i - 1) + ", form Form"
                                             + std::to_string(i - 1) + ", component -, event onclick");
        }
        scopes[0].reset();
        EXPECT_EQ(describeRunning(), "no hosted code (the server's own work)");
    }
}

TEST(RunningNow, ATextLongerThanItsBufferIsCut)
{
    const std::string app(200, 'a');
    const RunningScope running(app, "Form1", "Button1", "onclick");
    EXPECT_EQ(describeRunning(), "app " + std::string(95, 'a') + ", form Form1, component Button1, event onclick");
}

}  // namespace
}  // namespace kivra::processing
