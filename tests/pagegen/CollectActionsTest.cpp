/*
 * Checks that kyCollectActions turns a form and its components into a JSON list of script
 * statements, and that kyDiffActions and kyDiffSnapshots send only what a page needs. statements()
 * parses that list so cases can check single statements by position. A form gives its top, width,
 * height and title, and then the statements of its components, nested forms included. Clearing
 * ParentCustomHint marks a component for one forced refresh, and collecting sets it back. A seeded
 * random test holds kyDiffSnapshots to the plain line-by-line reference below, over snapshots
 * built from shared runs of lines.
 */
#include "pagegen/CollectActions.h"

#include <algorithm>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "PageFixtures.h"
#include "pagegen/Json.h"
#include "pagegen/ScriptString.h"

namespace kivra::pagegen::testing {
namespace {

// Splits a collected snapshot into its statements in order, so a test can check one of them by
// index.
std::vector<std::string> statements(const std::string& snapshot)
{
    const Json list = Json::parse(snapshot);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < list.count(); ++i)
        out.push_back(list[i].str());
    return out;
}

// With top 10, width 300, height 200 and caption Main, the first four statements are top, width,
// height and title; the expected list below has no statement for the left of 0.
std::unique_ptr<TForm1> newForm()
{
    auto form = std::make_unique<TForm1>(nullptr);
    form->SetName("Form1");
    form->SetBounds(0, 10, 300, 200);
    form->Caption = "Main";
    return form;
}

TEST(CollectActions, FormGivesPositionSizeAndTitleThenItsComponents)
{
    auto form = newForm();
    make<TButton>(form.get(), "Button1", form.get())->Caption = "OK";
    make<TNoPlugin>(form.get(), "NoPlugin1", form.get());
    auto* sub = make<TForm2>(form.get(), "Form2");
    sub->SetBounds(0, 5, 40, 30);
    sub->Caption = "Sub";

    // Button1's caption comes out as button1__fx. NoPlugin1 adds no statement. Form2 gives its
    // caption first and then its own top, width, height and title.
    EXPECT_EQ(statements(kyCollectActions(*form)),
              (std::vector<std::string>{"this.Form1__top=\"10px\";", "this.Form1__wid=\"300px\";", "this.Form1__hei=\"200px\";",
                                        "document.title =\"Main\";", "this.button1__fx=\"OK\";", "this.form2__fx=\"Sub\";",
                                        "this.Form2__top=\"5px\";", "this.Form2__wid=\"40px\";", "this.Form2__hei=\"30px\";",
                                        "document.title =\"Sub\";"}));
}

TEST(CollectActions, CaptionIsEscapedForTheScriptString)
{
    struct Case {
        const char* caption;
        const char* statement;
    };
    const Case cases[] = {
        {R"(Say "hi")", R"(document.title ="Say \"hi\"";)"},
        {R"(C:\temp)", R"(document.title ="C:\\temp";)"},
        {"a</script>b", R"(document.title ="a\x3C/script\x3Eb";)"},
        {"line\nbreak", R"(document.title ="line\nbreak";)"},
        {"\xE2\x80\xA8", R"(document.title ="\u2028";)"},
        {"Grüße", "document.title =\"Grüße\";"},
    };
    for (const Case& c : cases) {
        auto form = newForm();
        form->Caption = c.caption;
        EXPECT_EQ(statements(kyCollectActions(*form)).at(3), c.statement) << c.caption;
    }
}

TEST(CollectActions, MarksForceRefreshOnceAndAreConsumed)
{
    auto form = newForm();
    auto* button = make<TButton>(form.get(), "Button1", form.get());
    const std::string before = kyCollectActions(*form);
    // Two collections of a form that has not changed differ nowhere, so the diff is empty.
    EXPECT_EQ(kyDiffActions(before, kyCollectActions(*form)), "");

    // The mark makes the button's statement start with a blank, so its text differs from the
    // earlier one and the diff sends it.
    button->ParentCustomHint = false;
    const std::string marked = kyCollectActions(*form);
    EXPECT_EQ(statements(marked).at(4), " this.button1__fx=\"\";");
    EXPECT_TRUE(button->ParentCustomHint);
    EXPECT_EQ(kyDiffActions(before, marked), " this.button1__fx=\"\";");

    // A marked form collects to an empty list. Diffing against it sends nothing, because the
    // shared length is zero.
    form->ParentCustomHint = false;
    EXPECT_EQ(kyCollectActions(*form), "[]");
    EXPECT_TRUE(form->ParentCustomHint);
    EXPECT_EQ(kyDiffActions(before, "[]"), "");
}

TEST(CollectActions, DiffSendsChangedAndRealStatementsWithinTheCommonLength)
{
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        const char* sent;
    };
    const Case cases[] = {
        {"moved form", R"(["this.F__top=\"10px\";","b;"])", R"(["this.F__top=\"20px\";","b;"])", "this.F__top=\"20px\";"},
        {"unchanged", R"(["a;","b;"])", R"(["a;","b;"])", ""},
        {"real statement", R"(["/*real*/ a;","b;"])", R"(["/*real*/ a;","c;"])", "/*real*/ a;c;"},
        {"real needs its blank", R"(["/*real*/a;"])", R"(["/*real*/a;"])", ""},
        {"grown snapshot", R"(["a;"])", R"(["x;","new;"])", "x;"},
        {"shrunk snapshot", R"(["a;","b;","c;"])", R"(["a;","y;"])", "y;"},
        {"not a snapshot", "oops", R"(["a;"])", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kyDiffActions(c.before, c.after), c.sent) << c.what;
}

