// Scripted sessions of the demo and of every fixture app of the standard controls, played on
// two instances: the fast update collector must answer each message with the same bytes as
// the straightforward one.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "hosting/CheckListBox.h"
#include "hosting/Controls.h"
#include "hosting/TreeView.h"
#include "TwinInstances.h"

namespace kivra::processing {
namespace {

using page::event;
using page::resize;
using page::startup;

using Step = std::variant<std::string, std::function<void(TwinInstancesTest&)>>;

// Builds the click message through page::event, so its value "0" is escaped as the page escapes
// one. The default handle "{i}" is the instance's own placeholder; "{i:Form2}" aims the click at
// the form named Form2 inside the instance, and TwinInstancesTest::send replaces either with each
// twin's real handle.
std::string click(const std::string& c, const std::string& handle = "{i}")
{
    return event(c, "onclick", "0", handle);
}

// A timer's message carries only the control in "c", with no "v" or "e". For example,
// tick("Timer1") gives {"m":"event","i":{i},"c":"Timer1"}. The handle is spliced in unquoted, so
// it must be a placeholder or a bare number.
std::string tick(const std::string& c, const std::string& handle = "{i}")
{
    return R"({"m":"event","i":)" + handle + R"(,"c":")" + c + R"("})";
}

// The page's notice that it has mounted carries nothing but the handle of the form it belongs to.
std::string mounted(const std::string& handle = "{i}")
{
    return R"({"m":"mounted","i":)" + handle + "}";
}

// Answers a dialog through the "_dialog" pseudo-control, with both numbers as bare JSON numbers.
// For example, dialog(1, 7) gives ...,"c":"_dialog","v":1,"e":7}. In the demo session each click
// on buttonask is followed by one of these, and the number counts up 1, 2 across the session.
std::string dialog(int number, int answer)
{
    return R"({"m":"event","i":{i},"c":"_dialog","v":)" + std::to_string(number) + R"(,"e":)" + std::to_string(answer)
           + "}";
}

// Fixed messages that only need the instance's handle put in. As string steps they are sent
// unchanged apart from that placeholder.
const std::string kHeart = R"({"m":"heart","i":{i}})";
const std::string kUnload = R"({"m":"onbeforeunload","i":{i}})";
const std::string kCookie = R"({"m":"event","i":{i},"c":"_cookie","name":"k","v":"v1"})";
const std::string kScroll = R"({"m":"event","i":{i},"c":"_scroll","v":"12.5"})";

// An upload is three exchanges (a start event, a POST to /upload, an end event), not one message,
// so it becomes a function step. The names are copied into the closure because the step lives on
// in the session table. An empty formName means the instance's own form.
Step uploadStep(const std::string& formName, const std::string& fileName)
{
    return [formName, fileName](TwinInstancesTest& twins) { twins.upload(formName, fileName, "file data"); };
}

// Casting the reference makes dynamic_cast throw std::bad_cast when the named component has
// another type. A wrong type in a change therefore fails at that step instead of quietly changing
// something else.
template <class T>
T& part(kivra::hosting::TForm& form, const char* name)
{
    return dynamic_cast<T&>(*form.FindComponent(name));
}

// Runs change in a click handler of the control named name, and clicks it. The handler is
// set between events; the changes it makes reach the page with the click's answer.
void clickMakes(TwinInstancesTest& twins, std::function<void(kivra::hosting::TForm&)> change, const char* name)
{
    // change runs on both twins' forms in turn. Each handler therefore captures its own form by
    // reference, and each instance's click changes only that instance.
    twins.change([change, name](kivra::hosting::TForm& form) {
        // Assigning OnClick replaces whatever handler the app gave the control. The sender
        // argument is ignored.
        part<kivra::hosting::TControl>(form, name).OnClick = [change, &form](kivra::hosting::TObject*) { change(form); };
    });
    // The page names controls in ASCII lower case, so name is lowered to match the "c" field. For
    // example, "Label4" is clicked as "label4".
    twins.send(click(kivra::pagegen::asciiLower(name)));
}

// Changes made by a click handler, to what the app's own handlers leave alone (changes made
// outside any event reach the page with no answer).
Step changedByClick(std::function<void(kivra::hosting::TForm&)> change, const char* name)
{
    // name is kept as a pointer, which holds for the string literals every caller passes.
    return [change, name](TwinInstancesTest& twins) { clickMakes(twins, change, name); };
}

// Each line changes a different kind of property, so that both collectors must report each kind in
// the same bytes. These include a picture, a menu caption with an accelerator "&", list and memo
// items, quotes in a caption, an own font, a URL in a hint property, a timer interval and the
// colour of a form owned by this one.
void changeGallery(kivra::hosting::TForm& form)
{
    using namespace kivra::hosting;
    part<TImage>(form, "Image1").Picture = "img/other.png";
    part<TImage>(form, "Image1").Stretch = false;
    part<TMenuItem>(form, "Open1").Caption = "Open &recent";
    part<TMenuItem>(form, "Help1").Enabled = false;
    part<TComboBox>(form, "ComboBox1").Items.Add("Three");
    part<TMemo>(form, "Memo1").Lines.Add("added");
    part<TPanel>(form, "Panel1").Caption = "Panel \"quoted\"";
    // The buttons in the panel take its font once it has one of its own.
    part<TPanel>(form, "Panel1").ParentFont = false;
    part<TPanel>(form, "Panel1").Font.Size = 12;
    // The URL holds "?", "=" and "&", so the escaping of a hint property's value is compared as
    // well.
    kivra::pagegen::kySetProp(part<TLabel>(form, "Label1"), "href", "http://example.org/?a=1&b=2");
    part<TTimer>(form, "Timer1").Interval = 500;
    // Form2 is found through this form's FindComponent, so it is a form this one owns.
    part<TForm>(form, "Form2").Color = clYellow;
}

void changeShowcase(kivra::hosting::TForm& form)
{
    using namespace kivra::hosting;
    part<TTabSheet>(form, "TabSheet1").Caption = "Erste";
    part<TEdit>(form, "Edit1").ReadOnly = true;
    part<TEdit>(form, "Edit1").Password = true;
    part<TProgressBar>(form, "ProgressBar1").Max = 200;
    part<TSpinEdit>(form, "SpinEdit1").MaxValue = 5;
    part<TStringGrid>(form, "StringGrid1").ColCount = 2;
    part<TDateTimePicker>(form, "DateTimePicker1").Kind = dtkDateTime;
    part<TRadioGroup>(form, "RadioGroup1").Columns = 1;
    part<TCheckBox>(form, "CheckBox1").Caption = "Remember me";
    part<TGroupBox>(form, "GroupBox1").Enabled = false;
    part<TPageControl>(form, "PageControl1").Enabled = false;
    part<TLabel>(form, "LabelDouble").WordWrap = true;
    // The form's own font is set last, after the changes to single controls.
    form.Font.Name = "Verdana";
}

void changeTrees(kivra::hosting::TForm& form)
{
    using namespace kivra::hosting;
    auto& tree = part<TTreeView>(form, "TreeView1");
    // GetFirstNode is dereferenced directly, so the trees fixture must come with at least one
    // node.
    tree.Items.GetFirstNode()->Text = "Europa";
    tree.Items.GetFirstNode()->Expand(true);
    tree.Items.AddChild(tree.Items.GetFirstNode(), "Spain");
    tree.Enabled = false;
    auto& list = part<TCheckListBox>(form, "CheckListBox1");
    list.ItemEnabled[3] = true;
    // Deleting item 0 shifts the rest down one place, so Checked[0] then marks the item that was
    // second.
    list.Items.Delete(0);
    list.Checked[0] = true;
}

void changeDemo(kivra::hosting::TForm& form)
{
    using namespace kivra::hosting;
    part<TEdit>(form, "Edit1").Text = "from the server";
    part<TButton>(form, "Button1").Caption = "&Count";
    part<TTabSheet>(form, "TabSheet2").Visible = false;
    // The cell is addressed by two numbers, both 1, not by a row name, and the new text holds a
    // space.
    part<TStringGrid>(form, "ItemsGrid").SetCell(1, 1, "renamed item");
    part<TListBox>(form, "ListBox1").Items.Add("Kyiv");
    // The quotes in the caption are there so that their escaping in the answer is compared.
    form.Caption = "Demo \"two\"";
}

using ScriptedSessionsTest = TwinInstancesTest;

TEST_F(ScriptedSessionsTest, EveryFixtureAppAnswersTheSameUnderBothCollectors)
{
    // Each session opens its app (a library the fixture places under apps/) and plays its steps in
    // order. Every session begins with startup(), the page's first message with the screen sizes.
    // Later startup(width, height) steps send it again with other sizes, next to resize messages.
    const struct {
        const char* app;
        std::vector<Step> steps;
    } sessions[] = {
        {.app = "demo",
         .steps = {startup(), mounted(), click("button1"), click("button1"), event("edit1", "onchange", "hello \"you\""),
                   click("button2"), tick("Timer1"), tick("Timer1"), resize(1280, 720), startup(800, 600),
                   click("button3"), uploadStep("", "report.txt"), event("pagecontrol1", "onchange", "1"),
                   event("listbox1", "onchange", "2"), event("stringgrid1", "onselectcell", "1,0"),
                   event("radiogroup1", "onchange", "2"), event("datetimepicker1", "onchange", "2026-02-03"),
                   event("spinedit1", "onchange", "7"), click("buttonask"), dialog(1, 7), click("buttonask"),
                   dialog(2, 6), event("itemsgrid", "onselectcell", "0,1"), kCookie, kScroll, kHeart,
                   event("pagecontrol1", "onchange", "0"), click("button1"),
                   changedByClick(changeDemo, "Label4"), kUnload, click("button1")}},
        {.app = "gallery",
         .steps = {startup(), mounted(), click("button1"), click("button2"), event("checkbox1", "onclick", "true"),
                   event("checkbox1", "onclick", "false"), event("combobox1", "onchange", "1"),
                   event("memo1", "onchange", "one\ntwo"), click("image1"), event("mainmenu1", "onclick", "0-0"),
                   event("mainmenu1", "onclick", "1"), click("buttontoggle"), tick("Timer1"), click("buttontoggle"),
                   click("buttontimer"), tick("Timer1"), click("buttontimer"), tick("Timer1"),
                   click("form2__button1", "{i:Form2}"), click("panel1"), click("label1"),
                   changedByClick(changeGallery, "Label1"), resize(1024, 768), kHeart}},
        {.app = "showcase",
         .steps = {startup(), event("listbox1", "onchange", "1"), event("listbox1", "ondblclick", "1"),
                   click("radiobutton2"), click("radiobutton1"), event("radiogroup1", "onchange", "0"),
                   event("edit1", "onenter", "0"), event("edit1", "onchange", "typed"), event("edit1", "onexit", "0"),
                   event("stringgrid1", "onselectcell", "1,2"), event("stringgrid1", "onselectcell", "2,0"),
                   event("stringgrid1", "ondblclick", "0,0"), event("datetimepicker1", "onchange", "2026-03-04"),
                   event("checkbox1", "onclick", "true"), event("labeldouble", "ondblclick", "0"),
                   event("pagecontrol1", "onchange", "1"), event("spinedit1", "onchange", "9"), click("tabsheet2"),
                   click("buttonchange"), click("buttonmessage"), click("buttonask"), dialog(1, 6),
                   resize(1400, 900), startup(1000, 700), event("groupbox1", "onclick", "0"),
                   changedByClick(changeShowcase, "LabelLog"), kHeart}},
        {.app = "trees",
         .steps = {startup(), event("treeview1", "onchange", "5"), event("treeview1", "onexpand", "5"),
                   event("treeview1", "onexpand", "9"), event("treeview1", "ondblclick", "6"),
                   event("treeview1", "oncollapse", "1"), event("treeview1", "onchange", "999"),
                   event("checklistbox1", "onclickcheck", "0,1"), event("checklistbox1", "onclickcheck", "3,1"),
                   click("buttonchange"), changedByClick(changeTrees, "LabelLog"), click("buttondisable"), kHeart}},
        {.app = "rebuild",
         .steps = {startup(), mounted("{i:Form2}"), click("button1"), tick("Timer1"), tick("form2__timer1", "{i:Form2}"),
                   click("button1"), resize(900, 600), kHeart}},
        {.app = "inst",
         .steps = {startup(), mounted(), click("button1"), click("buttonthrow"), click("button1"),
                   R"({"m":"interaction","i":{i},"s":"inputquery","t":"ask","v":"Ann"})", kScroll, kCookie,
                   click("form2__button2", "{i:Form2}"), tick("form2__timer1", "{i:Form2}"),
                   tick("Timer1", "{i:Form2}"), uploadStep("Form2", "photo.png"), uploadStep("", "notes.txt"),
                   event("form1", "onclick", "0"), resize(640, 480), kHeart}},
    };
    for (const auto& session : sessions) {
        SCOPED_TRACE(session.app);
        // open frees the previous app's instances, opens this app under both collectors and
        // already compares the two pages.
        open(session.app);
        for (std::size_t i = 0; i < session.steps.size(); ++i) {
            // send reports a difference with ADD_FAILURE and goes on. The step index in the trace
            // is what tells which message made the answers part.
            SCOPED_TRACE("step " + std::to_string(i));
            // A string step is a message to send; otherwise the step is the function alternative,
            // run with this fixture.
            if (const auto* message = std::get_if<std::string>(&session.steps[i]))
                send(*message);
            else
                std::get<1>(session.steps[i])(*this);
        }
    }
}

TEST_F(ScriptedSessionsTest, APlugInThatDeclaresNothingIsAskedAgainAfterEveryEvent)
{
    open("gallery");
    // The mirror is made on both twins between messages, owned and parented by the form. Its
    // "mirror" hint property names LabelLog, the label it copies.
    change([](kivra::hosting::TForm& form) {
        auto* mirror = new TMirror(&form);
        mirror->SetName("Mirror1");
        mirror->SetParent(&form);
        kivra::pagegen::kySetProp(*mirror, "mirror", "LabelLog");
    });
    // startup is sent only after the mirror exists, so the exchange that follows already includes
    // it.
    send(startup());
    // Only the mirrored label changes, and the mirror's statement follows it.
    const struct {
        std::string message;
        const char* shown;
    } cases[] = {
        {click("button2"), R"(this.mirror1__cap=\"flat\";)"},
        {event("checkbox1", "onclick", "true"), R"(this.mirror1__cap=\"checked true\";)"},
        {click("form2__button1", "{i:Form2}"), R"(this.mirror1__cap=\"inner\";)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // send has already compared the two collectors' answers. Here the first answer must also
        // hold the mirror's statement with the label's new caption.
        const std::string answer = send(c.message);
        EXPECT_NE(answer.find(c.shown), std::string::npos) << answer;
    }
}

// Controls that come and go while the page lives: each step's changes are made by a click
// handler, and the answers of both collectors must agree after each.
TEST_F(ScriptedSessionsTest, ControlsMadeFreedAndOrphanedWhileThePageLives)
{
    using namespace kivra::hosting;
    using Change = std::function<void(TForm&)>;
    // The label is made with new and owned by the form. A later freeing step may delete it before
    // the form does.
    const auto make = [](const char* name, const char* caption) {
        return [name, caption](TForm& form) {
            auto* label = new TLabel(&form);
            label->SetName(name);
            label->SetParent(&form);
            label->Caption = caption;
        };
    };
    const auto caption = [](const char* name, const char* text) {
        return [name, text](TForm& form) { part<TControl>(form, name).Caption = text; };
    };
    // The component is deleted between events, through a click handler like every step in this
    // test. The page learns of it only through that click's answer.
    const auto freeing = [](const char* name) { return [name](TForm& form) { delete form.FindComponent(name); }; };
    const struct {
        const char* name;
        std::vector<Change> steps;
    } cases[] = {
        // A new label may take the place in memory of the one freed before it, made the same way.
        {.name = "a label freed and another made in its place",
         .steps = {make("Made1", "first"), caption("Made1", "one"), freeing("Made1"), make("Made2", "first"),
                   caption("Made2", "two"), freeing("Made2"), make("Made3", "first"), caption("Made3", "three")}},
        // Freeing a panel leaves its children without a parent, and so without its font.
        {.name = "a panel with a font of its own freed under its child",
         .steps = {[](TForm& form) {
                       // The panel's font of its own (size 20) is what LabelTicks takes once it is
                       // moved in. Freeing the panel in the next step then leaves that label with
                       // no parent.
                       auto* panel = new TPanel(&form);
                       panel->SetName("Big");
                       panel->SetParent(&form);
                       panel->ParentFont = false;
                       panel->Font.Size = 20;
                       part<TControl>(form, "LabelTicks").SetParent(panel);
                   },
                   freeing("Big")}},
        // An embedded form moved into another container, and renamed: its controls' page names follow.
        {.name = "an embedded form moved and renamed",
         .steps = {[](TForm& form) { part<TForm>(form, "Form2").SetParent(&part<TWinControl>(form, "Panel1")); },
                   [](TForm& form) { part<TForm>(form, "Form2").SetName("Inner"); }}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens gallery again, so controls made, moved or freed by the case before do
        // not carry over.
        open("gallery");
        send(startup());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // Every step's change runs in LabelLog's click handler. The handler is replaced at
            // each step, so each click runs only that step's change.
            clickMakes(*this, c.steps[i], "LabelLog");
            // A click the app handles itself follows each change. Both collectors must then agree
            // on a page that holds the new, freed or moved controls.
            send(click("button2"));
        }
    }
}

}  // namespace
}  // namespace kivra::processing
