// The test kit as an author uses it: steps that reach the fixture apps' handlers through the
// plug-ins, the answers the page would receive, and the failures a step the page's user
// could not take gives, each naming the control and why.
#include <kivra/testing.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using kivra::testing::Failure;
using kivra::testing::Page;

namespace {

// Options that load the showcase fixture app; every other field keeps its default, so a test that
// needs more, as ThePageAndItsCreationParametersAreTheServers does, copies the result and sets
// further fields on the copy.
kivra::testing::Options showcase()
{
    kivra::testing::Options options;
    options.app = KIVRA_SHOWCASE_APP;
    return options;
}

// Like showcase() but for the tree fixture app, which only TreeNodesByTheirPathAndCheckListItems
// loads.
kivra::testing::Options trees()
{
    kivra::testing::Options options;
    options.app = KIVRA_TREE_APP;
    return options;
}

// The message of the Failure step raises; none when it raises nothing.
std::string failureOf(const std::function<void()>& step)
{
    // Only Failure is caught, so any other exception leaves failureOf and fails the test through
    // GoogleTest. A step that raises nothing yields the "(no failure)" text, which then shows up
    // as a mismatch in the EXPECT_EQ that compares it.
    try {
        step();
    } catch (const Failure& failure) {
        // what() is copied into the returned std::string here, while the caught Failure is still
        // alive.
        return failure.what();
    }
    return "(no failure)";
}

}  // namespace

TEST(TestKit, StepsReachTheHandlersThroughThePlugins)
{
    // One page serves every case, so their order matters: the click on CheckBox1 logs "checked
    // false" only because the case before it ticked the box.
    Page page;
    const struct {
        const char* what;
        std::function<void(Page&)> step;
        const char* log;
    } cases[] = {
        {.what = "a button in a panel", .step = [](Page& p) { p.click("Button2"); }, .log = "flat"},
        {.what = "ticking a check box", .step = [](Page& p) { p.check("CheckBox1"); }, .log = "checked true"},
        {.what = "a click on a ticked check box",
         .step = [](Page& p) { p.click("CheckBox1"); },
         .log = "checked false"},
        {.what = "a combo box's item", .step = [](Page& p) { p.select("ComboBox1", "Two"); }, .log = "chose 1 Two"},
        {.what = "a memo's lines",
         .step = [](Page& p) { p.type("Memo1", "one\ntwo ünï"); },
         .log = "memo one\ntwo ünï"},
        {.what = "a menu item", .step = [](Page& p) { p.menu("MainMenu1", "File/Open"); }, .log = "open"},
        {.what = "a button of an embedded form", .step = [](Page& p) { p.click("Form2.Button1"); }, .log = "inner"},
    };
    for (const auto& c : cases) {
        // Names the case in every failure the step or the two checks report, since all cases share
        // one loop body.
        SCOPED_TRACE(c.what);
        c.step(page);
        // Each case is checked twice: the caption as the form holds it, and the "cap" item of the
        // last answer the page received. A handler that changed the form but whose change never
        // reached the page would pass the first check and fail the second.
        page.expectCaption("LabelLog", c.log).expectSent("LabelLog", "cap", c.log);
    }
}

TEST(TestKit, TimersTickOnlyWhileTheyRunInThePage)
{
    Page page;
    // Two ticks while Timer1 runs bring the count to 2.
    page.tick("Timer1").tick("Timer1").expectCaption("LabelTicks", "2");
    // ButtonTimer stops the timer here; its second click further down starts it again.
    page.click("ButtonTimer");
    // The refused tick adds nothing: after the restart one more tick brings the count to 3, not 4.
    EXPECT_EQ(failureOf([&] { page.tick("Timer1"); }), "cannot tick Timer1: timer stopped");
    page.click("ButtonTimer").tick("Timer1").expectCaption("LabelTicks", "3");
}

