#pragma once
// A page of an app without a browser: the app's form made as the server makes it, driven by
// control name as its user would drive the page, with every event taken through the real
// control plug-ins and the real update collector, and the answer the page would receive
// kept for reading. No socket is opened.
//
//     kivra::testing::Page page;             // the app kivra_add_app_test names
//     page.click("Button1");
//     page.expectCaption("Label1", "Hello, world");
//
// A step the page's user could not take (a control the form lacks, one that is disabled or
// hidden, typing into a read-only edit, a click while a message box is open or on the page
// beneath a dialog form) raises kivra::testing::Failure naming the control and why, as does
// an expectation that does not hold. GoogleTest reports the exception as the test's failure;
// a plain main lets it end the program, or catches it to report it.
//
// Installed in the SDK as <kivra/testing.h>; kivra_add_app_test builds a test against it.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hosting/Sdk.h"

#define KIVRA_TESTING_API __attribute__((visibility("default")))

namespace kivra::testing {

// A step the page's user could not take, or an expectation that does not hold.
class KIVRA_TESTING_API Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How the page is opened.
struct Options {
    // The app library; empty: the one kivra_add_app_test names (KIVRA_TEST_APP).
    std::string app;
    // The creation parameters, as the query of the page's address carries them ("id=7&x=1").
    std::string params;
    // A SQLite database file lent to the instance as its connection, as the server lends one
    // from config.json; ":memory:" for an empty database of this page alone; empty for none.
    std::string sqlite;
    // The control plug-ins; empty: the vcls folder of the program folder this SDK lies in.
    std::string vcls;
    // The size of the client's screen the page reports when it starts.
    int screenWidth = 1920;
    int screenHeight = 1080;
};

// A message box the last answers opened, as the page shows it.
struct MessageBox {
    // The message; an input box's prompt, the label of its field.
    std::string text;
    std::string title;
    // The answers its buttons give (ShowMessage: mrOk alone; MessageDlg: mrYes and mrNo, or
    // mrOk and mrCancel; an input box: mrOk and mrCancel); the first is the confirming button's.
    std::vector<int> answers;
    // Posted with the answer; 0 for a box whose answer the server does not hear (ShowMessage).
    int dialog = 0;
    std::int64_t handle = 0;
    // An input box (InputBox, InputQuery) has a field, which starts with value.
    bool input = false;
    std::string value;
};

// Key codes as the key handlers receive them (letters and digits are their upper-case ASCII
// codes, 'A' 65, '0' 48).
inline constexpr std::uint16_t keyEnter = 13;
inline constexpr std::uint16_t keyEscape = 27;

class KIVRA_TESTING_API Page {
public:
    explicit Page(Options options = defaultOptions());
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // The instance's form, to read (or set up) whatever the steps below do not reach.
    TForm& form() const;
    // The page as the server first sent it.
    const std::string& html() const;
    // A component by its name, in any letter case; "Form2.Button1" reaches a component of
    // the form Form2 the instance's form owns. Raises Failure naming it when there is none.
    TComponent& component(std::string_view name) const;
    template <class T>
    T& control(std::string_view name) const
    {
        TComponent& c = component(name);
        if (auto* t = dynamic_cast<T*>(&c))
            return *t;
        throw Failure(std::string(name) + " is not of the class asked for");
    }

