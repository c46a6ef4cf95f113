// Events the page does not offer run nothing. For every standard control class and every kind
// of event its page posts, the control hidden or disabled, or inside a hidden or disabled
// parent, gets the event refused: its handler does not run and the answer leaves the page as
// it is; the same event for the control shown and enabled runs its handler. The app is
// tests/fixtures/GuardedApp.cpp, on the standard plug-ins.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "hosting/Controls.h"
#include "hosting/Inputs.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/Naming.h"
#include "processing/EventGuard.h"
#include "LiveInstances.h"

namespace kivra::processing {
namespace {

using kivra::hosting::TComponent;
using kivra::hosting::TControl;
using kivra::hosting::TForm;
using kivra::tests::LogCapture;

// The plain answer every refused event of the first test must give: no update at all.
constexpr const char* kOk = R"({"m":"ok"})";

// Opens instances of the guarded fixture app on the standard plug-ins. The plug-in folder is
// loaded once for the suite and released after its last test.
class EventGuardTest : public LiveInstanceTest {
protected:
    // Requires at least one plug-in to load, so a wrong folder stops the suite at setup rather
    // than at each event.
    static void SetUpTestSuite() { ASSERT_GT(kivra::hosting::loadVclFolder(KIVRA_STANDARD_VCLS), 0); }
    static void TearDownTestSuite() { kivra::hosting::releaseVclDlls(); }

    // Registers the fixture library as apps/guarded.dll in the test folder, under the name the
    // tests pass to open("guarded").
    EventGuardTest() { folder.library("apps/guarded.dll", KIVRA_FIXTURE_GUARDED); }

    // An event as the page posts it, to the form whose handle is given; e and v left out when empty.
    std::string post(TForm& addressed, const std::string& c, const std::string& e = {}, const std::string& v = {})
    {
        // c, e and v go in as raw text with no JSON escaping, so callers must pass values without
        // quotes or backslashes. v is written before e.
        std::string message = R"({"m":"event","i":@,"c":")" + c + '"';
        if (!v.empty())
            message += R"(,"v":")" + v + '"';
        if (!e.empty())
            message += R"(,"e":")" + e + '"';
        return call(withHandle(message + "}", addressed.Handle()));
    }
    static TForm& embedded(TForm& form) { return dynamic_cast<TForm&>(*form.FindComponent("Form2")); }
    template <class T = TControl>
    static T& part(TComponent& owner, const char* name)
    {
        // The dynamic_cast to T& throws std::bad_cast when the named component is of another type.
        return dynamic_cast<T&>(*owner.FindComponent(name));
    }
    // The fixture's handlers append what they did to the Record control's caption, so an empty
    // caption means no handler ran.
    static std::string record(TForm& form) { return captionOf(form, "Record"); }
};

// Whether an answer leaves the page as it is: nothing to do, or an update with no statement.
bool leavesThePage(const std::string& answer)
{
    // A refusal may answer either plain ok or an update whose o script is empty. An answer that
    // parses to no object counts as changing the page.
    if (answer == kOk)
        return true;
    const auto json = kivra::pagegen::Json::parseOrNull(answer);
    return json.isObject() && json["m"].toText() == "update" && json["o"].toText().empty();
}

// The order matches stateNames in the next test, which indexes that array by the enum's value.
enum class State { shown, disabled, hidden, inHiddenParent, inDisabledParent };

