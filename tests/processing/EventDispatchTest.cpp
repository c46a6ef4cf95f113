/*
 * Exercises how page messages reach live form instances, using the LiveInstanceTest fixture. Each
 * test opens a form with open() and writes a message with "@" where the instance handle goes. It
 * fills that in through withHandle with the addressed form's handle, sends it with call(), and
 * checks the answer text, the script scriptOf takes from it, the form's stored props or the lines
 * a LogCapture collected. Instance lifetime is driven by the fixture's now clock and
 * sweepInstances, and the numbered-message tests read the kept-answer counters sequencedInstances
 * and keptAnswerBytes. Some tests change host.settings for a few calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "pagegen/Globals.h"
#include "pagegen/Naming.h"
#include "processing/EventDispatch.h"
#include "processing/EventSequence.h"
#include "processing/HandlerFailure.h"
#include "processing/InstanceRegistry.h"
#include "processing/Limits.h"
#include "LiveInstances.h"

namespace kivra::processing {
namespace {

using kivra::hosting::TForm;
using kivra::pagegen::Json;
using kivra::pagegen::kyGetProp;
using kivra::tests::LogCapture;

using EventDispatchTest = LiveInstanceTest;

// The screen report a page posts as an onmouseup message at startup, shared by three tests. With
// devicepixelratio 1.5 the stored truewidth becomes 1920 × 1.5 = 2880 and trueheight 1080 × 1.5 =
// 1620, as StartupReportKeepsTheClientFacts expects.
constexpr const char* kStartupReport = R"({"m":"onmouseup","i":@,"os":3,"canvasid":"c1","fullurl":"http://h/inst.ky",
    "screenwidth":1920,"screenheight":1080,"innerwidth":1900,"innerheight":1000,"clientwidth":1880,
    "clientheight":990,"availwidth":1920,"availheight":1040,"bodywidth":1880,"bodyheight":900,
    "orientation":"0","devicepixelratio":1.5})";

// A dynamic_cast to a reference throws std::bad_cast instead of yielding null, so a Form2 that is
// no TForm ends the test with an exception at this point.
TForm& embeddedForm(TForm& form)
{
    return dynamic_cast<TForm&>(*form.FindComponent("Form2"));
}

TEST_F(EventDispatchTest, EachMessageForALiveAndAVanishedInstance)
{
    // One row per message kind. The live form gets a fresh instance, and then the same message
    // goes to a handle no instance holds. The interaction row expects an exact empty answer in the
    // vanished case, while the startup report is the only row whose vanished answer is a recreate.
    const struct {
        const char* message;
        const char* liveAnswer;  // nullptr: an update whose script holds liveScript
        const char* liveScript;
        const char* vanishedAnswer;  // nullptr: a recreated instance
    } cases[] = {
        {R"({"m":"heart","i":@})", R"({"m":"ok"})", nullptr, R"({"m":"update","o":"location.reload();"})"},
        {R"({"m":"mounted","i":@})", nullptr, R"(record__cap="down left 1 0 0";)", R"({"m":"no form"})"},
        {R"({"m":"event","i":@,"c":"Button1"})", nullptr, R"(label1__cap="Clicked 1";)", kVanishedEventAnswer},
        {R"({"m":"interaction","i":@,"s":"inputquery","t":"ask","v":"Ann"})", nullptr,
         R"(record__cap="dock ask=Ann";)", ""},
        {kStartupReport, nullptr, R"(record__cap="up left 8 1920 1080";)", nullptr},
    };
    // Each case opens its own form, so click counters and captions start from scratch and "Clicked
    // 1" holds for every row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TForm& form = open();
        const std::string live = call(withHandle(c.message, form.Handle()));
        // An exact answer is compared whole. Otherwise the given statement only has to appear
        // somewhere in the update's script, so extra statements do not break the case.
        if (c.liveAnswer)
            EXPECT_EQ(live, c.liveAnswer);
        else
            EXPECT_NE(scriptOf(live).find(c.liveScript), std::string::npos) << live;

        // vanishedHandle() names no live instance, which shows how each message kind is answered
        // for a page that outlived its server instance.
        const std::string vanished = call(withHandle(c.message, vanishedHandle()));
        if (c.vanishedAnswer)
            EXPECT_EQ(vanished, c.vanishedAnswer);
        else
            EXPECT_EQ(Json::parse(vanished)["m"].toText(), "recreate");
    }
}

TEST_F(EventDispatchTest, OnCloseRunsOnceWhenThePageGoesAwayOrItsInstanceExpires)
{
    // Counted separately, so each close path can be seen to fire once and to leave the other form
    // alone.
    int closedByUnload = 0;
    int closedBySweep = 0;
    TForm& unloaded = open();
    unloaded.OnClose = [&](kivra::hosting::TObject*, kivra::hosting::TCloseAction&) { ++closedByUnload; };
    TForm& expiring = open();
    expiring.OnClose = [&](kivra::hosting::TObject*, kivra::hosting::TCloseAction&) { ++closedBySweep; };
    // This OnClose throws. The instance count of zero after the sweep shows that a throwing
    // OnClose still lets its instance go.
    TForm& failing = open();
    failing.OnClose = [](kivra::hosting::TObject*, kivra::hosting::TCloseAction&) {
        throw std::runtime_error("close failed");
    };

    // Taken after all three opens, so it counts them, and the unchanged count later shows that the
    // unload freed none.
    const int live = instanceCount();
    const std::string unload = withHandle(R"({"m":"onbeforeunload","i":@})", unloaded.Handle());
    EXPECT_EQ(call(unload), "");
    EXPECT_EQ(closedByUnload, 1);
    // Besides running OnClose, the unload hides the form.
    EXPECT_FALSE(static_cast<bool>(unloaded.Visible));
    // The page's unload frees nothing, and a second one does not close the form again.
    EXPECT_EQ(call(unload), "");
    EXPECT_EQ(instanceCount(), live);
    EXPECT_EQ(closedByUnload, 1);
    EXPECT_EQ(closedBySweep, 0);

    // The sweep closes what the page did not, once, and a failing OnClose does not keep its form.
    now = 1e9;
    // now = 1e9 puts every instance far past its life, so this sweep expires all three, the
    // unloaded one included. It runs OnClose only for the forms the unload had not closed.
    sweepInstances();
    EXPECT_EQ(closedByUnload, 1);
    EXPECT_EQ(closedBySweep, 1);
    EXPECT_EQ(instanceCount(), 0);
}

TEST_F(EventDispatchTest, OnlyAHeartbeatExtendsTheLife)
{
    // SnapBuffer follows the instance's life: a heartbeat at now = 650 sets it to 1250, that is
    // 650 + 600. The click and the startup report sent at the same moment leave the 700 it had on
    // open.
    TForm& form = open();
    EXPECT_EQ(form.SnapBuffer, 700);
    now = 650;
    call(withHandle(R"({"m":"event","i":@,"c":"Button1"})", form.Handle()));
    call(withHandle(kStartupReport, form.Handle()));
    EXPECT_EQ(form.SnapBuffer, 700);
    call(withHandle(R"({"m":"heart","i":@})", form.Handle()));
    EXPECT_EQ(form.SnapBuffer, 1250);

    // Expired but not yet swept: a heartbeat still finds it and revives it.
    now = 1300;
    // At 1300 the instance is past its 1250 but still registered, because nothing swept it. The
    // heartbeat finds it and extends its life again from 1300.
    EXPECT_TRUE(instanceExpired(form));
    EXPECT_EQ(call(withHandle(R"({"m":"heart","i":@})", form.Handle())), R"({"m":"ok"})");
    EXPECT_FALSE(instanceExpired(form));
}

TEST_F(EventDispatchTest, MountingIsReportedOnce)
{
    TForm& form = open();
    const std::string mounted = withHandle(R"({"m":"mounted","i":@})", form.Handle());
    // The first mounted answer carries a script, so it is not plain ok, and it consumes the form's
    // __javascript prop, which is empty afterwards. The second mounting has nothing left to send
    // and answers ok.
    EXPECT_NE(call(mounted), R"({"m":"ok"})");
    EXPECT_EQ(kyGetProp(form, "__javascript"), "");
    EXPECT_EQ(call(mounted), R"({"m":"ok"})");
}

TEST_F(EventDispatchTest, EmbeddedFormsMountingAnswersWithItsOwnChangeOnly)
{
    TForm& form = open();
    TForm& embedded = embeddedForm(form);
    auto& label2 = dynamic_cast<kivra::hosting::TControl&>(*embedded.FindComponent("Label2"));
    // The handler hangs on OnMouseDown. The expected answer shows that a mounted message addressed
    // to the embedded form runs it.
    embedded.OnMouseDown = [&label2](kivra::hosting::TObject*, kivra::hosting::TMouseButton, kivra::hosting::TShiftState,
                                     int, int) { label2.Caption = "mounted"; };
    // Both snapshots cover the owner's page, so only the embedded form's change is sent.
    const std::string answer = call(withHandle(R"({"m":"mounted","i":@})", embedded.Handle()));
    // The statement is prefixed with "this." and names the label by its form2__ path.
    EXPECT_EQ(scriptOf(answer), R"(this.form2__label2__cap="mounted";)") << answer;
}

TEST_F(EventDispatchTest, ScrollPositionRoundsHalvesToEven)
{
    TForm& form = open();
    // Halves round to the even neighbour: 12.5 gives 12, 13.5 gives 14 and -2.5 gives -2, while
    // "top", which is no number, counts as 0. The form's OnHelp handler writes the result into
    // Record as "help 0 N", and the same text travels in the answer.
    const struct {
        const char* v;
        const char* record;
    } cases[] = {{"12.5", "help 0 12"}, {"13.5", "help 0 14"}, {"-2.5", "help 0 -2"}, {"top", "help 0 0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        const std::string answer =
            call(withHandle(R"({"m":"event","i":@,"c":"_scroll","v":")" + std::string(c.v) + "\"}", form.Handle()));
        EXPECT_EQ(captionOf(form, "Record"), c.record);
        EXPECT_NE(scriptOf(answer).find(c.record), std::string::npos);
    }
    // Without an OnHelp handler the scroll still answers, but only with a plain ok.
    form.OnHelp = nullptr;
    EXPECT_EQ(call(withHandle(R"({"m":"event","i":@,"c":"_scroll","v":"1"})", form.Handle())), R"({"m":"ok"})");
}

TEST_F(EventDispatchTest, ResizeReportsTheNewScreen)
{
    TForm& form = open();
    // The _screen event carries the new sizes but no os field.
    const std::string resize = withHandle(R"({"m":"event","i":@,"c":"_screen","width":1280,"height":720,
        "orientation":"0","innerwidth":1200,"innerheight":700,"clientwidth":1190,"clientheight":690,
        "bodywidth":1190,"bodyheight":650,"devicepixelratio":1.5})", form.Handle());
    const std::string answer = call(resize);
    EXPECT_NE(scriptOf(answer).find("up left 2 1280 720"), std::string::npos);  // no "os": code 1, Alt
    // The sizes land in the form's props. truewidth and trueheight are the reported 1280 × 720
    // times devicepixelratio 1.5, which gives 1920 and 1080.
    const Json hint = kivra::pagegen::kyGetProps(form);
    const struct {
        const char* key;
        const char* value;
    } facts[] = {{"os", "1"}, {"screenwidth", "1280"}, {"screenheight", "720"}, {"truewidth", "1920"},
                 {"trueheight", "1080"}, {"bodyheight", "650"}};
    for (const auto& f : facts)
        EXPECT_EQ(hint[f.key].toText(), f.value) << f.key;

    // With OnMouseUp cleared, the same resize produces only ok, so the script checked above came
    // from the form's OnMouseUp handler.
    form.OnMouseUp = nullptr;
    EXPECT_EQ(call(resize), R"({"m":"ok"})");
}

TEST_F(EventDispatchTest, StartupReportKeepsTheClientFacts)
{
    TForm& form = open();
    // The answer is ignored; only the props the report leaves on the form are checked.
    call(withHandle(kStartupReport, form.Handle()));
    const Json hint = kivra::pagegen::kyGetProps(form);
    const struct {
        const char* key;
        const char* value;
    } facts[] = {{"os", "3"}, {"canvasid", "c1"}, {"ip", "10.0.0.7"}, {"availheight", "1040"},
                 {"shuntflag", "3"}, {"truewidth", "2880"}, {"trueheight", "1620"}};
    for (const auto& f : facts)
        EXPECT_EQ(hint[f.key].toText(), f.value) << f.key;
}

TEST_F(EventDispatchTest, CookiesOfOneNamePileUp)
{
    TForm& form = open();
    // Each call sends one _cookie event for the name k with the given value to the same form.
    const auto setCookie = [&](const char* value) {
        return call(withHandle(R"({"m":"event","i":@,"c":"_cookie","name":"k","v":")" + std::string(value) + "\"}",
                               form.Handle()));
    };
    EXPECT_EQ(setCookie("1"), R"({"m":"ok"})");
    setCookie("2");
    // Both values stay under the one name, written as repeated keys in the _cookies object, rather
    // than the second replacing the first.
    const std::string props = kivra::pagegen::kyGetProps(form).write();
    EXPECT_NE(props.find(R"("_cookies":{"k":"1","k":"2"})"), std::string::npos) << props;

    // The app's own text written into the Hint loses none of them: the next one written
    // brings them all back there, and the author's text stays for the tooltip.
    form.Hint = "not json";
    // Writing the cookie rebuilds the JSON part of Hint from the kept props, so all three values
    // come back, while kyAuthorHint still yields the author's own text.
    setCookie("3");
    EXPECT_NE(form.Hint.get().find(R"("_cookies":{"k":"1","k":"2","k":"3"})"), std::string::npos) << form.Hint.get();
    EXPECT_EQ(kivra::pagegen::kyAuthorHint(form), "not json");
    EXPECT_EQ(kivra::pagegen::kyGetProps(form)["_cookies"].write(), R"({"k":"1","k":"2","k":"3"})");
}

TEST_F(EventDispatchTest, CookiesStopAtTheirCountAndSize)
{
    // The bounds are set low so each case reaches one of them within a few events.
    host.settings.limits.maxCookies = 5;
    host.settings.limits.maxCookieBytes = 40;
    // Worked bounds: 2000 one-byte values stop at the count of 5. Three 10-byte values fit in 40,
    // but the fourth, of 5 bytes, does not, so more than the values' own 35 bytes is counted. A
    // 100-byte first value alone exceeds 40 and is dropped, while the small one after it is kept.
    const struct {
        const char* name;
        std::vector<std::string> values;  // sent one event each, names k0, k1, ...
        std::size_t kept;
    } cases[] = {
        {.name = "count", .values = std::vector<std::string>(2000, "v"), .kept = 5},
        {.name = "bytes", .values = {"0123456789", "0123456789", "0123456789", "xxxxx"}, .kept = 3},
        {.name = "one value larger than all", .values = {std::string(100, 'x'), "small"}, .kept = 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TForm& form = open();
        // Every event answers ok whether its cookie was kept or dropped.
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(call(withHandle(R"({"m":"event","i":@,"c":"_cookie","name":"k)" + std::to_string(i)
                                          + R"(","v":")" + c.values[i] + "\"}",
                                      form.Handle())),
                      R"({"m":"ok"})");
        const Json props = kivra::pagegen::kyGetProps(form);
        EXPECT_EQ(props["_cookies"].count(), c.kept);
        // What the page keeps on the server stays small however many events it sends.
        EXPECT_LT(props["_cookies"].write().size(), 200u);
    }
}

TEST_F(EventDispatchTest, ComponentsOfAnEmbeddedFormAnswerToItsHandle)
{
    TForm& form = open();
    TForm& embedded = embeddedForm(form);
    // Addressed to the embedded form's handle, both the full form2__ name and the bare component
    // name reach the same button, and __eventcomponent records the full lower-case name. Addressed
    // to the owning form, neither name finds a target and the answer is empty.
    const struct {
        TForm* addressed;
        const char* c;
        const char* script;  // nullptr: no target, empty answer
        const char* component;
    } cases[] = {
        {&embedded, "form2__button2", R"(form2__label2__cap="Sub clicked";)", "form2__button2"},
        {&embedded, "form2__timer1", R"(form2__label2__cap="Ticks 1";)", "form2__timer1"},
        {&embedded, "Button2", R"(form2__label2__cap="Sub clicked";)", "form2__button2"},
        {&form, "Button2", nullptr, nullptr},
        {&form, "form2__button2", nullptr, nullptr},
    };
    auto& label2 = dynamic_cast<kivra::hosting::TControl&>(*embedded.FindComponent("Label2"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        // Cleared before each case, so the caption statement found in the answer comes from this
        // event.
        label2.Caption.clear();
        const std::string answer =
            call(withHandle(R"({"m":"event","i":@,"c":")" + std::string(c.c) + "\"}", c.addressed->Handle()));
        if (!c.script) {
            EXPECT_EQ(answer, "");
            continue;
        }
        EXPECT_NE(scriptOf(answer).find(c.script), std::string::npos) << answer;
        EXPECT_EQ(kyGetProp(embedded, "__eventcomponent"), c.component);
    }
}

TEST_F(EventDispatchTest, UploadEventsRunOnTheFormAndAnswerForItsOwner)
{
    TForm& form = open();
    TForm& embedded = embeddedForm(form);
    // The onstartdock event with value __start__, sent to the embedded form itself, sets its
    // interactionmethod to __upload_start, and its handler writes that value into Label2.
    const std::string start = call(withHandle(
        R"({"m":"event","i":@,"c":"Form2","e":"onstartdock","v":"__start__"})", embedded.Handle()));
    EXPECT_EQ(kyGetProp(embedded, "interactionmethod"), "__upload_start");
    EXPECT_NE(scriptOf(start).find(R"(form2__label2__cap="upload __upload_start";)"), std::string::npos);

    // The answer is the owner's: a page mode of the embedded form that admits no answer does not stop it.
    embedded.HelpKeyword = "custom";
    // The log must show that the upload event was taken as the Upload Form path.
    LogCapture log;
    const std::string end = call(withHandle(R"({"m":"event","i":@,"c":"upload","v":"__success__"})", embedded.Handle()));
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), " -> Component is Upload Form"), log.lines.end());
    // The script is taken through scriptOf, but its content is not compared.
    scriptOf(end);
    // With HelpKeyword set to custom, an ordinary event on the embedded form answers with nothing,
    // unlike the upload end just before it.
    EXPECT_EQ(call(withHandle(R"({"m":"event","i":@,"c":"Button2"})", embedded.Handle())), "");

    // A form without an owning form answers for itself.
    const std::string own = call(withHandle(R"({"m":"event","i":@,"c":"Form1","v":"__success__"})", form.Handle()));
    EXPECT_NE(scriptOf(own).find(R"(label1__cap="form ";)"), std::string::npos);
}

TEST_F(EventDispatchTest, PluginChoiceAndItsLogLines)
{
    // Every event logs these two lines first; each case lists what follows them.
    const std::vector<std::string> entry = {" -> Enter event", " -> Get Form"};
    // The plug-in named in the log follows the component. Button1 gives kytbutton.dll, the form's
    // name matches in any letter case, and a form HelpKeyword of Main adds __main to the form
    // plug-in's name. Edit9 reaches its plug-in but stops at TryGetValues, and an unknown name
    // stops after the first check.
    const struct {
        const char* c;
        const char* helpKeyword;
        std::vector<std::string> lines;
    } cases[] = {
        {"Button1", "",
         {" -> Component is not Form", " -> Component is not nil", " -> Get Component",
          " -> Enter Process : kytbutton.dll", " -> After GetEvent : kytbutton.dll",
          " -> Get ProcessAfter : kytbutton.dll"}},
        {"FORM1", "",
         {" -> Component is Form", " -> Get Component", " -> Enter Process : kytform.dll",
          " -> After GetEvent : kytform.dll", " -> Get ProcessAfter : kytform.dll"}},
        {"form1", "Main",
         {" -> Component is Form", " -> Get Component", " -> Enter Process : kytform__main.dll",
          " -> After GetEvent : kytform__main.dll", " -> Get ProcessAfter : kytform__main.dll"}},
        {"Edit9", "",
         {" -> Component is not Form", " -> Component is not nil", " -> Get Component",
          " -> TryGetValues false : kytedit.dll"}},
        {"Nothing", "", {" -> Component is not Form"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.c);
        TForm& form = open();
        // Added at run time with the form as its owner and parent, so it is found by name without
        // being part of the loaded form.
        auto* edit = new kivra::hosting::TEdit(&form);
        edit->SetName("Edit9");
        edit->SetParent(&form);
        form.HelpKeyword = c.helpKeyword;
        LogCapture log;
        call(withHandle(R"({"m":"event","i":@,"c":")" + std::string(c.c) + "\"}", form.Handle()));
        // Only the lines from the first "Enter event" on are compared, so whatever opening the
        // form logged is ignored. If that line is missing, from is the end and the comparison
        // fails.
        const auto from = std::find(log.lines.begin(), log.lines.end(), entry.front());
        std::vector<std::string> expected = entry;
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(std::vector<std::string>(from, log.lines.end()), expected);
    }
}

TEST_F(EventDispatchTest, PluginGetsTheWholeMessageAndAFailingHandlerIsSeenOnItsPage)
{
    TForm& form = open();
    // A script waiting in HelpFile before the event; the answer must not contain it.
    form.HelpFile = "queued();";
    // The message uses the long keys mode, cid, component and value. The eventdata check shows the
    // plug-in is handed it rewritten to the short keys m, i, c and v.
    const std::string answer = call(withHandle(R"({"mode":"event","cid":@,"component":"Button1","value":"x"})", form.Handle()));
    EXPECT_EQ(kyGetProp(*form.FindComponent("Button1"), "eventdata"),
              withHandle(R"({"m":"event","i":@,"c":"Button1","v":"x"})", form.Handle()));
    // The component name is recorded in lower case.
    EXPECT_EQ(kyGetProp(form, "__eventcomponent"), "button1");
    EXPECT_EQ(scriptOf(answer).find("queued();"), std::string::npos);  // dropped before the event

    // ButtonThrow's click handler changes Label1 and then throws "handler failed".
    const std::string throwing = withHandle(R"({"m":"event","i":@,"c":"ButtonThrow","e":"onclick"})", form.Handle());
    {
        LogCapture log;
        const std::string script = scriptOf(call(throwing));
        // The change made before the throw, then the message box, without the reason.
        const std::size_t change = script.find(R"(label1__cap="Before the throw";)");
        // failureText gives the box text used while errors are not shown. The reason itself must
        // appear nowhere in the script, only in the log line.
        const std::size_t box = script.find("this.$alert(\"" + failureText("handler failed") + "\",\"Error\"");
        EXPECT_NE(change, std::string::npos) << script;
        EXPECT_NE(box, std::string::npos) << script;
        EXPECT_LT(change, box);
        EXPECT_EQ(script.find("handler failed"), std::string::npos) << script;
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                            "handler failed: app inst, form Form1, component ButtonThrow, event onclick: handler failed"),
                  log.lines.end());
    }
    {
        // With show_errors on the box tells the reason.
        host.settings.showErrors = true;
        const std::string script = scriptOf(call(throwing));
        // Set back right after the one call, so the rest of the test sees the default.
        host.settings.showErrors = false;
        EXPECT_NE(script.find(R"(this.$alert("handler failed","Error")"), std::string::npos) << script;
    }
    // The Button1 counter is at 2 because the first call of this test clicked it once. The failed
    // handler in between leaves the form taking events.
    const std::string next = call(withHandle(R"({"m":"event","i":@,"c":"Button1"})", form.Handle()));
    EXPECT_NE(scriptOf(next).find(R"(label1__cap="Clicked 2";)"), std::string::npos);
}

}  // namespace
}  // namespace kivra::processing

namespace kivra::processing {

// What is kept for a page's numbered messages lives as long as the instance it answers for,
// an embedded form's included, so that a server of many short pages keeps no answers of
// pages long gone.
TEST_F(EventDispatchTest, KeptAnswersGoWithTheirInstances)
{
    // Read first, so growth by exactly two can be checked.
    const std::size_t before = sequencedInstances();
    TForm& form = open();
    const std::string click = withHandle(R"({"m":"event","i":@,"c":"Button1","q":1})", form.Handle());
    const std::string answer = call(click);
    EXPECT_NE(answer.find("Clicked 1"), std::string::npos) << answer;
    // A repeat with the same q gets the kept answer back verbatim.
    EXPECT_EQ(call(click), answer);
    // The embedded form's numbered mounting is kept under its own handle, which makes the second
    // sequenced instance.
    EXPECT_EQ(call(withHandle(R"({"m":"mounted","i":@,"q":1})", embeddedForm(form).Handle())), R"({"m":"ok"})");
    EXPECT_EQ(sequencedInstances(), before + 2);

    // A sweep with every instance expired leaves no kept answers at all.
    now = 1e9;
    sweepInstances();
    EXPECT_EQ(sequencedInstances(), 0u);
}

// A "q" that is no positive integer is no number: the message runs as one without would, each
// time it comes, instead of being dropped. Digits written as text number it, as they do "i".
TEST_F(EventDispatchTest, ANumberThatIsNoPositiveIntegerCountsAsNone)
{
    enum Handled {
        eachTime,  // no number: run again when sent again
        once,      // numbered: the repeat is answered from the kept answer
        skipping,  // a number past the next: the page's instance is not the one it numbered for
    };
    // Only a positive integer counts. Zero, negatives, fractions, text other than plain digits,
    // other JSON types and the three oversized values all run each time. 1, 1.0 and the text "1"
    // number the first message, while 7 numbers past it.
    const struct {
        const char* q;  // the JSON value of "q"; nullptr: no "q"
        Handled handled;
    } cases[] = {
        {.q = nullptr, .handled = eachTime},
        {.q = "0", .handled = eachTime},
        {.q = "-1", .handled = eachTime},
        {.q = "1.5", .handled = eachTime},
        {.q = R"("x")", .handled = eachTime},
        {.q = R"("")", .handled = eachTime},
        {.q = R"("-7")", .handled = eachTime},
        {.q = R"(" 1")", .handled = eachTime},
        {.q = "null", .handled = eachTime},
        {.q = "true", .handled = eachTime},
        {.q = "[1]", .handled = eachTime},
        {.q = "1e300", .handled = eachTime},
        {.q = "9223372036854775807", .handled = eachTime},
        {.q = "99999999999999999999", .handled = eachTime},
        {.q = "1", .handled = once},
        {.q = "1.0", .handled = once},
        {.q = R"("1")", .handled = once},
        {.q = "7", .handled = skipping},
        {.q = R"("7")", .handled = skipping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q ? c.q : "no q");
        TForm& form = open();
        const std::string click = withHandle(
            std::string(R"({"m":"event","i":@,"c":"Button1")") + (c.q ? std::string(R"(,"q":)") + c.q : "") + "}",
            form.Handle());
        // Sent twice unchanged. A numbered message's repeat must equal the first answer, and an
        // unnumbered one runs again and shows the second click.
        const std::string first = call(click);
        const std::string again = call(click);
        const auto shows = [](const std::string& answer, int clicks) {
            return scriptOf(answer).find("label1__cap=\"Clicked " + std::to_string(clicks) + "\";") != std::string::npos;
        };
        switch (c.handled) {
        case eachTime:
            EXPECT_TRUE(shows(first, 1)) << first;
            EXPECT_TRUE(shows(again, 2)) << again;
            break;
        case once:
            EXPECT_TRUE(shows(first, 1)) << first;
            EXPECT_EQ(again, first);
            break;
        case skipping:
            // A first message numbered 7 is answered "no form" both times, and no click shows.
            EXPECT_EQ(first, R"({"m":"no form"})");
            EXPECT_EQ(again, R"({"m":"no form"})");
            break;
        }
    }
}

// An answer beyond max_kept_answer_kb is kept as the marker that brings the page back whole
// on a repeat, and counts nothing; the next answer within it is kept again.
TEST_F(EventDispatchTest, AnAnswerBeyondItsBoundIsKeptAsAMarker)
{
    // Saved so the bound can be restored after the zero-KB part.
    const Limits saved = limits();
    const std::int64_t before = keptAnswerBytes();
    TForm& form = open();
    const auto click = [&](int number) {
        return call(withHandle(R"({"m":"event","i":@,"c":"Button1","q":)" + std::to_string(number) + "}", form.Handle()));
    };
    // With a zero bound, every answer exceeds it.
    host.settings.limits.maxKeptAnswerKb = 0;
    EXPECT_NE(click(1).find("Clicked 1"), std::string::npos);
    // The repeat of q 1 gets the marker, a "no form" answer flagged ended, instead of the first
    // answer.
    EXPECT_EQ(click(1), R"({"m":"no form","ended":true})");
    // The marker adds nothing to the kept bytes.
    EXPECT_EQ(keptAnswerBytes(), before);
    host.settings.limits = saved;
    const std::string second = click(2);
    EXPECT_EQ(click(2), second);
    // Within the bound the whole answer is kept, and its length is what the counter grows by.
    EXPECT_EQ(keptAnswerBytes(), before + static_cast<std::int64_t>(second.size()));
    // Releasing the instance gives its kept bytes back.
    releaseInstance(&form);
    EXPECT_EQ(keptAnswerBytes(), before);
}

}  // namespace kivra::processing
