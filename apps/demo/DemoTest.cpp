// The demo driven as its page's user drives it, through the test kit: no server, no browser.
#include <kivra/testing.h>

#include <gtest/gtest.h>

#include <memory>

using kivra::testing::Page;

namespace {

// The demo with an empty SQLite database of its own, which it fills with its item.
kivra::testing::Options withDatabase()
{
    // Start from the kit's defaults so only the database differs: an in-memory SQLite database,
    // empty at first, so the demo finds no items table and creates it with its one item.
    kivra::testing::Options options = Page::defaultOptions();
    options.sqlite = ":memory:";
    return options;
}

}  // namespace

TEST(Demo, CountsItsClicksAndEchoesTheEdit)
{
    Page page;
    page.click("Button1").click("Button1");
    // expectSent also checks the caption the page was sent under the "cap" key, not only the
    // control's caption on the server.
    page.expectCaption("Label1", "Clicked 2").expectSent("Label1", "cap", "Clicked 2");
    // The text mixes non-ASCII letters, double quotes and a percent sign, so it must reach the
    // page unchanged.
    page.type("Edit1", "Grüße \"quoted\" 100%").click("Button2");
    page.expectCaption("Label1", "Grüße \"quoted\" 100%").expectSent("Label1", "cap", "Grüße \"quoted\" 100%");
}

TEST(Demo, ReportsTheScreenAndTicks)
{
    Page page;
    // Before any resize the kit's page reports a width of 1920, which reaches Label3 as the X of
    // OnMouseUp.
    page.expectCaption("Label3", "Screen width: 1920");
    page.resize(800, 600).expectCaption("Label3", "Screen width: 800");
    // Each tick fires Timer1's OnTimer once, so two ticks give "Ticks: 2" with no waiting.
    page.tick("Timer1").tick("Timer1");
    page.expectCaption("Label2", "Ticks: 2").expectSent("Label2", "cap", "Ticks: 2");
}

TEST(Demo, ReadsItsItemFromTheDatabase)
{
    // A Page without options has no database, so itemName stops at its connected() check.
    Page().expectCaption("Label4", "Database: no database");
    Page page(withDatabase());
    page.expectCaption("Label4", "Database: Hello from the database");
    // Cell (1, 1) is the name column of the first row under the header.
    EXPECT_EQ(page.control<TStringGrid>("ItemsGrid").Cell(1, 1), "Hello from the database");
}

TEST(Demo, NamesTheUploadedFile)
{
    Page page;
    page.click("Button3");
    // The click only asks the browser for its file chooser, so the script sent back must call
    // kyInputClick.
    EXPECT_NE(page.script().find("kyInputClick"), std::string::npos) << page.script();
    page.upload("report.txt", "the report");
    page.expectCaption("Label1", "report.txt");
}

TEST(Demo, TheSecondTabsControlsAnswerOnceItIsShown)
{
    Page page;
    // Hidden on the first tab: the page's user cannot reach the list.
    try {
        // ListBox1 sits on the second tab, which is hidden, so the kit throws a Failure that names
        // it.
        page.select("ListBox1", "Rome");
        FAIL() << "a list on a hidden tab took a choice";
    } catch (const kivra::testing::Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("ListBox1"), std::string::npos) << failure.what();
    }
    page.select("PageControl1", "More controls");
    page.select("ListBox1", "Rome").expectCaption("LabelMore", "City: Rome");
    // Row 3 is Lima; OnSelectCell sets the list's ItemIndex to row - 1, which gives 2.
    page.selectCell("StringGrid1", 0, 3).expectCaption("LabelMore", "Row 3: Lima");
    EXPECT_EQ(page.control<TListBox>("ListBox1").ItemIndex, 2);
    page.select("RadioGroup1", "Large").expectCaption("LabelMore", "Size: Large");
    // The picker's OnChange keeps the first 10 characters of the ISO text, the date without its
    // time.
    page.type("DateTimePicker1", "2026-02-03").expectCaption("LabelMore", "Date: 2026-02-03");
    page.type("SpinEdit1", "7");
    EXPECT_EQ(page.control<TProgressBar>("ProgressBar1").Position, 7);
}

TEST(Demo, AsksBeforeClearingTheLog)
{
    Page page;
    page.select("PageControl1", "More controls").select("ListBox1", "Oslo");
    page.click("ButtonAsk").expectMessage("Clear the log?");
    // No opens a second message box, which OK closes; the log still reads "City: Oslo".
    page.answer(mrNo).expectMessage("The log stays.").answer(mrOk);
    page.expectCaption("LabelMore", "City: Oslo");
    page.click("ButtonAsk").answer(mrYes).expectCaption("LabelMore", "");
    // Every box has been answered, so none is left open.
    EXPECT_TRUE(page.messageBoxes().empty());
}

TEST(Demo, PagesOpenSideBySideKeepTheirOwnState)
{
    auto first = std::make_unique<Page>(withDatabase());
    Page second(withDatabase());
    first->click("Button1");
    second.click("Button1").click("Button1");
    first->expectCaption("Label1", "Clicked 1");
    // The first goes before the second: the second keeps its folder and its database.
    first.reset();
    // The second page still uploads into its own folder, and a third page gets its own database
    // with the item.
    second.click("Button3").upload("second.txt", "2").expectCaption("Label1", "second.txt");
    Page third(withDatabase());
    third.expectCaption("Label4", "Database: Hello from the database");
}