TEST_F(EventGuardTest, EveryControlClassAndEventIsRefusedWhenThePageDoesNotOfferIt)
{
    // Each row names one control and an event its page posts, with a value of the kind that event
    // carries and the note its handler writes into Record. The refusals expected for the two
    // parent states show that every control here sits inside Holder, including the embedded form
    // and its Button2.
    const struct {
        const char* name = "";        // the control
        bool inEmbedded = false;      // owned by the embedded form Form2, posted with its handle
        const char* c = "";
        const char* e = "";
        const char* v = "";
        const char* effect = "";      // what its handler notes
    } rows[] = {
        {.name = "Button1", .c = "button1", .e = "onclick", .v = "0", .effect = "button1 click;"},
        {.name = "Button1", .c = "button1", .e = "ondblclick", .v = "0", .effect = "button1 dblclick;"},
        {.name = "FlatButton", .c = "flatbutton", .e = "onclick", .v = "0", .effect = "flatbutton click;"},
        {.name = "Label1", .c = "label1", .e = "onclick", .v = "0", .effect = "label1 click;"},
        {.name = "Label1", .c = "label1", .e = "ondblclick", .v = "0", .effect = "label1 dblclick;"},
        {.name = "Image1", .c = "image1", .e = "onclick", .v = "0", .effect = "image1 click;"},
        {.name = "Panel2", .c = "panel2", .e = "onclick", .v = "0", .effect = "panel2 click;"},
        {.name = "GroupBox1", .c = "groupbox1", .e = "onclick", .v = "0", .effect = "groupbox1 click;"},
        {.name = "CheckBox1", .c = "checkbox1", .e = "onchange", .v = "true", .effect = "checkbox1 change;"},
        {.name = "RadioButton1", .c = "radiobutton1", .e = "onclick", .v = "0", .effect = "radiobutton1 click;"},
        {.name = "Edit1", .c = "edit1", .e = "onchange", .v = "typed", .effect = "edit1 change typed;"},
        {.name = "Edit1", .c = "edit1", .e = "onenter", .v = "0", .effect = "edit1 enter;"},
        {.name = "Edit1", .c = "edit1", .e = "onexit", .v = "0", .effect = "edit1 exit;"},
        {.name = "Edit1", .c = "edit1", .e = "ondblclick", .v = "0", .effect = "edit1 dblclick;"},
        {.name = "Memo1", .c = "memo1", .e = "onchange", .v = "typed", .effect = "memo1 change typed;"},
        {.name = "Memo1", .c = "memo1", .e = "onenter", .v = "0", .effect = "memo1 enter;"},
        {.name = "ComboBox1", .c = "combobox1", .e = "onchange", .v = "1", .effect = "combobox1 change 1;"},
        {.name = "ListBox1", .c = "listbox1", .e = "onchange", .v = "2", .effect = "listbox1 change 2;"},
        {.name = "ListBox1", .c = "listbox1", .e = "ondblclick", .v = "0", .effect = "listbox1 dblclick;"},
        {.name = "RadioGroup1", .c = "radiogroup1", .e = "onchange", .v = "1", .effect = "radiogroup1 change 1;"},
        {.name = "DateTimePicker1", .c = "datetimepicker1", .e = "onchange", .v = "2024-06-02", .effect = "datetimepicker1 change;"},
        {.name = "SpinEdit1", .c = "spinedit1", .e = "onchange", .v = "5", .effect = "spinedit1 change 5;"},
        {.name = "MaskEdit1", .c = "maskedit1", .e = "onchange", .v = "123-4567", .effect = "maskedit1 change 123-4567;"},
        {.name = "MaskEdit1", .c = "maskedit1", .e = "onenter", .v = "0", .effect = "maskedit1 enter;"},
        {.name = "FloatSpinEdit1", .c = "floatspinedit1", .e = "onchange", .v = "2.5", .effect = "floatspinedit1 change 2.50;"},
        {.name = "StringGrid1", .c = "stringgrid1", .e = "onselectcell", .v = "1,2", .effect = "stringgrid1 select 2,2;"},
        {.name = "StringGrid1", .c = "stringgrid1", .e = "ondblclick", .v = "0,0", .effect = "stringgrid1 dblclick;"},
        {.name = "PageControl1", .c = "pagecontrol1", .e = "onchange", .v = "1", .effect = "pagecontrol1 change 1;"},
        {.name = "TabSheet1", .c = "tabsheet1", .e = "onclick", .v = "0", .effect = "tabsheet1 click;"},
        {.name = "Form2", .c = "form2", .e = "onclick", .v = "0", .effect = "form2 click;"},
        {.name = "Button2", .inEmbedded = true, .c = "form2__button2", .e = "onclick", .v = "0", .effect = "button2 click;"},
    };
    const State states[] = {State::shown, State::disabled, State::hidden, State::inHiddenParent, State::inDisabledParent};
    const char* const stateNames[] = {"shown", "disabled", "hidden", "inside a hidden parent", "inside a disabled parent"};
    for (const auto& row : rows) {
        for (const State state : states) {
            // The trace names control, event and state together, so a failure points at one
            // combination.
            SCOPED_TRACE(std::string(row.c) + " " + row.e + " " + stateNames[static_cast<int>(state)]);
            // A fresh instance per row and state, so a control disabled or hidden for one
            // combination stays that way for no other.
            TForm& form = open("guarded");
            // Button2's row is addressed to the embedded form's handle; all other rows go to the
            // page's own form.
            TForm& owner = row.inEmbedded ? embedded(form) : form;
            auto& control = part(owner, row.name);
            // Holder is always taken from the page's own form, Button2's row included, so the
            // parent states act on the page around the embedded form.
            auto& holder = part(form, "Holder");
            switch (state) {
            case State::shown: break;
            case State::disabled: control.Enabled = false; break;
            case State::hidden: control.Visible = false; break;
            case State::inHiddenParent: holder.Visible = false; break;
            case State::inDisabledParent: holder.Enabled = false; break;
            }
            // A refused event must leave this pending script in place.
            form.HelpFile = "queued();";
            const std::string answer = post(owner, row.c, row.e, row.v);
            // Shown: the handler ran, and its note appears both in Record and in the answer sent
            // back.
            if (state == State::shown) {
                EXPECT_EQ(record(form), row.effect);
                EXPECT_NE(answer.find(row.effect), std::string::npos) << answer;
                continue;
            }
            // Refused: the answer is exactly ok, no handler wrote to Record, and the owner's
            // __eventcomponent was never set.
            EXPECT_EQ(answer, kOk);
            EXPECT_EQ(record(form), "");
            // Nothing of the form changed: not its pending script, not its event facts.
            EXPECT_EQ(form.HelpFile, "queued();");
            EXPECT_EQ(kivra::pagegen::kyGetProp(owner, "__eventcomponent"), "");
        }
    }
}

