#include <gtest/gtest.h>

#include <memory>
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

// The appending forms write after what the buffer holds, the same text as the plain ones,
// so that a plug-in can write a whole line in one buffer.
TEST(Sdk, AppendingHelpersWriteAfterTheBufferAndAsThePlainOnes)
{
    class TOrders : public TForm {
    public:
        using TForm::TForm;
    };
    const auto form = std::make_unique<TOrders>(nullptr);
    form->SetName("Orders");
    auto* button = new TButton(form.get());
    button->SetName("SaveButton");
    const auto loose = std::make_unique<TButton>(nullptr);
    loose->SetName("Loose");
    const std::string handle = std::to_string(form->Handle());

    std::string out = "<b>";
    kivra::sdk::appendPageName(out, *button);
    EXPECT_EQ(out, "<b>orders__savebutton");
    EXPECT_EQ(kivra::sdk::pageName(*button), "orders__savebutton");

    out = "@click=";
    kivra::sdk::appendEventCall(out, *button, "onclick", "this.x");
    EXPECT_EQ(out, "@click=kyevent($event,'orders__savebutton','this.x','onclick'," + handle + ")");
    EXPECT_EQ(kivra::sdk::eventCall(*button, "onclick", "this.x"), out.substr(7));
    EXPECT_EQ(kivra::sdk::eventCall(*loose, "onchange", "0"), "kyevent($event,'loose','0','onchange',clientid)");
    out = "h=";
    kivra::sdk::appendEventHandle(out, *button);
    EXPECT_EQ(out, "h=" + handle);

    out = "=";
    kivra::sdk::appendScriptText(out, "a\"</");
    EXPECT_EQ(out, "=" + kivra::sdk::scriptText("a\"</"));
}

}  // namespace