TEST(TestKit, ListsGridsRadiosAndMessageBoxesOfTheShowcase)
{
    Page page(showcase());
    // A list item chosen by index: index 1 is the second item, logged with its text "Beta".
    page.select("ListBox1", 1).expectCaption("LabelLog", "list 1 Beta");
    page.dblClick("ListBox1").expectCaption("LabelLog", "list double");
    page.click("RadioButton2").expectCaption("LabelLog", "radio Right");
    EXPECT_TRUE(page.control<TRadioButton>("RadioButton2").Checked);
    EXPECT_FALSE(page.control<TRadioButton>("RadioButton1").Checked);
    page.selectCell("StringGrid1", 1, 2).expectCaption("LabelLog", "cell 1 2");
    page.dblClick("LabelDouble").expectCaption("LabelLog", "label double");
    // SpinEdit1 lies on the tab sheet the user reaches by choosing "Second", so the page control
    // is switched first. Without it, typing fails with the "inside tab sheet not shown" message
    // that the refusal test checks.
    page.select("PageControl1", "Second").type("SpinEdit1", "9").expectCaption("LabelLog", "spin 9");
    // The spin value 9 shows in the progress bar as 90 once the handler has run.
    EXPECT_EQ(page.control<TProgressBar>("ProgressBar1").Position, 90);

    // The expected text keeps the markup and quotes exactly as the handler gave them.
    page.click("ButtonMessage").expectMessage("Saved <b>\"all\"</b>");
    EXPECT_EQ(page.messageBoxes().front().title, "Showcase");
    // Answering with a button the box does not offer fails and leaves the box open, which is why
    // the next line can still answer it with mrOk.
    EXPECT_EQ(failureOf([&] { page.answer(mrYes); }),
              "the message box \"Saved <b>\"all\"</b>\" offers OK (mrOk), not Yes (mrYes)");
    // After mrOk closes the first box, ButtonAsk opens one that does offer Yes and No, and each of
    // them reaches the handler's log.
    page.answer(mrOk).click("ButtonAsk").answer(mrYes).expectCaption("LabelLog", "answer yes");
    page.click("ButtonAsk").answer(mrNo).expectCaption("LabelLog", "answer no");
}

TEST(TestKit, AStepTheUserCouldNotTakeFailsNamingTheControl)
{
    Page page;
    page.click("ButtonToggle");  // disables Button1, hides Label1
    // A second page, so that making Edit1 read-only affects only the cases that step on other.
    Page other(showcase());
    // The test changes the control directly, before any step, to make a state the form does not
    // reach by itself.
    other.control<TEdit>("Edit1").ReadOnly = true;
    const struct {
        std::function<void()> step;
        std::string message;
    } cases[] = {
        {.step = [&] { page.click("Buton1"); },
         .message = "Form1 has no control named \"Buton1\" (it has MainMenu1, File1, Open1, Help1, "},
        {.step = [&] { page.click("Button1"); }, .message = "cannot click Button1: disabled"},
        {.step = [&] { page.dblClick("Label1"); }, .message = "cannot double-click Label1: hidden"},
        {.step = [&] { page.type("Button2", "x"); },
         .message = "cannot type into Button2: it is no edit, memo, spin edit or date picker"},
        {.step = [&] { page.select("ComboBox1", "Three"); },
         .message = "ComboBox1 has no item \"Three\" (it has \"One\", \"Two\")"},
        {.step = [&] { page.menu("MainMenu1", "File/Close"); },
         .message = "MainMenu1 has no item \"File/Close\" (no \"Close\")"},
        {.step = [&] { page.answer(mrOk); }, .message = "no message box is open to answer with OK (mrOk)"},
        {.step = [&] { page.expectCaption("Label1", "Another"); },
         .message = "Label1: Caption is \"A label\", expected \"Another\""},
        {.step = [&] { page.expectSent("LabelLog", "cap", "x"); },
         .message = "LabelLog: the last answer did not set its item \"cap\", expected \"x\""},
        {.step = [&] { other.type("Edit1", "x"); }, .message = "cannot type into Edit1: it is read-only"},
        {.step = [&] { other.type("SpinEdit1", "1"); },
         .message = "cannot type into SpinEdit1: inside tab sheet not shown tabsheet2"},
        {.step = [&] { other.selectCell("StringGrid1", 3, 1); },
         .message = "StringGrid1 has no cell 3,1 (it has 3 columns, 4 rows)"},
        {.step = [&] { other.selectCell("StringGrid1", 1, 0); },
         .message = "StringGrid1: row 0 is its header, which the page shows as no cell"},
        {.step = [&] { other.click("ButtonAsk").click("ButtonChange"); },
         .message = "cannot click ButtonChange: the message box \"Proceed?\" is open over the page; answer it first"},
    };
    for (const auto& c : cases) {
        const std::string message = failureOf(c.step);
        // Only the first c.message.size() characters are compared, so each case fixes the start of
        // its message. The full message is streamed on a mismatch, and a step that raised nothing
        // shows up as "(no failure)".
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    }
}