TEST_F(EventGuardTest, MenuItemsTimersPagesAndFormsThePageDoesNotShow)
{
    using kivra::hosting::TMenuItem;
    // change alters the freshly opened form before the event is posted, and embeddedHandle posts
    // to Form2's handle instead of the page's.
    const struct {
        const char* name = "";
        // The main menu row that clears f.Menu shows that a main menu is only offered while it is
        // the form's Menu.
        std::function<void(TForm&)> change = nullptr;  // nullptr: the event runs as sent
        const char* c = "";
        const char* e = "";
        const char* v = "";
        bool embeddedHandle = false;
        // The cases that do run show the untouched state. Approve starts disabled, since enabling
        // it lets popupmenu2 run. The sheet button sits on the tab page at index 1, since showing
        // that page lets it run. Edit1 has a handler for key down but none for key up or key
        // press, and Button1 has none for keys.
        const char* effect = nullptr;  // nullptr: refused
    } cases[] = {
        {.name = "menu item", .change = nullptr, .c = "mainmenu1", .e = "onclick", .v = "0-0", .effect = "open1 click;"},
        {.name = "menu item disabled", .change = [](TForm& f) { part<TMenuItem>(f, "Open1").Enabled = false; },
         .c = "mainmenu1", .e = "onclick", .v = "0-0"},
        {.name = "menu item hidden", .change = [](TForm& f) { part<TMenuItem>(f, "Open1").Visible = false; },
         .c = "mainmenu1", .e = "onclick", .v = "0-0"},
        {.name = "menu item inside a disabled item", .change = [](TForm& f) { part<TMenuItem>(f, "File1").Enabled = false; },
         .c = "mainmenu1", .e = "onclick", .v = "0-0"},
        {.name = "menu item inside a hidden item", .change = [](TForm& f) { part<TMenuItem>(f, "File1").Visible = false; },
         .c = "mainmenu1", .e = "onclick", .v = "0-0"},
        {.name = "main menu that is not the form's Menu", .change = [](TForm& f) { f.Menu = nullptr; },
         .c = "mainmenu1", .e = "onclick", .v = "0-0"},
        {.name = "popup menu item", .change = nullptr, .c = "popupmenu1", .e = "onclick", .v = "2", .effect = "paste1 click;"},
        {.name = "popup menu item disabled", .change = [](TForm& f) { part<TMenuItem>(f, "Paste1").Enabled = false; },
         .c = "popupmenu1", .e = "onclick", .v = "2"},
        {.name = "popup menu item hidden", .change = [](TForm& f) { part<TMenuItem>(f, "Cut1").Visible = false; },
         .c = "popupmenu1", .e = "onclick", .v = "0"},
        {.name = "popup menu separator", .change = nullptr, .c = "popupmenu1", .e = "onclick", .v = "1"},
        {.name = "popup menu item past the end", .change = nullptr, .c = "popupmenu1", .e = "onclick", .v = "4"},
        {.name = "popup menu item that is no number", .change = nullptr, .c = "popupmenu1", .e = "onclick", .v = "x"},
        {.name = "popup menu sub-item, which the page does not show", .change = nullptr, .c = "popupmenu1", .e = "onclick",
         .v = "3-0"},
        // A popup menu opens only over a control that would take an event itself.
        {.name = "popup menu of a disabled control", .change = nullptr, .c = "popupmenu2", .e = "onclick", .v = "0"},
        {.name = "popup menu of a control enabled again", .change = [](TForm& f) { part(f, "Approve").Enabled = true; },
         .c = "popupmenu2", .e = "onclick", .v = "0", .effect = "grant1 click;"},
        {.name = "popup menu of a hidden control", .change = [](TForm& f) { part(f, "Edit1").Visible = false; },
         .c = "popupmenu1", .e = "onclick", .v = "0"},
        {.name = "popup menu of a control inside a disabled parent", .change = [](TForm& f) { part(f, "Holder").Enabled = false; },
         .c = "popupmenu1", .e = "onclick", .v = "0"},
        {.name = "popup menu no control names", .change = [](TForm& f) { part(f, "Edit1").PopupMenu = nullptr; },
         .c = "popupmenu1", .e = "onclick", .v = "0"},
        {.name = "timer running in the page", .change = nullptr, .c = "timer1", .effect = "timer1 tick;"},
        {.name = "timer stopped", .change = [](TForm& f) { part<kivra::hosting::TTimer>(f, "Timer1").DesignInfo = 0; },
         .c = "timer1"},
        {.name = "button on the tab sheet not shown", .change = nullptr, .c = "sheetbutton", .e = "onclick", .v = "0"},
        {.name = "button on the tab sheet shown",
         .change = [](TForm& f) { part<kivra::hosting::TPageControl>(f, "PageControl1").ActivePageIndex = 1; },
         .c = "sheetbutton", .e = "onclick", .v = "0", .effect = "sheetbutton click;"},
        {.name = "tab sheet hidden", .change = [](TForm& f) { part(f, "TabSheet1").Visible = false; },
         .c = "tabsheet1", .e = "onclick", .v = "0"},
        {.name = "control on no parent", .change = [](TForm& f) { part(f, "Button1").SetParent(nullptr); },
         .c = "button1", .e = "onclick", .v = "0"},
        {.name = "embedded form taken off the page", .change = [](TForm& f) { embedded(f).SetParent(nullptr); },
         .c = "form2__button2", .e = "onclick", .v = "0", .embeddedHandle = true},
        {.name = "embedded form taken off the page, addressed from the page", .change = [](TForm& f) { embedded(f).SetParent(nullptr); },
         .c = "form2", .e = "onclick", .v = "0"},
        {.name = "embedded form hidden", .change = [](TForm& f) { embedded(f).Visible = false; },
         .c = "form2__button2", .e = "onclick", .v = "0", .embeddedHandle = true},
        // Key events are posted only for a control with a handler for them.
        {.name = "key down with a handler", .change = nullptr, .c = "edit1", .e = "onkeydown", .v = "65%2C0",
         .effect = "edit1 key 65;"},
        {.name = "key down without a handler", .change = nullptr, .c = "button1", .e = "onkeydown", .v = "65%2C0"},
        {.name = "key up without a handler", .change = nullptr, .c = "edit1", .e = "onkeyup", .v = "65%2C0"},
        {.name = "key press without a handler", .change = nullptr, .c = "edit1", .e = "onkeypress", .v = "65"},
        // What the page's own form shows is the page itself: its Visible stops nothing.
        {.name = "page's own form hidden", .change = [](TForm& f) { f.Visible = false; },
         .c = "button1", .e = "onclick", .v = "0", .effect = "button1 click;"},
    };
    // Each case opens its own instance, so one case's change never reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm& form = open("guarded");
        if (c.change)
            c.change(form);
        const std::string answer = post(c.embeddedHandle ? embedded(form) : form, c.c, c.e, c.v);
        // A case that should run is checked by its note alone.
        if (c.effect) {
            EXPECT_EQ(record(form), c.effect);
            continue;
        }
        // A refusal here is accepted as either plain ok or an update with no statement.
        EXPECT_TRUE(leavesThePage(answer)) << answer;
        EXPECT_EQ(record(form), "");
    }
}