// The diff of two snapshots as the page would read them: the lines as received, compared at
// each position both have; a received line that starts with "/*real*/ " is sent anyway.
std::string lineByLineDiff(const Snapshot& before, const Snapshot& after)
{
    std::string changed;
    // Compares positions only up to the shorter snapshot, so lines added or dropped at the end are
    // never sent.
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        const std::string now = after.line(i);
        if (now.starts_with("/*real*/ ") || now != before.line(i))
            changed += now;
    }
    return changed;
}

TEST(CollectActions, DiffOfSharedRunsReadsAsTheLineByLineDiff)
{
    // Runs the two snapshots share, replace, insert, drop or mark differently, with lines
    // that repeat across runs, real statements and lines that read as another's marked form.
    const std::vector<std::vector<std::string>> texts = {
        {"a;"}, {"a;", "b;"}, {" a;"}, {"/*real*/ r;"}, {"b;", "/*real*/ r;", "c;"}, {"/*real*/r;"},
        {"c;", "a;", "b;", "d;"}, {" b;", "a;"}, {"x;"}, {"d;", "d;"},
    };
    std::vector<SharedLines> pool;
    for (const auto& lines : texts)
        pool.emplace_back(lines);
    // The fixed seed 20 makes every one of the 3000 rounds repeatable.
    std::mt19937 random(20);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 3000; ++round) {
        // pick(8) gives 0 to 7 runs. Each run is marked with chance one in four.
        std::vector<std::pair<std::size_t, bool>> runs(pick(8));
        for (auto& run : runs)
            run = {pick(pool.size()), pick(4) == 0};
        Snapshot before;
        for (const auto& [at, marked] : runs)
            before.add(pool[at], marked);
        // Makes up to three edits: swap a run's lines, toggle its mark, insert an unmarked run, or
        // erase one. The loop stops early once no runs are left.
        for (int change = pick(4); change > 0 && !runs.empty(); --change) {
            const std::size_t at = pick(runs.size());
            switch (pick(4)) {
            case 0: runs[at].first = pick(pool.size()); break;
            case 1: runs[at].second = !runs[at].second; break;
            case 2: runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(at), {pick(pool.size()), false}); break;
            default: runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(at)); break;
            }
        }
        Snapshot after;
        for (const auto& [at, marked] : runs)
            after.add(pool[at], marked);
        // ASSERT stops at the first round that disagrees and prints both snapshots.
        ASSERT_EQ(kyDiffSnapshots(before, after), lineByLineDiff(before, after))
            << "round " << round << ": " << before.json() << " -> " << after.json();
    }
}

TEST(CollectActions, PluginErrorsReachTheCaller)
{
    auto form = newForm();
    // Collecting with this hint on the button is expected to throw, and the error must come out of
    // kyCollectActions.
    make<TButton>(form.get(), "Button1", form.get())->Hint = R"({"throw":"action"})";
    EXPECT_THROW(kyCollectActions(*form), std::runtime_error);
}

}  // namespace
}  // namespace kivra::pagegen::testing
