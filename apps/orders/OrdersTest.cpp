// The orders example driven through the test kit: the edit dialog closed by its buttons and by
// Enter and Esc, and the input box that adds a row.
#include <kivra/testing.h>

#include <gtest/gtest.h>

#include <functional>

using kivra::testing::keyEnter;
using kivra::testing::keyEscape;
using kivra::testing::Page;

TEST(Orders, TheEditDialogSavesWithOkOrEnterAndCancelsWithCancelOrEsc)
{
    // Each case closes the same dialog its own way; status is the expected status line and item
    // the expected name in row 1: Bananas when the edit is saved, Apples when it is cancelled.
    const struct {
        const char* what;
        std::function<void(Page&)> close;
        const char* status;
        const char* item;
    } cases[] = {
        {.what = "OK", .close = [](Page& p) { p.click("OkButton"); }, .status = "Saved row 1", .item = "Bananas"},
        {.what = "Enter: the Default button", .close = [](Page& p) { p.press("CountEdit", keyEnter); },
         .status = "Saved row 1", .item = "Bananas"},
        {.what = "Cancel", .close = [](Page& p) { p.click("CancelButton"); }, .status = "Edit cancelled",
         .item = "Apples"},
        {.what = "Esc: the dialog's close box", .close = [](Page& p) { p.press("ItemEdit", keyEscape); },
         .status = "Edit cancelled", .item = "Apples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Page for each case, so each one starts from the two rows the form fills in.
        Page page;
        page.click("EditButton").expectDialog("EditForm").expectText("ItemEdit", "Apples");
        page.type("ItemEdit", "Bananas").type("CountEdit", "7");
        c.close(page);
        // The dialog must be closed, and the status must be both on the label and sent to the
        // page.
        page.expectNoDialog().expectCaption("Status", c.status).expectSent("Status", "cap", c.status);
        EXPECT_EQ(page.control<TStringGrid>("Grid").Cell(0, 1), c.item);
    }
}

TEST(Orders, TheInputBoxAddsARowUnlessCancelled)
{
    Page page;
    // The input box shows its prompt "Item"; answering "Figs" appends it as row 3, after the
    // header and the two starting rows.
    page.click("AddButton").expectMessage("Item").answerInput("Figs");
    page.expectCaption("Status", "Added Figs");
    EXPECT_EQ(page.control<TStringGrid>("Grid").Cell(0, 3), "Figs");
    // Cancel leaves the status unchanged and adds no row, so there are 4 rows: the header plus
    // three items.
    page.click("AddButton").answer(mrCancel).expectCaption("Status", "Added Figs");
    EXPECT_EQ(page.control<TStringGrid>("Grid").RowCount, 4);
}
