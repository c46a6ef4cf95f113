#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosting/Sdk.h"

namespace {

TEST(Sdk, ScriptTextSurvivesQuotesLineBreaksAndTheEndOfAScriptElement)
{
    const struct {
        std::string text;
        std::string literal;
    } cases[] = {
        {.text = "", .literal = R"("")"},
        {.text = "say \"hi\"", .literal = R"("say \"hi\"")"},
        {.text = "a\\b\r\n\tc", .literal = R"("a\\b\r\n\tc")"},
        {.text = "</script><b>", .literal = R"("\u003c/script>\u003cb>")"},
        {.text = std::string("\x01", 1), .literal = R"("\u0001")"},
        {.text = "grüße 'x'", .literal = "\"grüße 'x'\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kivra::sdk::scriptText(c.text), c.literal) << c.text;
    // Lines for the server stay as they are but for what JSON must escape.
    EXPECT_EQ(kivra::sdk::toJsonArray({"<b id=\"x\">", "</b>"}), R"(["<b id=\"x\">","</b>"])");
}

}  // namespace