TEST_F(EventGuardTest, AControlMovedOntoAnotherPageTakesNoEventFromItsFormerPage)
{
    // Two instances of the same app. Button1 of the first is moved under the second's Holder.
    TForm& first = open("guarded");
    TForm& second = open("guarded");
    auto& button = part(first, "Button1");
    kivra::hosting::TWinControl* home = button.Parent();
    button.SetParent(&part<kivra::hosting::TWinControl>(second, "Holder"));
    // The button is still the first form's component, yet that page refuses the event, and the
    // second page, where it now sits, runs nothing either.
    EXPECT_EQ(post(first, "button1", "onclick", "0"), kOk);
    EXPECT_EQ(record(first), "");
    EXPECT_EQ(record(second), "");
    // eventRefusal gives the guard's reason as text, and gives empty text when the event would be
    // let through.
    EXPECT_EQ(eventRefusal(first, button), "not on the page of its form");
    // Put back under its first parent before the test ends.
    button.SetParent(home);
}

// The timer's plug-in refuses a stopped timer's tick too; the guard must without it.
TEST_F(EventGuardTest, AStoppedTimersTickIsRefusedByTheGuardItself)
{
    TForm& form = open("guarded");
    auto& timer = part<kivra::hosting::TTimer>(form, "Timer1");
    EXPECT_EQ(eventRefusal(form, timer), "");
    // Stopping the timer through Enabled is enough for the guard itself to refuse the tick.
    timer.Enabled = false;
    EXPECT_EQ(eventRefusal(form, timer), "timer stopped");
    // Stopped in the page by its mark.
    TForm& other = open("guarded");
    auto& marked = part<kivra::hosting::TTimer>(other, "Timer1");
    marked.DesignInfo = 0;
    EXPECT_EQ(eventRefusal(other, marked), "timer stopped");
}

