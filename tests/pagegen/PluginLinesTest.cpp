// A plug-in's lines for a slot are taken by one host function, with one rule for a plug-in
// whose kyGetLines declines the slot (answers 0): the lines it handed before are dropped and
// the slot's JSON export is asked. The page, its extra lines and the update statements all
// follow that rule.
#include <memory>

#include "PageFixtures.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Components.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/Json.h"

namespace kivra::pagegen::testing {
namespace {

TEST(PluginLines, ADeclinedSlotDropsTheLinesHandedAndTakesTheJsonAnswer)
{
    auto form = std::make_unique<TForm1>(nullptr);
    form->SetName("Form1");
    // An echo panel's extra line stands before the declining control's, and a second
    // declining control repeats its extra line.
    auto* panel = make<TPanel>(form.get(), "Panel1", form.get());
    panel->Hint = R"({"extra":["<style>.p{}</style>"]})";
    auto* decline = make<TDecline>(form.get(), "Decline1", panel);
    make<TDecline>(form.get(), "Decline2", form.get());

    const TKYVclDLL* dll = findVclDll("kytdecline.dll");
    ASSERT_NE(dll, nullptr);
    ASSERT_NE(dll->GetLines, nullptr);
    const struct {
        TKySlot slot;
        std::vector<std::string> lines;
    } cases[] = {
        {TKySlot::extra, {"<style>.decline{}</style>"}},
        {TKySlot::head, {"<p id=\"decline1\">{{decline1__v}}</p>"}},
        {TKySlot::data, {"decline1__v:1,"}},
        {TKySlot::action, {"this.decline1__v=1;"}},
        // A slot without a JSON export gives nothing at all.
        {TKySlot::tail, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyPluginLines(*dll, c.slot, *decline), c.lines) << static_cast<int>(c.slot);

    const std::string page = kyFormToHtml(*form);
    EXPECT_EQ(page.find("declined"), std::string::npos) << page;
    const auto lines = pageLines(page);
    EXPECT_EQ(between(lines, "<!--[style_start]-->", "<!--[style_end]-->"),
              (std::vector<std::string>{"<style>.p{}</style>", "<style>.decline{}</style>"}));
    EXPECT_EQ(between(lines, "<input id=\"kivra__inp\"", "<el-dialog"),
              (std::vector<std::string>{"<div id=\"fx-panel1\">{{panel1__fx}}", "<p id=\"decline1\">{{decline1__v}}</p>",
                                        "</div>", "<p id=\"decline2\">{{decline2__v}}</p>"}));
    EXPECT_EQ(between(lines, "Form1__hei:", "form1__top:"),
              (std::vector<std::string>{"decline1__v:1,", "panel1__fx:\"\",", "decline2__v:1,"}));

    const Json snapshot = Json::parse(kyCollectActions(*form));
    std::vector<std::string> statements;
    for (std::size_t i = 4; i < snapshot.count(); ++i)
        statements.push_back(snapshot[i].str());
    EXPECT_EQ(statements, (std::vector<std::string>{"this.panel1__fx=\"\";", "this.decline1__v=1;", "this.decline2__v=1;"}));
}

}  // namespace
}  // namespace kivra::pagegen::testing