TEST(TestKit, ThePageAndItsCreationParametersAreTheServers)
{
    kivra::testing::Options options = showcase();
    // The creation parameters as the page would pass them; the hint property read below must carry
    // them unchanged.
    options.params = "id=7&who=ann";
    Page page(options);
    // The generated HTML carries the form's title.
    EXPECT_NE(page.html().find("<title>Showcase</title>"), std::string::npos);
    EXPECT_EQ(kivra::sdk::hintProperty(page.form(), "params"), "id=7&who=ann");
    // An event the kit has no step for is posted as the page posts it.
    page.post(R"({"m":"event","i":{i},"c":"groupbox1","e":"onclick","v":"0"})");
    // answer() with no argument returns the last answer text. Its first 12 characters,
    // {"m":"update, show the posted event produced an update.
    EXPECT_EQ(page.answer().substr(0, 12), R"({"m":"update)");
}

TEST(TestKit, AHandlerThatCrashesFailsItsStep)
{
#ifdef __SANITIZE_ADDRESS__
    // Under AddressSanitizer the fixture's fault ends the whole test program, so the case cannot
    // run.
    GTEST_SKIP() << "the sanitizers end the program at the fixture's fault before the crash guard meets it";
#endif
    kivra::testing::Options options;
    // The crash fixture, whose Button1 handler faults.
    options.app = KIVRA_CRASH_APP;
    Page page(options);
    // The first click meets the crash itself; its message starts with the 24 characters "the
    // instance is gone aft".
    EXPECT_EQ(failureOf([&] { page.click("Button1"); }).substr(0, 24), "the instance is gone aft");
    // A second step on the same page does not reach the handler again. It fails at once, with a
    // message whose first 29 characters are "the page's instance is gone: ".
    EXPECT_EQ(failureOf([&] { page.click("Button1"); }).substr(0, 29), "the page's instance is gone: ");
}

namespace {

// Options for the keys fixture app, which the key, input box and dialog tests load.
kivra::testing::Options keys()
{
    kivra::testing::Options options;
    options.app = KIVRA_KEYS_APP;
    return options;
}

}  // namespace