// While a message box or input box waits for its answer, the page takes nothing but that
// answer (and its timers' ticks); while a dialog is shown, nothing beneath it.
TEST_F(EventGuardTest, NothingBeneathAnOpenBoxOrDialogRuns)
{
    // Every event is sent once beneath each opener: dialogbutton shows the dialog Form3,
    // confirmbutton a message box and askbutton an input box. Only the timer row has a note, so
    // the tick is the one event that runs beneath all three.
    const struct {
        const char* c = "";
        const char* e = "";
        const char* v = "";
        const char* effect = "";  // beneath a dialog; beneath a box nothing but a tick runs
    } events[] = {
        {.c = "button1", .e = "onclick", .v = "0"},
        {.c = "edit1", .e = "onchange", .v = "typed"},
        {.c = "edit1", .e = "onkeydown", .v = "65%2C0"},
        {.c = "checkbox1", .e = "onchange", .v = "true"},
        {.c = "combobox1", .e = "onchange", .v = "1"},
        {.c = "stringgrid1", .e = "onselectcell", .v = "1,1"},
        {.c = "mainmenu1", .e = "onclick", .v = "0-0"},
        {.c = "popupmenu1", .e = "onclick", .v = "0"},
        {.c = "form2", .e = "onclick", .v = "0"},
        {.c = "timer1", .e = "", .v = "", .effect = "timer1 tick;"},
    };
    for (const char* opener : {"dialogbutton", "confirmbutton", "askbutton"}) {
        for (const auto& event : events) {
            SCOPED_TRACE(std::string(opener) + " " + event.c + " " + event.e);
            TForm& form = open("guarded");
            // The opener's click leaves a box or dialog waiting for its answer.
            post(form, opener, "onclick", "0");
            // Cleared after the opener, so Record holds only what the event beneath it writes.
            part(form, "Record").Caption = "";
            const std::string answer = post(form, event.c, event.e, event.v);
            EXPECT_EQ(record(form), event.effect);
            // Only refused events are checked for leaving the page alone.
            if (!*event.effect) {
                EXPECT_TRUE(leavesThePage(answer)) << answer;
            }
        }
    }
    // The dialog's own controls take their events, and once it closed the page takes its own.
    TForm& form = open("guarded");
    post(form, "dialogbutton", "onclick", "0");
    // Form3 is the dialog shown by dialogbutton's handler; its own controls are posted to its
    // handle.
    auto& dialog = dynamic_cast<TForm&>(*form.FindComponent("Form3"));
    // The rest of the test posts to the dialog, so it stops here if the dialog is not showing.
    ASSERT_TRUE(dialog.ModalShowing());
    part(form, "Record").Caption = "";
    post(dialog, "form3__dialogok", "onclick", "0");
    // The OK button's handler writes its note and the closing adds "closed 1". After that, Button1
    // on the page runs again and appends its own note.
    EXPECT_EQ(record(form), "dialogok click;closed 1;");
    post(form, "button1", "onclick", "0");
    EXPECT_EQ(record(form), "dialogok click;closed 1;button1 click;");
}