    // ---- What the page's user does. Each step posts what the page would post, and keeps
    // the answer the page would receive.
    Page& click(std::string_view name);
    Page& dblClick(std::string_view name);
    // Types text into an edit, a memo (lines separated by "\n"), a spin edit or a date
    // picker (ISO date), as the page posts it when the value changes.
    Page& type(std::string_view name, std::string_view text);
    // Chooses the item shown as text in a list box, combo box or radio group, or the tab of
    // that caption in a page control; the same by position.
    Page& select(std::string_view name, std::string_view item);
    Page& select(std::string_view name, int index);
    // Ticks or unticks a check box; a radio button is chosen by click.
    Page& check(std::string_view name, bool checked = true);
    // Selects the node of a tree view reached by the texts in path ("Europe/Italy/Rome"),
    // first expanding the nodes above it that are closed, as the user would.
    Page& selectNode(std::string_view name, std::string_view path);
    // Expands or collapses that node, as its arrow does.
    Page& expandNode(std::string_view name, std::string_view path, bool expanded = true);
    // Ticks or unticks the line shown as item of a check list box; the same by position.
    Page& checkItem(std::string_view name, std::string_view item, bool checked = true);
    Page& checkItem(std::string_view name, int index, bool checked = true);
    // Chooses the cell of a string grid at col, row; double-clicks it.
    Page& selectCell(std::string_view name, int col, int row);
    Page& dblClickCell(std::string_view name, int col, int row);
    // Chooses the main menu's item reached by the captions in path ("File/Open").
    Page& menu(std::string_view name, std::string_view path);
    // One tick of a timer as the page's interval posts it; the timer must be running.
    Page& tick(std::string_view name);
    // A file the user picked after the app opened a file chooser (a TOpenDialog's Execute,
    // or the page's own file input), as the page uploads it: for an open dialog, refused
    // when it is larger than the dialog's limit, else sent and its name given to the dialog.
    Page& upload(std::string_view fileName, std::string_view content);
    // The page's window resized to width x height.
    Page& resize(int width, int height);
    // A key pressed and let go in a control that has the focus, with ssShift, ssAlt and ssCtrl
    // held as shift says. An edit or a memo posts OnKeyDown, OnKeyPress (letters, digits,
    // space and Enter) and OnKeyUp as the page posts them, each only when assigned. Enter
    // (outside a memo and a list) clicks the Default button of the nearest form around the
    // control that has one, and Esc its Cancel button, after the control lost the focus (its
    // OnExit); Esc in a dialog form with no Cancel button closes the dialog with mrCancel.
    // Enter on a button clicks it.
    Page& press(std::string_view name, std::uint16_t key, TShiftState shift = 0);

    // Answers the oldest open message box with one of its answers (mrOk, mrYes, mrNo,
    // mrCancel); raises when none is open or it offers no such answer.
    Page& answer(int modalResult);
    // Answers the oldest open input box (InputBox, InputQuery) with OK and text in its
    // field; answer(mrOk) leaves the field as it was shown, answer(mrCancel) cancels.
    Page& answerInput(std::string_view text);
    // The message boxes opened and not answered yet, the oldest first.
    const std::vector<MessageBox>& messageBoxes() const;

    // The dialog forms shown with ShowModal and not closed, the first shown first. While one
    // is shown, a name is looked up in the dialog shown last before the page's form, and a
    // step on any control outside that dialog fails: the dialog covers the page (its timers
    // still tick). A click on a button with a ModalResult closes the dialog, as does a
    // handler that sets the dialog's ModalResult; its OnClose runs with the result.
    std::vector<TForm*> dialogs() const;
    // The dialog shown last; raises Failure when none is shown.
    TForm& dialog() const;
    // Closes the dialog shown last with modalResult: mrCancel as its close box and Esc post
    // it; another result as a handler of the dialog sets its ModalResult, closed by the server
    // as after that handler's event.
    Page& closeDialog(int modalResult = mrCancel);

    // Posts a message as the page posts it, "{i}" standing for the instance's handle, and
    // keeps its answer: the way to reach what the steps above do not.
    const std::string& post(std::string_view message);

    // ---- What the page received from the last step.
    // The answer as sent ({"m":"update","o":script} after most events).
    const std::string& answer() const;
    // The script of the last update answer; empty when it was none.
    std::string script() const;
    // The value the last answer set for a data item of a control (its caption item "cap" is
    // this.label1__cap in the page): a string as the page takes it, other values as written;
    // nothing when the answer did not set it.
    std::optional<std::string> sent(std::string_view name, std::string_view item) const;

    // ---- Expectations: each raises Failure naming the control, the expected and the found.
    // The control's Caption (a form's caption, a label's or a button's text).
    Page& expectCaption(std::string_view name, std::string_view expected);
    // The text of an edit or a memo, or the Caption of another control.
    Page& expectText(std::string_view name, std::string_view expected);
    // That the last answer set the control's data item to expected.
    Page& expectSent(std::string_view name, std::string_view item, std::string_view expected);
    // That the oldest open message box says text.
    Page& expectMessage(std::string_view text);
    // That the dialog shown last is the form named name; that no dialog is shown.
    Page& expectDialog(std::string_view name);
    Page& expectNoDialog();

    static Options defaultOptions()
    {
        Options options;
#ifdef KIVRA_TEST_APP
        options.app = KIVRA_TEST_APP;
#endif
        return options;
    }

private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace kivra::testing