// Each case on a page of its own, its log read from the form and from the answer the page
// received last.
TEST(TestKit, KeysReachTheControlAndTheFormsButtonsAsThePagePostsThem)
{
    using kivra::testing::keyEnter;
    using kivra::testing::keyEscape;
    // Each case runs on a fresh page, so the edit's text and log start empty every time. Key codes
    // in the logs follow the character: 'A' presses as 65 with Shift and 97 without, and '7' as
    // 55. Ctrl and the arrow key produce no press line at all.
    const struct {
        const char* what;
        std::function<void(Page&)> step;
        const char* log;
    } cases[] = {
        {.what = "a letter with Shift", .step = [](Page& p) { p.press("Edit1", 'A', ssShift); },
         .log = "down 65 1;press 65;up 65 1"},
        {.what = "a letter", .step = [](Page& p) { p.press("Edit1", 'A'); }, .log = "down 65 0;press 97;up 65 0"},
        {.what = "a digit", .step = [](Page& p) { p.press("Edit1", '7'); }, .log = "down 55 0;press 55;up 55 0"},
        {.what = "Ctrl types nothing", .step = [](Page& p) { p.press("Edit1", 'C', ssCtrl | ssLeft); },
         .log = "down 67 4;up 67 4"},
        {.what = "an arrow types nothing", .step = [](Page& p) { p.press("Edit1", 37); }, .log = "down 37 0;up 37 0"},
        {.what = "Enter leaves the edit, then clicks the Default button",
         .step = [](Page& p) { p.type("Edit1", "12").press("Edit1", keyEnter); },
         .log = "down 13 0;exit;ok 12"},
        {.what = "Esc leaves the edit, then clicks the Cancel button",
         .step = [](Page& p) { p.press("Edit1", keyEscape); },
         .log = "down 27 0;exit;clear"},
        {.what = "Enter in an edit without key handlers", .step = [](Page& p) { p.press("Edit2", keyEnter); },
         .log = "ok "},
        {.what = "Esc in a memo", .step = [](Page& p) { p.press("Memo1", keyEscape); }, .log = "clear"},
        {.what = "Enter on a button clicks it", .step = [](Page& p) { p.press("ClearButton", keyEnter); },
         .log = "clear"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh page per case, unlike the first test, so no case depends on the one before.
        Page page(keys());
        c.step(page);
        page.expectCaption("LabelLog", c.log).expectSent("LabelLog", "cap", c.log);
    }

    // Enter in a memo is its line break, and a disabled Default button takes no Enter: the
    // page posts nothing.
    Page page(keys());
    // Enter in Memo1 posts nothing, so the log stays empty.
    page.press("Memo1", keyEnter);
    // With OkButton disabled directly, the same Enter in Edit2 that logs "ok " in the cases above
    // posts nothing, and the caption stays empty.
    page.control<TButton>("OkButton").Enabled = false;
    page.press("Edit2", keyEnter).expectCaption("LabelLog", "");
}

TEST(TestKit, InputBoxesAreAnsweredWithTextOrCancelled)
{
    Page shown(keys());
    shown.click("AskButton");
    // ASSERT stops the test here, so the lines below never call front() on an empty list.
    ASSERT_EQ(shown.messageBoxes().size(), 1U);
    const kivra::testing::MessageBox& box = shown.messageBoxes().front();
    EXPECT_TRUE(box.input);
    EXPECT_EQ(box.text, "Your name");
    EXPECT_EQ(box.title, "Who");
    EXPECT_EQ(box.value, "Ann");
    // The offered answers, in this order: OK, then Cancel.
    EXPECT_EQ(box.answers, (std::vector<int> {mrOk, mrCancel}));

    // answer(mrOk) without typing logs the box's preset value "Ann". The second case checks that
    // quotes, markup, a percent sign and non-ASCII text reach the handler unchanged.
    const struct {
        const char* button;
        std::function<void(Page&)> answer;
        const char* log;
    } cases[] = {
        {.button = "AskButton", .answer = [](Page& p) { p.answerInput("Bo"); }, .log = "query Bo"},
        {.button = "AskButton", .answer = [](Page& p) { p.answerInput("Ünï \"q\" <b>%u"); },
         .log = "query Ünï \"q\" <b>%u"},
        {.button = "AskButton", .answer = [](Page& p) { p.answer(mrOk); }, .log = "query Ann"},
        {.button = "AskButton", .answer = [](Page& p) { p.answer(mrCancel); }, .log = "query cancelled"},
        {.button = "BoxButton", .answer = [](Page& p) { p.answerInput("3"); }, .log = "box 3"},
        {.button = "BoxButton", .answer = [](Page& p) { p.answer(mrCancel); }, .log = "box 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        Page page(keys());
        page.click(c.button);
        c.answer(page);
        // Every answer, typed or cancelled, closes the box.
        EXPECT_TRUE(page.messageBoxes().empty());
        page.expectCaption("LabelLog", c.log).expectSent("LabelLog", "cap", c.log);
    }
}

TEST(TestKit, DialogFormsAreFoundActedOnAndClosedWithTheirResult)
{
    using kivra::testing::keyEnter;
    using kivra::testing::keyEscape;
    // Every way of closing the same dialog with the same result gives the same log. By a click, by
    // the full name Form.Control, or by Enter, mrOk ends in "closed 1 Bo".
    const struct {
        const char* what;
        std::function<void(Page&)> close;
        const char* log;
    } cases[] = {
        {.what = "a button with mrOk", .close = [](Page& p) { p.click("SaveButton"); }, .log = "closed 1 Bo"},
        {.what = "by its full name", .close = [](Page& p) { p.click("Dialog1.SaveButton"); }, .log = "closed 1 Bo"},
        {.what = "Enter: the dialog's Default button", .close = [](Page& p) { p.press("NameEdit", keyEnter); },
         .log = "closed 1 Bo"},
        {.what = "Esc: the dialog's Cancel button", .close = [](Page& p) { p.press("NameEdit", keyEscape); },
         .log = "closed 2 Bo"},
        {.what = "a button with mrCancel", .close = [](Page& p) { p.click("DropButton"); }, .log = "closed 2 Bo"},
        {.what = "the close box", .close = [](Page& p) { p.closeDialog(); }, .log = "closed 2 Bo"},
        {.what = "a handler that sets ModalResult", .close = [](Page& p) { p.click("CheckButton"); },
         .log = "closed 6 Bo"},
        {.what = "ModalResult set by the test", .close = [](Page& p) { p.closeDialog(mrYes); }, .log = "closed 6 Bo"},
        {.what = "a key handler that sets ModalResult", .close = [](Page& p) { p.press("NameEdit", 'Q', ssCtrl); },
         .log = "closed 3 Bo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Page page(keys());
        // EditButton shows Dialog1, and steps then reach its controls by their short names, as
        // NameEdit here.
        page.click("EditButton").expectDialog("Dialog1").type("NameEdit", "Bo");
        // While it is shown, Dialog1 is the only dialog listed, and dialog() returns that same
        // form.
        EXPECT_EQ(page.dialogs(), std::vector<TForm*> {&page.dialog()});
        c.close(page);
        page.expectNoDialog().expectCaption("LabelLog", c.log).expectSent("LabelLog", "cap", c.log);
        // After closing, the list of dialogs is empty again.
        EXPECT_TRUE(page.dialogs().empty());
    }

    // A handler that leaves ModalResult unset keeps the dialog; the page's timers tick under it.
    Page page(keys());
    // Unlike the loop above, nothing is typed into NameEdit before CheckButton, and the dialog
    // stays shown.
    page.click("EditButton").click("CheckButton").expectDialog("Dialog1");
    // A tick is not refused under the dialog, whereas a click on the main form's OkButton is, as
    // the next test shows.
    page.tick("Timer1").expectCaption("LabelLog", "tick");
    // Shown again, it is a dialog of its own.
    page.closeDialog().click("EditButton").expectDialog("Dialog1").expectText("NameEdit", "");
}

TEST(TestKit, KeyInputAndDialogStepsTheUserCouldNotTakeFailNamingWhy)
{
    // Four pages, each set up before the cases: one with Edit2 disabled, one with an input box
    // open, one with Dialog1 shown, and one with a plain message box open.
    Page page(keys());
    page.control<TEdit>("Edit2").Enabled = false;
    Page asking(keys());
    asking.click("AskButton");
    Page editing(keys());
    editing.click("EditButton");
    Page other(showcase());
    other.click("ButtonMessage");
    const struct {
        std::function<void()> step;
        std::string message;
    } cases[] = {
        {.step = [&] { page.press("Nope", kivra::testing::keyEnter); },
         .message = "KeysForm has no control named \"Nope\""},
        {.step = [&] { page.press("LabelLog", 'A'); }, .message = "cannot press a key in LabelLog: it takes no focus"},
        {.step = [&] { page.press("Edit2", 'A'); }, .message = "cannot press a key in Edit2: disabled"},
        {.step = [&] { page.answerInput("x"); }, .message = "no input box is open to answer with \"x\""},
        {.step = [&] { page.dialog(); }, .message = "no dialog is shown over KeysForm"},
        {.step = [&] { page.closeDialog(); }, .message = "no dialog is shown over KeysForm"},
        {.step = [&] { page.expectDialog("Dialog1"); }, .message = "no dialog is shown, expected Dialog1"},
        {.step = [&] { asking.press("Edit1", 'A'); },
         .message = "cannot press a key in Edit1: the message box \"Your name\" is open over the page; answer it first"},
        {.step = [&] { editing.click("OkButton"); },
         .message = "cannot click OkButton: the dialog Dialog1 is shown over it; close the dialog first"},
        {.step = [&] { editing.press("Edit1", 'A'); },
         .message = "cannot press a key in Edit1: the dialog Dialog1 is shown over it; close the dialog first"},
        {.step = [&] { editing.expectNoDialog(); }, .message = "the dialog Dialog1 is shown, expected none"},
        {.step = [&] { editing.expectDialog("Dialog2"); }, .message = "the dialog shown is Dialog1, expected Dialog2"},
        {.step = [&] { other.answerInput("x"); },
         .message = "the message box \"Saved <b>\"all\"</b>\" has no field to type \"x\" into"},
    };
    for (const auto& c : cases) {
        const std::string message = failureOf(c.step);
        // As in the earlier refusal test, only the start of each message is compared, and the full
        // text is reported on a mismatch.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    }
}

TEST(TestKit, TreeNodesByTheirPathAndCheckListItems)
{
    Page page(trees());
    // The closed nodes above are opened first, as the user opens them.
    page.selectNode("TreeView1", "Europe/Norway/Oslo").expectCaption("LabelLog", "tree Europe/Norway/Oslo");
    // Walking the path opened Norway, the selected node's parent.
    EXPECT_TRUE(page.control<TTreeView>("TreeView1").Selected()->Parent()->Expanded);
    // Expanding a node by its path runs the expanding handler, which logs before the children
    // show.
    page.expandNode("TreeView1", "Asia").expectCaption("LabelLog", "expanding Asia");
    // With false the node is closed, and the log then reads "tree Europe".
    page.expandNode("TreeView1", "Europe", false).expectCaption("LabelLog", "tree Europe");
    // An item found by its text and unticked is logged by its index: Eggs is item 1.
    page.checkItem("CheckListBox1", "Eggs", false).expectCaption("LabelLog", "check 1 off");
    // An item given by index is ticked, and the list's ItemIndex moves to it, as checked below.
    page.checkItem("CheckListBox1", 2).expectCaption("LabelLog", "check 2 on");
    EXPECT_EQ(page.control<TCheckListBox>("CheckListBox1").ItemIndex, 2);

    // The refusals run on the same page after the steps above, so Europe is closed again here. The
    // walk reopens it, as the Spain message listing Norway and Italy shows.
    const struct {
        const char* what;
        std::function<void(Page&)> step;
        const char* failure;
    } refused[] = {
        {.what = "a node that is not there",
         .step = [](Page& p) { p.selectNode("TreeView1", "Europe/Spain"); },
         .failure = R"(TreeView1 has no node "Europe/Spain" (under "Europe" it has "Norway", "Italy"))"},
        {.what = "a top node that is not there",
         .step = [](Page& p) { p.selectNode("TreeView1", "Africa"); },
         .failure = R"(TreeView1 has no node "Africa" (at the top it has "Europe", "Asia", "Locked"))"},
        {.what = "a node the app keeps closed",
         .step = [](Page& p) { p.selectNode("TreeView1", "Locked/Secret"); },
         .failure = R"(cannot reach "Locked/Secret" in TreeView1: the app kept "Locked" closed)"},
        {.what = "expanding a leaf",
         .step = [](Page& p) { p.expandNode("TreeView1", "Europe/Norway/Bergen"); },
         .failure = R"(cannot expand "Europe/Norway/Bergen" in TreeView1: it has no children)"},
        {.what = "a node of a check list",
         .step = [](Page& p) { p.selectNode("CheckListBox1", "Milk"); },
         .failure = "cannot select a node in CheckListBox1: it is no tree view"},
        {.what = "an item that is not enabled",
         .step = [](Page& p) { p.checkItem("CheckListBox1", "Butter"); },
         .failure = R"(cannot check "Butter" in CheckListBox1: the item is not enabled)"},
        {.what = "an item that is not there",
         .step = [](Page& p) { p.checkItem("CheckListBox1", "Tea"); },
         .failure = R"(CheckListBox1 has no item "Tea" (it has "Milk", "Eggs", "Bread", "Butter"))"},
        {.what = "an item past the end",
         .step = [](Page& p) { p.checkItem("CheckListBox1", 4); },
         .failure = "cannot check item 4 of CheckListBox1: it has 4"},
        {.what = "an item of a tree",
         .step = [](Page& p) { p.checkItem("TreeView1", 0); },
         .failure = "cannot check an item of TreeView1: it is no check list box"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(failureOf([&] { c.step(page); }), c.failure) << c.what;
}
