/*
 * Checks parseCommandLine case by case against a whole expected CommandLineSettings. The argument
 * count decides which fields are read. One, three, five or six arguments apply their fields, and
 * two apply only the port. Four or seven leave every field at its default. A value that does not
 * parse leaves its field at its default, except the port, which becomes 8081.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Settings.h"

using kivra::host::CommandLineSettings;
using kivra::host::parseCommandLine;

TEST(CommandLine, AppliesWhatItsArgumentCountAllows)
{
    struct Case {
        std::vector<std::string> args;
        CommandLineSettings expected;
    };
    // Accepted and refused values: "+9000" parses, while " 9000", "99999999999" and "+-5" do not,
    // and a bad sixth argument gives shuntFlag -1.
    const Case cases[] = {
        {{}, {}},
        {{"9000"}, {.port = 9000}},
        {{"abc"}, {.port = 8081}},
        {{"9000", "anything"}, {.port = 9000}},
        {{"9000", "10", "20"}, {.port = 9000, .left = 10, .top = 20}},
        {{"9000", "10", "20", "600"}, {}},
        {{"-", "x", "-20", "600", "4e2"}, {.port = 8081, .top = -20, .width = 600}},
        {{"+9000", "10", "20", "600", "400", "3"},
         {.port = 9000, .left = 10, .top = 20, .width = 600, .height = 400, .shuntFlag = 3}},
        {{"9000", "10", "20", "600", "400", "z"},
         {.port = 9000, .left = 10, .top = 20, .width = 600, .height = 400, .shuntFlag = -1}},
        {{"9000", "10", "20", "600", "400", "3", "extra"}, {}},
        {{" 9000", "99999999999", "+-5"}, {.port = 8081}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += "[" + arg + "]";
        // Brackets around each argument keep empty and space-padded ones visible in a failure
        // message.
        EXPECT_TRUE(parseCommandLine(c.args) == c.expected) << line;
    }
}