TEST_F(EventGuardTest, ABoxTakesOnlyAnAnswerItOffered)
{
    TForm& form = open("guarded");
    post(form, "confirmbutton", "onclick", "0");
    // OK, 99 and Cancel are no buttons of a Yes/No box; box 2 was never asked.
    for (const auto& [box, result] : {std::pair{"1", "1"}, {"1", "99"}, {"1", "2"}, {"2", "6"}}) {
        SCOPED_TRACE(std::string(box) + " " + result);
        EXPECT_EQ(post(form, "_dialog", result, box), kOk);
        EXPECT_EQ(record(form), "");
    }
    // Box 1 offers 7, so the confirm handler runs and notes the result.
    post(form, "_dialog", "7", "1");
    EXPECT_EQ(record(form), "confirm 7;");
    // Answered once: the same answer again runs nothing.
    post(form, "_dialog", "6", "1");
    EXPECT_EQ(record(form), "confirm 7;");

    TForm& asked = open("guarded");
    post(asked, "askbutton", "onclick", "0");
    // An input box answer of 1:6 runs nothing, while the 1:1 answer in the next test reaches the
    // handler.
    post(asked, "_input", "1:6", "typed");
    EXPECT_EQ(record(asked), "");
}

TEST_F(EventGuardTest, AnInputBoxHandlerThatThrowsIsAHandlerThatFailed)
{
    // The input box is opened first, so the _input answer has a box to go to.
    TForm& form = open("guarded");
    post(form, "askbutton", "onclick", "0");
    // Failures of earlier tests in this second would hold the line back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    LogCapture log;
    const std::string answer = post(form, "_input", "1:1", "typed");
    // What the handler changed before it threw reaches the page, and the page says it failed.
    EXPECT_NE(answer.find("ask typed;"), std::string::npos) << answer;
    EXPECT_NE(answer.find("$alert("), std::string::npos) << answer;
    // The failure line names the app, the form and _input, the same way the event-handler failure
    // line in the dispatch tests names its component.
    bool named = false;
    for (const std::string& line : log.lines)
        named = named || line.find("handler failed: app guarded, form Form1, component _input") != std::string::npos;
    EXPECT_TRUE(named);
}

TEST_F(EventGuardTest, ValuesTheControlWouldNotTake)
{
    // May 2024; the last day's time of day does not shorten it.
    const auto pickerRange = [](TForm& f) {
        auto& picker = part<kivra::hosting::TDateTimePicker>(f, "DateTimePicker1");
        picker.MinDate = kivra::hosting::EncodeDate(2024, 5, 1);
        picker.MaxDate = kivra::hosting::EncodeDate(2024, 5, 31) + 0.25;
    };
    // ReadOnly refuses new text but not focus or double clicks, and list-like controls refuse an
    // index outside their items. A spin edit keeps the value at its bound (99 gives 10, -5 gives
    // 0) instead of refusing it. The mask edit refuses text that does not fill its mask, except
    // the all-blank mask that empties it. The decimal edit refuses text, out-of-range and infinite
    // values, and rounds 3.14159 to 3.14.
    const struct {
        const char* name = "";
        std::function<void(TForm&)> change = nullptr;
        const char* c = "";
        const char* e = "";
        const char* v = "";
        // An empty effect means no handler wrote anything, so the value was refused.
        const char* effect = "";  // what the handlers note; "" for none
    } cases[] = {
        {.name = "text for a read-only edit", .change = [](TForm& f) { part<kivra::hosting::TEdit>(f, "Edit1").ReadOnly = true; },
         .c = "edit1", .e = "onchange", .v = "typed", .effect = ""},
        {.name = "text for a read-only memo", .change = [](TForm& f) { part<kivra::hosting::TMemo>(f, "Memo1").ReadOnly = true; },
         .c = "memo1", .e = "onchange", .v = "typed", .effect = ""},
        {.name = "focus of a read-only edit", .change = [](TForm& f) { part<kivra::hosting::TEdit>(f, "Edit1").ReadOnly = true; },
         .c = "edit1", .e = "onenter", .v = "0", .effect = "edit1 enter;"},
        {.name = "double click on a read-only memo", .change = [](TForm& f) { part<kivra::hosting::TMemo>(f, "Memo1").ReadOnly = true; },
         .c = "memo1", .e = "ondblclick", .v = "0", .effect = "memo1 dblclick;"},
        {.name = "combo box item past the end", .c = "combobox1", .e = "onchange", .v = "3", .effect = ""},
        {.name = "combo box item before the first", .c = "combobox1", .e = "onchange", .v = "-1", .effect = ""},
        {.name = "list box item past the end", .c = "listbox1", .e = "onchange", .v = "9", .effect = ""},
        {.name = "radio group item past the end", .c = "radiogroup1", .e = "onchange", .v = "3", .effect = ""},
        {.name = "tab past the last page", .c = "pagecontrol1", .e = "onchange", .v = "2", .effect = ""},
        {.name = "grid row past the end", .c = "stringgrid1", .e = "onselectcell", .v = "2,0", .effect = ""},
        {.name = "grid column past the end", .c = "stringgrid1", .e = "onselectcell", .v = "0,3", .effect = ""},
        // OnSelectCell is asked only for a cell the user can choose.
        {.name = "grid cell of a fixed column", .c = "stringgrid2", .e = "onselectcell", .v = "0,0", .effect = ""},
        {.name = "grid cell of a hidden column", .c = "stringgrid2", .e = "onselectcell", .v = "0,3", .effect = ""},
        {.name = "grid cell beside them", .c = "stringgrid2", .e = "onselectcell", .v = "0,2", .effect = "stringgrid2 select 2,1;"},
        {.name = "spin value above its bounds, kept at the bound", .c = "spinedit1", .e = "onchange", .v = "99",
         .effect = "spinedit1 change 10;"},
        {.name = "spin value below its bounds, kept at the bound",
         .change = [](TForm& f) { part<kivra::hosting::TSpinEdit>(f, "SpinEdit1").Value = 4; },
         .c = "spinedit1", .e = "onchange", .v = "-5", .effect = "spinedit1 change 0;"},
        {.name = "masked text with a letter in a digit's place", .c = "maskedit1", .e = "onchange", .v = "12a-4567", .effect = ""},
        {.name = "masked text with a slot left empty", .c = "maskedit1", .e = "onchange", .v = "123-45", .effect = ""},
        {.name = "masked text longer than its mask", .c = "maskedit1", .e = "onchange", .v = "123-45678", .effect = ""},
        {.name = "masked text emptied", .change = [](TForm& f) { part<kivra::hosting::TMaskEdit>(f, "MaskEdit1").Text = "555-1234"; },
         .c = "maskedit1", .e = "onchange", .v = "___-____", .effect = "maskedit1 change ;"},
        {.name = "decimal that is no number", .c = "floatspinedit1", .e = "onchange", .v = "abc", .effect = ""},
        {.name = "decimal above its bounds", .c = "floatspinedit1", .e = "onchange", .v = "10.01", .effect = ""},
        {.name = "decimal below its bounds", .c = "floatspinedit1", .e = "onchange", .v = "-0.5", .effect = ""},
        {.name = "decimal that is no finite number", .c = "floatspinedit1", .e = "onchange", .v = "1e400", .effect = ""},
        {.name = "decimal rounded to its places", .c = "floatspinedit1", .e = "onchange", .v = "3.14159",
         .effect = "floatspinedit1 change 3.14;"},
        {.name = "date that is no date", .c = "datetimepicker1", .e = "onchange", .v = "2024-13-45", .effect = ""},
        {.name = "date before the first day", .change = pickerRange, .c = "datetimepicker1", .e = "onchange", .v = "2024-04-30", .effect = ""},
        {.name = "date after the last day", .change = pickerRange, .c = "datetimepicker1", .e = "onchange", .v = "2024-06-01", .effect = ""},
        {.name = "first day", .change = pickerRange, .c = "datetimepicker1", .e = "onchange", .v = "2024-05-02",
         .effect = "datetimepicker1 change;"},
        {.name = "last day", .change = pickerRange, .c = "datetimepicker1", .e = "onchange", .v = "2024-05-31",
         .effect = "datetimepicker1 change;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm& form = open("guarded");
        if (c.change)
            c.change(form);
        // The answer is not checked in this loop; only whether a handler noted anything is.
        post(form, c.c, c.e, c.v);
        EXPECT_EQ(record(form), c.effect);
    }
    TForm& form = open("guarded");
    auto& edit = part<kivra::hosting::TEdit>(form, "Edit1");
    // Set before ReadOnly, so the refused typed text can be seen not to replace it.
    edit.Text = "kept";
    edit.ReadOnly = true;
    const std::string answer = post(form, "edit1", "onchange", "typed");
    EXPECT_EQ(static_cast<std::string>(edit.Text), "kept");
    EXPECT_TRUE(leavesThePage(answer)) << answer;
}

// A value the server refuses is already in the page, where the user typed it: the answer puts
// the server's value back.
TEST_F(EventGuardTest, ARefusedValueIsPutBackInThePage)
{
    // maskedit1 gets text with a letter in a digit's place, and floatspinedit1 gets a value above
    // its bounds. Each answer must set the page back to the server's value.
    const struct {
        const char* c = "";
        const char* v = "";
        const char* statement = "";
    } cases[] = {
        {.c = "maskedit1", .v = "12a-4567", .statement = R"(this.maskedit1__txt=\"555-1234\";)"},
        {.c = "floatspinedit1", .v = "11", .statement = "this.floatspinedit1__val=2.5;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        TForm& form = open("guarded");
        // Both values are set in every case, so the put-back statement has a fixed value to show.
        part<kivra::hosting::TMaskEdit>(form, "MaskEdit1").Text = "555-1234";
        part<kivra::hosting::TFloatSpinEdit>(form, "FloatSpinEdit1").Value = 2.5;
        // The statement's inner quotes appear escaped because it sits inside the answer's JSON,
        // and no handler ran.
        const std::string answer = post(form, c.c, "onchange", c.v);
        EXPECT_NE(answer.find(c.statement), std::string::npos) << answer;
        EXPECT_EQ(record(form), "");
    }
}

TEST_F(EventGuardTest, APickersDaysOutsideItsRangeCannotBePickedInThePage)
{
    // A zero bound sets nothing: both zero gives no picker-options, one bound gives a one-sided
    // disabledDate test, and both bounds are joined by ||. The fractional MaxDate gives the same
    // day in the page as the whole one.
    const struct {
        double min;
        double max;
        const char* attribute;  // nullptr: none
    } cases[] = {
        {.min = 0, .max = 0, .attribute = nullptr},
        {.min = 45413, .max = 0, .attribute = R"( :picker-options="{disabledDate: d => d < new Date(2024,4,1)}")"},
        {.min = 0, .max = 45443.5, .attribute = R"( :picker-options="{disabledDate: d => d > new Date(2024,4,31)}")"},
        {.min = 45413, .max = 45443,
         .attribute = R"( :picker-options="{disabledDate: d => d < new Date(2024,4,1) || d > new Date(2024,4,31)}")"},
    };
    for (const auto& c : cases) {
        // The trace label is the sum of the two bounds, which differs for each case.
        SCOPED_TRACE(c.min + c.max);
        TForm& form = open("guarded");
        auto& picker = part<kivra::hosting::TDateTimePicker>(form, "DateTimePicker1");
        picker.MinDate = c.min;
        picker.MaxDate = c.max;
        // The page markup is rendered and searched for the picker's attribute.
        const std::string head = kivra::pagegen::kyFormToHtml(form);
        if (c.attribute)
            EXPECT_NE(head.find(c.attribute), std::string::npos) << head.substr(head.find("kydate"), 400);
        else
            EXPECT_EQ(head.find("picker-options"), std::string::npos);
    }
}

TEST_F(EventGuardTest, ARefusalIsLoggedOnceASecondNamingPageControlAndReason)
{
    TForm& form = open("guarded");
    // Refusals of earlier tests in this second would hold the line back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    LogCapture log;
    const auto refusals = [&] {
        int count = 0;
        for (const std::string& line : log.lines)
            count += line.find("refused") != std::string::npos ? 1 : 0;
        return count;
    };
    // approve is refused as disabled. Exactly one refusal line is logged, and it names the form's
    // handle, the component and the reason.
    EXPECT_EQ(post(form, "approve", "onclick", "0"), kOk);
    ASSERT_EQ(refusals(), 1);
    const std::string& line = log.lines.back();
    for (const std::string& part : {std::to_string(form.Handle()), std::string("approve"), std::string("disabled")})
        EXPECT_NE(line.find(part), std::string::npos) << line;
    // A flood in the same second adds no line.
    for (int i = 0; i < 50; ++i)
        post(form, "secret", "onclick", "0");
    EXPECT_EQ(refusals(), 1);
    // secret's handler never ran during the flood either.
    EXPECT_EQ(record(form), "");
}

TEST_F(EventGuardTest, AMenuChoiceRefusedIsLoggedWithTheItemAndReason)
{
    TForm& form = open("guarded");
    // Paste1, item 2 of popupmenu1, is disabled before that choice is posted.
    part<kivra::hosting::TMenuItem>(form, "Paste1").Enabled = false;
    // Refusals of earlier tests in this second would hold the line back.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    LogCapture log;
    EXPECT_EQ(post(form, "popupmenu1", "onclick", "2"), kOk);
    ASSERT_FALSE(log.lines.empty());
    const std::string& line = log.lines.back();
    // The log line names the menu and gives the refused item's index with its reason.
    for (const char* part : {"popupmenu1", "item 2 is disabled"})
        EXPECT_NE(line.find(part), std::string::npos) << line;
}

}  // namespace
}  // namespace kivra::processing
