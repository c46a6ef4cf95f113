#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hosting/HandedMessage.h"
#include "hosting/PluginKit.h"
#include "hosting/VclDlls.h"
#include "hosting/Vcl.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Components.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/Json.h"
#include "pagegen/JsonFiles.h"
#include "pagegen/Naming.h"
#include "tests/controls/StandardPlugins.h"
#include "tests/fixtures/MakeComponent.h"

namespace kivra::controls::testing {
namespace {

using namespace kivra::hosting;
using namespace kivra::pagegen;

class TForm2 : public TForm {
public:
    using TForm::TForm;
};

using kivra::tests::make;

std::unique_ptr<TForm1> newForm()
{
    auto form = std::make_unique<TForm1>(nullptr);
    form->SetName("Form1");
    return form;
}

const TKYVclDLL& pluginOf(const TComponent& c)
{
    const TKYVclDLL* dll = findVclDll(kyIsFormClass(c) ? "kytform.dll" : kyGetDllName(c));
    if (!dll)
        throw std::runtime_error("no plug-in for " + c.Name());
    return *dll;
}

// Posts an event message to the component's plug-in as event dispatch does.
void post(TComponent& c, const std::string& message)
{
    pluginOf(c).GetEvent(&c, message.c_str());
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// One of every standard control, owned by the form.
struct Gallery {
    std::unique_ptr<TForm1> form = newForm();
    TPanel* panel = make<TPanel>(form.get(), "Panel1", form.get());
    TButton* button = make<TButton>(form.get(), "Button1", panel);
    TButton* flat = make<TButton>(form.get(), "Button2", form.get());
    TLabel* label = make<TLabel>(form.get(), "Label1", form.get());
    TEdit* edit = make<TEdit>(form.get(), "Edit1", form.get());
    TMemo* memo = make<TMemo>(form.get(), "Memo1", form.get());
    TCheckBox* check = make<TCheckBox>(form.get(), "CheckBox1", form.get());
    TComboBox* combo = make<TComboBox>(form.get(), "ComboBox1", form.get());
    TImage* image = make<TImage>(form.get(), "Image1", form.get());
    TMaskEdit* masked = make<TMaskEdit>(form.get(), "MaskEdit1", form.get());
    TFloatSpinEdit* decimal = make<TFloatSpinEdit>(form.get(), "FloatSpinEdit1", form.get());
    TMainMenu* menu = make<TMainMenu>(form.get(), "MainMenu1");
    TMenuItem* file = make<TMenuItem>(form.get(), "File1");
    TMenuItem* open = make<TMenuItem>(form.get(), "Open1");
    TTimer* timer = make<TTimer>(form.get(), "Timer1");
    TForm2* embedded = make<TForm2>(form.get(), "Form2", panel);
    TButton* inner = make<TButton>(embedded, "Button1", embedded);

    Gallery()
    {
        flat->HelpKeyword = "flat";
        combo->Items = {"One", "Two"};
        file->Caption = "&File";
        open->Caption = "Open";
        menu->Items()->Add(file);
        file->Add(open);
        form->Menu = menu;
        masked->EditMask = "00-00";
    }
};

TEST(ControlPlugins, EveryStandardControlHasItsPlugin)
{
    Gallery g;
    for (TComponent* c : std::initializer_list<TComponent*>{g.panel, g.button, g.flat, g.label, g.edit, g.memo, g.check,
                                                            g.combo, g.image, g.menu, g.timer, g.embedded, g.masked, g.decimal}) {
        const TKYVclDLL& dll = pluginOf(*c);
        EXPECT_TRUE(dll.GetHead && dll.GetData && dll.GetAction && dll.GetEvent) << dll.DllName;
    }
    EXPECT_EQ(pluginOf(*g.flat).DllName, "kytbutton__flat.dll");
}

// Each statement assigns a data item the page declares, and an unchanged form gives no
// difference: what the server sends after an event always lands on something.
TEST(ControlPlugins, StatementsAssignTheDataItemsOfThePage)
{
    Gallery g;
    const std::string page = kyFormToHtml(*g.form);
    const std::string before = kyCollectActions(*g.form);
    const Json statements = Json::parse(before);
    int assignments = 0;
    for (std::size_t i = 0; i < statements.count(); ++i) {
        const std::string statement = statements[i].str();
        const std::size_t equals = statement.find('=');
        if (!statement.starts_with("this.") || statement.starts_with("this.Form"))
            continue;
        const std::string item = statement.substr(5, equals - 5);
        EXPECT_NE(page.find("\r\n" + item + ":"), std::string::npos) << statement;
        ++assignments;
    }
    EXPECT_GT(assignments, 0);
    EXPECT_EQ(kyDiffActions(before, kyCollectActions(*g.form)), "");
}

TEST(ControlPlugins, ChangesOnTheServerReachThePage)
{
    struct Case {
        const char* what;
        std::function<void(Gallery&)> change;
        const char* sent;  // a piece of the difference
    };
    const Case cases[] = {
        {"caption", [](Gallery& g) { g.button->Caption = "&Save && go"; }, "this.button1__cap=\"Save & go\";"},
        {"enabled", [](Gallery& g) { g.flat->Enabled = false; }, "this.button2__ena=false;"},
        {"visible", [](Gallery& g) { g.label->Visible = false; }, "this.label1__vis=false;"},
        {"label caption", [](Gallery& g) { g.label->Caption = "Hi"; }, "this.label1__cap=\"Hi\";"},
        {"text", [](Gallery& g) { g.edit->Text = "typed"; }, "this.edit1__txt=\"typed\";"},
        {"memo lines", [](Gallery& g) { g.memo->Text = "a\nb"; }, "this.memo1__txt=\"a\\nb\";"},
        {"checked", [](Gallery& g) { g.check->Checked = true; }, "this.checkbox1__chk=true;"},
        {"item index", [](Gallery& g) { g.combo->ItemIndex = 1; }, "this.combobox1__idx=1;"},
        {"items", [](Gallery& g) { g.combo->Items->Add("Three"); }, "this.combobox1__opt=[\"One\",\"Two\",\"Three\"];"},
        {"picture", [](Gallery& g) { g.image->Picture = "/img/a.png"; }, "this.image1__src=\"/img/a.png\";"},
        {"colour", [](Gallery& g) { g.panel->Color = clRed; }, "background-color:#FF0000;"},
        {"position", [](Gallery& g) { g.button->Left = 40; }, "left:40px;"},
        {"font", [](Gallery& g) { g.form->Font.Size = 14; }, "font-size:14pt;"},
        {"menu item", [](Gallery& g) { g.open->Enabled = false; }, "'0-0':{c:\"Open\",v:true,e:false}"},
        {"embedded form", [](Gallery& g) { g.inner->Caption = "In"; }, "this.form2__button1__cap=\"In\";"},
        {"masked text", [](Gallery& g) { g.masked->Text = "12-34"; }, "this.maskedit1__txt=\"12-34\";"},
        {"mask", [](Gallery& g) { g.masked->EditMask = "000"; }, "this.maskedit1__msk={k:\"000\",u:\"...\",p:\"___\"};"},
        {"decimal", [](Gallery& g) { g.decimal->Value = 2.25; }, "this.floatspinedit1__val=2.25;"},
        {"decimal places", [](Gallery& g) { g.decimal->Decimals = 3; }, "this.floatspinedit1__dec=3;"},
        // Panel1 lies at the top of the client area, below the menu bar until it goes.
        {"menu bar taken away", [](Gallery& g) { g.form->Menu = nullptr; }, "top:0px;"},
    };
    for (const Case& c : cases) {
        Gallery g;
        kyFormToHtml(*g.form);
        const std::string before = kyCollectActions(*g.form);
        c.change(g);
        const std::string sent = kyDiffActions(before, kyCollectActions(*g.form));
        EXPECT_NE(sent.find(c.sent), std::string::npos) << c.what << ": " << sent;
    }
}

// A popup menu's list waits hidden in the page, and knows the controls that open it: the
// controls name the menu, not the other way round, so its plug-in is asked after every event.
TEST(ControlPlugins, APopupMenuFollowsTheControlsThatNameIt)
{
    Gallery g;
    auto* popup = make<TPopupMenu>(g.form.get(), "PopupMenu1");
    for (const char* name : {"Cut1", "Line1", "Paste1"}) {
        auto* item = make<TMenuItem>(g.form.get(), name);
        item->Caption = std::string(name) == "Line1" ? "-" : std::string(name).substr(0, 3);
        popup->Items()->Add(item);
    }
    g.edit->PopupMenu = popup;
    const std::string page = kyFormToHtml(*g.form);
    for (const char* part : {"<ul id=\"popupmenu1\" role=\"menu\"", ":data-kyfor=\"popupmenu1__for\"", "<li role=\"separator\"",
                             "kyevent($event,'popupmenu1','2','onclick',", "popupmenu1__for:\"edit1\","})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    const struct {
        const char* what;
        std::function<void()> change;
        const char* sent;
    } steps[] = {
        {"another control names it", [&] { g.memo->PopupMenu = popup; }, "this.popupmenu1__for=\"edit1 memo1\";"},
        {"a control names it no more", [&] { g.edit->PopupMenu = nullptr; }, "this.popupmenu1__for=\"memo1\";"},
        {"an item disabled", [&] { popup->Items()->Items(2)->Enabled = false; }, "'2':{c:\"Pas\",v:true,e:false,k:false}"},
        {"an item checked", [&] { popup->Items()->Items(0)->Checked = true; }, "Cut\",v:true,e:true,k:true}"},
    };
    for (const auto& step : steps) {
        const std::string before = kyCollectActions(*g.form);
        step.change();
        const std::string sent = kyDiffActions(before, kyCollectActions(*g.form));
        EXPECT_NE(sent.find(step.sent), std::string::npos) << step.what << ": " << sent;
    }
    delete popup;
    EXPECT_EQ(g.memo->PopupMenu.get(), nullptr);
}

// Keys and tab order show in the page only where the app asks for them; key events run the
// handlers with the posted key and shift state.
TEST(ControlPlugins, KeysAndTabOrderReachThePageOnlyWhereAsked)
{
    Gallery plain;
    const std::string unchanged = kyFormToHtml(*plain.form);
    for (const char* absent : {"tabindex", "@keydown", "@keyup", "@keypress", "__hnt"})
        EXPECT_EQ(unchanged.find(absent), std::string::npos) << absent;

    Gallery g;
    std::string log;
    g.edit->TabOrder = 0;
    g.memo->TabStop = false;
    g.flat->Default = true;
    g.button->Cancel = true;
    g.inner->Default = true;
    g.edit->OnKeyDown = [&log](TObject*, std::uint16_t& key, TShiftState shift) {
        log += "down " + std::to_string(key) + " " + std::to_string(shift) + ";";
    };
    g.edit->OnKeyPress = [&log](TObject*, char32_t& key) { log += "press " + std::to_string(key) + ";"; };
    g.button->Hint = "Saves the \"order\"";
    g.button->ShowHint = true;
    const std::string page = kyFormToHtml(*g.form);
    EXPECT_NE(page.find("id=\"button1\" :style=\"button1__sty\" v-show=\"button1__vis\" :title=\"button1__hnt\""),
              std::string::npos);
    EXPECT_NE(page.find("button1__hnt:\"Saves the \\\"order\\\"\""), std::string::npos);
    EXPECT_NE(page.find("id=\"edit1\" :style=\"edit1__sty\" v-show=\"edit1__vis\" tabindex=\"1\""), std::string::npos);
    EXPECT_NE(page.find("id=\"memo1\" :style=\"memo1__sty\" v-show=\"memo1__vis\" tabindex=\"-1\""), std::string::npos);
    // Posted with the key's fields, not the DOM event, whose way up to the form stays open.
    EXPECT_NE(page.find("@keydown.native=\"kyevent({keyCode:$event.keyCode,"), std::string::npos);
    EXPECT_NE(page.find("ctrlKey:$event.ctrlKey},'edit1','val.keyCode===13?13:val.key.codePointAt(0)','onkeypress',"), std::string::npos);
    EXPECT_EQ(page.find("@keyup"), std::string::npos);
    // The page's form and the embedded one each click their own buttons.
    const std::size_t app = page.find("<div id=\"app\"");
    ASSERT_NE(app, std::string::npos);
    const std::string appLine = page.substr(app, page.find('\n', app) - app);
    EXPECT_NE(appLine.find("querySelector('#button2').click())\""), std::string::npos) << appLine;
    EXPECT_NE(appLine.find("@keydown.esc=\"$event.target.blur(),$event.currentTarget.querySelector('#button1').click()\""),
              std::string::npos)
        << appLine;
    // The embedded form keeps its keys from the page's form.
    EXPECT_NE(page.find("@keydown.enter.stop=\"($event.target.tagName"), std::string::npos);
    EXPECT_NE(page.find("querySelector('#form2__button1').click())\">"), std::string::npos);

    // The tooltip follows the Hint as its author writes it, not the hint properties the server
    // writes there (on an embedded form, the facts of the events it is sent).
    g.embedded->Hint = "Details";
    g.embedded->ShowHint = true;
    const std::string shown = kyFormToHtml(*g.form);
    EXPECT_NE(shown.find("form2__hnt:\"Details\""), std::string::npos);
    const struct {
        const char* what;
        std::function<void()> change;
        const char* sent;
    } tooltips[] = {
        {"the author writes the Hint", [&] { g.button->Hint = "Saves"; }, "this.button1__hnt=\"Saves\";"},
        {"the server sets a property", [&] { kySetProp(*g.button, "k", "v"); }, ""},
        {"the server sets a form's", [&] { kySetProp(*g.embedded, "__eventcomponent", "form2__button1"); }, ""},
        {"the author writes it again", [&] { g.button->Hint = "Keeps"; }, "this.button1__hnt=\"Keeps\";"},
        {"the server sets another", [&] { kySetProp(*g.button, "j", "w"); }, ""},
    };
    for (const auto& step : tooltips) {
        const std::string before = kyCollectActions(*g.form);
        step.change();
        EXPECT_EQ(kyDiffActions(before, kyCollectActions(*g.form)), step.sent) << step.what;
    }
    EXPECT_EQ(g.button->Hint.get(), R"({"k":"v","j":"w"})");
    EXPECT_EQ(kyGetProp(*g.embedded, "__eventcomponent"), "form2__button1");

    post(*g.edit, R"({"m":"event","c":"Edit1","e":"onkeydown","v":"13%2C5"})");
    post(*g.edit, R"({"m":"event","c":"Edit1","e":"onkeypress","v":"20013"})");
    post(*g.edit, R"({"m":"event","c":"Edit1","e":"onkeydown","v":"13"})");
    post(*g.edit, R"({"m":"event","c":"Edit1","e":"onkeydown","v":"x,1"})");
    EXPECT_EQ(log, "down 13 5;press 20013;");
}

TEST(ControlPlugins, AnAcceleratorMarksItsKeyAndALabelsGoesToItsControl)
{
    const struct {
        const char* caption;
        const char* keys;  // empty: no accelerator
    } cases[] = {
        {.caption = "&Save", .keys = "Alt+S"},
        {.caption = "sa&ve", .keys = "Alt+V"},
        {.caption = "Save && &Close", .keys = "Alt+C"},
        {.caption = "&1st", .keys = "Alt+1"},
        {.caption = "A&&B", .keys = ""},
        {.caption = "Save&", .keys = ""},
        {.caption = "&-x", .keys = ""},
        {.caption = "Save", .keys = ""},
        // The page is told which of the shown letters to underline when the same one comes earlier.
        {.caption = "Ad&d", .keys = "Alt+D\" data-kivra-accel=\"1"},
        {.caption = "D&&d &Done", .keys = "Alt+D\" data-kivra-accel=\"2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        Gallery g;
        g.button->Caption = c.caption;
        const std::string page = kyFormToHtml(*g.form);
        const std::string attribute = std::string(" aria-keyshortcuts=\"") + c.keys + "\"";
        if (*c.keys)
            EXPECT_NE(page.find("v-show=\"button1__vis\"" + attribute), std::string::npos);
        else
            EXPECT_EQ(page.find("aria-keyshortcuts"), std::string::npos);
    }

    // A label shows "&" as it is, unless it names a control: then it is that control's
    // accelerator, shown as a desktop shows it, and follows later captions so.
    Gallery g;
    g.label->Caption = "&Amount";
    std::string page = kyFormToHtml(*g.form);
    EXPECT_NE(page.find("label1__cap:\"&Amount\","), std::string::npos);
    EXPECT_EQ(page.find("aria-keyshortcuts"), std::string::npos);
    g.label->FocusControl = g.edit;
    page = kyFormToHtml(*g.form);
    EXPECT_NE(page.find("v-show=\"label1__vis\" aria-keyshortcuts=\"Alt+A\" data-kivra-for=\"edit1\">"), std::string::npos);
    EXPECT_NE(page.find("label1__cap:\"Amount\","), std::string::npos);
    const std::string before = kyCollectActions(*g.form);
    g.label->Caption = "&Total";
    EXPECT_EQ(kyDiffActions(before, kyCollectActions(*g.form)), "this.label1__cap=\"Total\";");
    // A control freed since is not looked at.
    delete g.edit;
    EXPECT_EQ(kyFormToHtml(*g.form).find("data-kivra-for"), std::string::npos);
}

TEST(ControlPlugins, ALabelOrPictureThatHandlesClicksIsPressedFromTheKeyboard)
{
    const struct {
        const char* what;
        std::function<void(Gallery&)> setUp;
        const char* pressed;  // the event Enter posts, empty: no tab stop
    } cases[] = {
        {.what = "a label without handlers", .setUp = [](Gallery&) {}, .pressed = ""},
        {.what = "a clicked label", .setUp = [](Gallery& g) { g.label->OnClick = [](TObject*) {}; }, .pressed = "'label1','0','onclick'"},
        {.what = "a double-clicked label",
         .setUp = [](Gallery& g) { g.label->OnDblClick = [](TObject*) {}; },
         .pressed = "'label1','0','ondblclick'"},
        {.what = "a link",
         .setUp =
             [](Gallery& g) {
                 g.label->OnClick = [](TObject*) {};
                 kivra::sdk::setHintProperty(*g.label, "href", "https://example.org/");
             },
         .pressed = ""},
        {.what = "a clicked picture without a name", .setUp = [](Gallery& g) { g.image->OnClick = [](TObject*) {}; }, .pressed = ""},
        {.what = "a clicked picture with a name",
         .setUp =
             [](Gallery& g) {
                 g.image->OnClick = [](TObject*) {};
                 g.image->AccessibleName = "Logo";
             },
         .pressed = "'image1','0','onclick'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Gallery g;
        c.setUp(g);
        const std::string page = kyFormToHtml(*g.form);
        const std::string keys = "tabindex=\"0\" role=\"button\" @keydown.enter.space.self.prevent.stop=\"kyevent($event,";
        if (*c.pressed)
            EXPECT_NE(page.find(keys + c.pressed), std::string::npos);
        else
            EXPECT_EQ(page.find("role=\"button\""), std::string::npos);
    }
}

// A stopped timer stops in the page; one switched on again starts there and leaves the
// server's timer off, as the page builder does.
TEST(ControlPlugins, TimerStateFollowsThroughStatements)
{
    Gallery g;
    g.timer->Interval = 250;
    kyFormToHtml(*g.form);
    std::string before = kyCollectActions(*g.form);

    g.timer->DesignInfo = 0;
    std::string after = kyCollectActions(*g.form);
    EXPECT_EQ(kyDiffActions(before, after), "if (window.timer1__tmr) {clearInterval(window.timer1__tmr);window.timer1__tmr=null;}");

    EXPECT_FALSE(g.timer->Enabled);

    g.timer->Enabled = true;
    before = kyCollectActions(*g.form);
    const std::string started = kyDiffActions(after, before);
    EXPECT_TRUE(started.starts_with("if (!window.timer1__tmr || window.timer1__ms !== 250) {clearInterval(window.timer1__tmr);"
                                    "window.timer1__ms=250;window.timer1__tmr=window.setInterval("))
        << started;
    EXPECT_NE(started.find("\"c\":\"Timer1\""), std::string::npos) << started;
    EXPECT_NE(started.find("}, 250);}"), std::string::npos) << started;
    EXPECT_TRUE(g.timer->Enabled) << "it reads as running while the page runs it";
    EXPECT_EQ(g.timer->DesignInfo, 1);

    // A new pace restarts it in the page; Enabled false stops it.
    g.timer->Interval = 100;
    after = kyCollectActions(*g.form);
    EXPECT_NE(kyDiffActions(before, after).find("window.timer1__ms !== 100) {clearInterval(window.timer1__tmr);"),
              std::string::npos);
    g.timer->Enabled = false;
    EXPECT_EQ(kyDiffActions(after, kyCollectActions(*g.form)),
              "if (window.timer1__tmr) {clearInterval(window.timer1__tmr);window.timer1__tmr=null;}");
    EXPECT_EQ(g.timer->DesignInfo, 0);
}

TEST(ControlPlugins, EventsRunTheHandlersWithThePostedValues)
{
    struct Case {
        const char* what;
        // Wires the handlers to append what they see to the log; answers the target.
        std::function<TComponent*(Gallery&, std::string&)> target;
        const char* message;
        const char* log;
    };
    const auto clicks = [](TControl* c, std::string& log) {
        c->OnClick = [&log, c](TObject*) { log += "click " + c->Name() + ";"; };
        return c;
    };
    const auto edits = [](auto* e, std::string& log) {
        e->OnChange = [&log, e](TObject*) { log += "change " + std::string(e->Text) + ";"; };
        return static_cast<TComponent*>(e);
    };
    const auto combos = [](TComboBox* c, std::string& log) {
        c->OnChange = [&log, c](TObject*) { log += std::to_string(c->ItemIndex) + " " + c->Text + ";"; };
        return c;
    };
    const auto checks = [](TCheckBox* c, std::string& log) {
        c->OnClick = [&log, c](TObject*) { log += c->Checked ? "on;" : "off;"; };
        c->Checked = true;
        return c;
    };
    const auto menus = [](Gallery& g, std::string& log) {
        g.open->OnClick = [&log](TObject*) { log += "open;"; };
        return g.menu;
    };
    const auto uploads = [](Gallery& g, std::string& log) {
        g.form->OnStartDock = [&log](TObject*, TDragDockObject*&) { log += "start;"; };
        g.form->OnEndDock = [&log](TObject*, TObject*, int, int) { log += "end;"; };
        g.form->OnClick = [&log](TObject*) { log += "form click;"; };
        return g.form.get();
    };
    const auto ticks = [](TTimer* t, int designInfo, std::string& log) {
        t->OnTimer = [&log](TObject*) { log += "tick;"; };
        t->DesignInfo = designInfo;
        return t;
    };
    const Case cases[] = {
        {"button", [&](Gallery& g, std::string& log) { return clicks(g.button, log); }, R"({"e":"onclick","v":"0"})", "click Button1;"},
        {"label", [&](Gallery& g, std::string& log) { return clicks(g.label, log); }, R"({"e":"onclick","v":"0"})", "click Label1;"},
        {"image", [&](Gallery& g, std::string& log) { return clicks(g.image, log); }, R"({"e":"onclick"})", "click Image1;"},
        // The value was escaped by kyevent before the whole message was.
        {"edit", [&](Gallery& g, std::string& log) { return edits(g.edit, log); }, R"({"e":"onchange","v":"a%20b%u4E2D%22"})",
         "change a b\xE4\xB8\xAD\";"},
        {"memo", [&](Gallery& g, std::string& log) { return edits(g.memo, log); }, R"({"v":"one%0Atwo"})", "change one\ntwo;"},
        {"edit emptied", [&](Gallery& g, std::string& log) { return edits(g.edit, log); }, R"({"v":""})", "change ;"},
        {"check off", [&](Gallery& g, std::string& log) { return checks(g.check, log); }, R"({"v":"false"})", "off;"},
        {"check on", [&](Gallery& g, std::string& log) { return checks(g.check, log); }, R"({"v":"true"})", "on;"},
        {"combo", [&](Gallery& g, std::string& log) { return combos(g.combo, log); }, R"({"v":"1"})", "1 Two;"},
        {"combo past the items", [&](Gallery& g, std::string& log) { return combos(g.combo, log); }, R"({"v":"2"})", ""},
        {"combo no number", [&](Gallery& g, std::string& log) { return combos(g.combo, log); }, R"({"v":"1x"})", ""},
        {"menu item", menus, R"({"v":"0-0"})", "open;"},
        {"menu path too deep", menus, R"({"v":"0-0-0"})", ""},
        {"menu path outside", menus, R"({"v":"0-3"})", ""},
        {"menu no path", menus, R"({"v":""})", ""},
        {"upload start", uploads, R"({"c":"Form1","e":"onstartdock","v":"__start__"})", "start;"},
        {"upload end", uploads, R"({"c":"Form1","e":"onenddock","v":"__success__"})", "end;"},
        {"form click", uploads, R"({"c":"Form1","e":"onclick","v":"0"})", "form click;"},
        {"timer in the page", [&](Gallery& g, std::string& log) { return ticks(g.timer, 1, log); }, R"({"c":"Timer1"})", "tick;"},
        {"timer stopped", [&](Gallery& g, std::string& log) { return ticks(g.timer, 0, log); }, R"({"c":"Timer1"})", ""},
        {"edit without a value", [&](Gallery& g, std::string& log) { return edits(g.edit, log); }, R"({"e":"onchange"})", ""},
        {"not JSON", [&](Gallery& g, std::string& log) { return checks(g.check, log); }, "{", ""},
    };
    for (const Case& c : cases) {
        Gallery g;
        std::string log;
        TComponent* target = c.target(g, log);
        post(*target, c.message);
        EXPECT_EQ(log, c.log) << c.what;
    }

    Gallery g;
    std::string log;
    menus(g, log)->Items()->Items(0)->Items(0)->Enabled = false;
    post(*g.menu, R"({"v":"0-0"})");
    EXPECT_EQ(log, "") << "a disabled menu item does not run";
}

// While the server hands a plug-in an event message, the plug-in kit reads the server's own
// parse of it: the same event as the handed text read by itself, for every shape a page or a
// hostile client can post.
TEST(ControlPlugins, AHandedMessageReadsAsItsText)
{
    const char* messages[] = {
        R"({"m":"event","i":1,"c":"button1","e":"onclick","v":"0"})",
        R"({"c":"edit1","e":"onchange","v":"%u4E2D%20a%2522%"})",
        R"({"e":"onchange","v":1.50})",
        R"({"e":"onchange","v":-0,"v":2,"e":"onclick"})",
        R"({"E":"ondblclick","V":true})",
        R"({"e":"onchange","v":null})",
        R"({"e":"onchange","v":[1,{"v":2}]})",
        R"({"e":"onchange","v":"__start__"})",
        R"({"e":"onchange","v":"__success__"})",
        R"({"e":5,"v":1e300})",
        R"({"e":"onchange","v":"\u00e9\ud83d\ude00\"\\\n"})",
        R"({"e":"onchange","v":12345678901234567890123})",
        R"({"e":"onchange","v":0.1000000000000000055511151231257827})",
        R"({"v":"only a value"})",
        R"([1,2])",
    };
    const auto fields = [](const Event& e) { return std::tie(e.name, e.value, e.hasValue, e.uploadStart, e.uploadEnd); };
    for (const char* original : messages) {
        const Json message = kyParseContainer(original);
        const std::string text = message.write();
        const Event fromText = readEvent(text);
        const kivra::hosting::HandedMessage handed(text, message);
        EXPECT_EQ(fields(readEvent(text)), fields(fromText)) << original;
        // Another text than the one being handed is read as itself.
        EXPECT_EQ(readEvent(R"({"e":"other"})").name, "other");
    }
}

// The controls of an embedded form post to that form's own handle under their full name,
// so that event dispatch finds them there.
TEST(ControlPlugins, EventsPostToTheHandleOfTheOwningForm)
{
    Gallery g;
    const auto headOf = [](TComponent& c) { return joined(kyPluginLines(pluginOf(c).GetHead, c)); };
    EXPECT_NE(headOf(*g.inner).find("'form2__button1','0','onclick'," + std::to_string(g.embedded->Handle()) + ")"),
              std::string::npos)
        << headOf(*g.inner);
    EXPECT_NE(headOf(*g.button).find("'button1','0','onclick'," + std::to_string(g.form->Handle()) + ")"), std::string::npos)
        << headOf(*g.button);
}

TEST(ControlPlugins, ControlsShowTheFontTheyInherit)
{
    Gallery g;
    g.form->Font.Name = "Arial";
    g.form->Font.Size = 12;
    g.panel->ParentFont = false;
    g.panel->Font.Name = "Courier New";
    g.label->ParentFont = false;
    g.label->Font.Name = "Verdana";
    g.label->Font.Size = 8;
    g.label->Font.Bold = true;
    const auto styleOf = [](TControl& c) { return joined(kyPluginLines(pluginOf(c).GetData, c)); };
    EXPECT_NE(styleOf(*g.edit).find("font-family:\\'Arial\\',sans-serif;font-size:12pt;"), std::string::npos) << styleOf(*g.edit);
    EXPECT_NE(styleOf(*g.button).find("font-family:\\'Courier New\\',sans-serif;font-size:9pt;"), std::string::npos) << styleOf(*g.button);
    EXPECT_NE(styleOf(*g.label).find("font-family:\\'Verdana\\',sans-serif;font-size:8pt;"), std::string::npos);
    EXPECT_NE(styleOf(*g.label).find("font-weight:bold;"), std::string::npos);
}

// A rebuilt page turns the head's style lines into script strings, which a double quote
// would end.
TEST(ControlPlugins, HeadLinesCarryNoDoubleQuote)
{
    Gallery g;
    const std::string page = kyFormToHtml(*g.form);
    const std::size_t from = page.find("<!--[style_start]-->");
    const std::size_t to = page.find("<!--[style_end]-->");
    ASSERT_LT(from, to);
    const std::string head = page.substr(from, to - from);
    EXPECT_NE(head.find("<style>"), std::string::npos);
    EXPECT_EQ(head.find('"'), std::string::npos) << head;
}

// A plug-in handed a component of another class answers nothing and runs nothing.
TEST(ControlPlugins, AnotherClassGetsNothing)
{
    Gallery g;
    bool clicked = false;
    g.label->OnClick = [&clicked](TObject*) { clicked = true; };
    const TKYVclDLL* button = findVclDll("kytbutton.dll");
    ASSERT_NE(button, nullptr);
    for (const TKyGetSlot slot : {button->GetHead, button->GetData, button->GetAction, button->GetExtra})
        EXPECT_STREQ(slot(g.label), "[]");
    button->GetEvent(g.label, R"({"e":"onclick"})");
    EXPECT_FALSE(clicked);
}

// The binary export hands over the very lines the JSON exports give, in every slot, whatever
// text the controls hold; every standard plug-in has it, and all but the menus (whose states
// come from their items, their form's Menu and the controls that name them) let the host keep
// their statements.
TEST(ControlPlugins, BinaryLinesAreTheJsonExportsLines)
{
    for (const TKYVclDLL& dll : gaVclDlls) {
        EXPECT_NE(dll.GetLines, nullptr) << dll.DllName;
        const bool menu = dll.DllName == "kytmainmenu.dll" || dll.DllName == "kytpopupmenu.dll";
        EXPECT_EQ(dll.Flags, menu ? 0u : kyFlagOwnStatements) << dll.DllName;
    }
    for (const char* text : {"plain", "say \"hi\" \\ </script>", "two\nlines\ttab", "Grüße \xE2\x80\xA8", "\x01\x1F"}) {
        Gallery g;
        for (TControl* c : std::initializer_list<TControl*>{g.button, g.label, g.memo, g.combo, g.image})
            c->Caption = text;
        g.edit->Text = text;
        g.memo->Lines->Add(text);
        g.combo->Items->Add(text);
        g.open->Caption = text;
        for (int i = 0; i < g.form->ComponentCount(); ++i) {
            TComponent& c = *g.form->Components(i);
            const TKYVclDLL* dll = findVclDll(kyGetDllName(c));
            if (!dll)
                continue;
            for (const auto& [slot, name, json] : kySlotExports)
                EXPECT_EQ(kyPluginLines(*dll, slot, c), kyPluginLines(dll->*json, c))
                    << dll->DllName << " slot " << static_cast<int>(slot) << " with " << text;
        }
    }
}

// Text that is not UTF-8 (a byte from a Latin-1 database) made the JSON answer unreadable, and
// the control lost every line; the binary export hands the lines over as they are.
TEST(ControlPlugins, BinaryLinesKeepTextThatIsNotUtf8)
{
    Gallery g;
    g.label->Caption = "caf\xE9";
    const std::vector<std::string> lines = kyPluginLines(pluginOf(*g.label), TKySlot::action, *g.label);
    EXPECT_NE(joined(lines).find("this.label1__cap=\"caf\xE9\";"), std::string::npos) << joined(lines);
}

// The fast collector keeps statements between events and asks again only where a write can
// reach. Each write below, made on twin forms, must give the snapshot and the sent statements
// that asking every plug-in again gives.
TEST(ControlPlugins, FastCollectorFollowsEveryWriteThatChangesAStatement)
{
    struct Case {
        const char* what;
        std::function<void(Gallery&)> write;
        bool shows = true;
    };
    const Case cases[] = {
        {"own caption", [](Gallery& g) { g.label->Caption = "Changed"; }},
        {"parent's font, shown by the child", [](Gallery& g) {
             g.panel->ParentFont = false;
             g.panel->Font.Size = 14;
         }},
        {"form's font, shown by every control", [](Gallery& g) { g.form->Font.Name = "Arial"; }},
        {"hint property", [](Gallery& g) { kySetProp(*g.label, "href", "https://example.org/"); }},
        // Its lines come last, where the snapshot before had none to compare with.
        {"control of the embedded form placed outside it", [](Gallery& g) { make<TLabel>(g.embedded, "Label5", g.panel); },
         false},
        {"owner renamed, page names of its controls", [](Gallery& g) { g.embedded->SetName("Form3"); }},
        {"moved into a parent of another font", [](Gallery& g) { g.label->SetParent(g.panel); }},
        {"list items", [](Gallery& g) { g.combo->Items->Add("Three"); }},
        {"timer stopped by the app", [](Gallery& g) { g.timer->DesignInfo = 0; }},
        {"menu item, whose plug-in declares nothing", [](Gallery& g) { g.open->Caption = "Open..."; }},
        {"form's menu bar taken away, the top of every control below it", [](Gallery& g) { g.form->Menu = nullptr; }},
        {"mask, shown by the masked edit", [](Gallery& g) { g.masked->EditMask = "LL"; }},
        {"one-shot mark", [](Gallery& g) { g.label->ParentCustomHint = false; }},
        {"embedded form's mark", [](Gallery& g) { g.embedded->ParentCustomHint = false; }},
        {"new control, before a freed one", [](Gallery& g) {
             make<TLabel>(g.form.get(), "Label9", g.panel)->Caption = "New";
             delete g.check;
         }},
        {"the new control's caption", [](Gallery& g) {
             dynamic_cast<TLabel&>(*g.form->FindComponent("Label9")).Caption = "Newer";
         }},
        {"form's page facts, then its caption", [](Gallery& g) {
             kySetProp(*g.form, "os", "2");
             g.form->HelpFile = "alert(1);";
             g.form->Caption = "Title";
         }},
        // Its plug-in is chosen again: a variant that is not installed gives no statements.
        {"variant changed to one without a plug-in", [](Gallery& g) { g.flat->HelpKeyword = "gone"; }},
    };
    Gallery fast;
    Gallery plain;
    for (const Case& c : cases) {
        const Snapshot fastBefore = kyCollectSnapshot(*fast.form, Collector::fast);
        const Snapshot plainBefore = kyCollectSnapshot(*plain.form, Collector::straightforward);
        c.write(fast);
        c.write(plain);
        const Snapshot fastAfter = kyCollectSnapshot(*fast.form, Collector::fast);
        const Snapshot plainAfter = kyCollectSnapshot(*plain.form, Collector::straightforward);
        EXPECT_EQ(fastAfter.json(), plainAfter.json()) << c.what;
        const std::string sent = kyDiffSnapshots(fastBefore, fastAfter);
        EXPECT_EQ(sent, kyDiffSnapshots(plainBefore, plainAfter)) << c.what;
        EXPECT_EQ(sent != "", c.shows) << c.what;
    }
    kyForgetCollected(*fast.form);
}

}  // namespace
}  // namespace kivra::controls::testing

namespace kivra::controls::testing {
namespace {

// A grid of a header and rows "r1".."rN" with their numbers, plain or with editing.
struct GridForm {
    std::unique_ptr<TForm1> form = newForm();
    TStringGrid* grid = make<TStringGrid>(form.get(), "Grid", form.get());

    GridForm(int rows, bool full)
    {
        grid->SetBounds(0, 0, 300, 25 * 12 + 32);
        grid->ColCount = 2;
        grid->RowCount = 1;
        grid->Cells[0][0] = "Name";
        grid->Cells[1][0] = "N";
        for (int r = 1; r <= rows; ++r)
            grid->AddRow({"r" + std::to_string(r), std::to_string(r)});
        if (full)
            grid->Options = goEditing;
    }
};

// Only what changed goes to the page: a changed cell sends its row, an added row that row, and
// the number of statements never changes, so that the collector's comparison by position holds.
TEST(ControlPlugins, AGridSendsTheRowsThatChangedAlone)
{
    struct Case {
        const char* what;
        int rows;
        bool full;
        std::function<void(TStringGrid&)> change;
        std::vector<std::string> sent;
        std::vector<std::string> notSent;
    };
    const Case cases[] = {
        {"one cell", 3, false, [](TStringGrid& g) { g.Cells[1][2] = "x"; },
         {R"(this.$set(this.grid__rows,1,["r2","x"]);)"}, {"\"r1\"", "\"r3\""}},
        {"one cell of the full table", 3, true, [](TStringGrid& g) { g.Cells[0][3] = "y"; },
         {R"(this.$set(this.grid__rows,2,["y","3"]);)"}, {"\"r1\"", "\"r2\""}},
        {"an added row", 3, false, [](TStringGrid& g) { g.AddRow({"r4", "4"}); },
         {R"(this.$set(this.grid__rows,3,["r4","4"]);)"}, {"\"r1\"", "\"r3\""}},
        {"a deleted last row", 3, true, [](TStringGrid& g) { g.DeleteRow(3); }, {"this.grid__rows.splice(2);"}, {"\"r1\""}},
        {"a cell on a page not shown", 300, false, [](TStringGrid& g) { g.Cells[1][250] = "z"; }, {}, {"\"z\""}},
        {"a cell on the page shown", 300, false, [](TStringGrid& g) { g.Cells[1][5] = "z"; },
         {R"(this.$set(this.grid__rows,4,["r5","z"]);)"}, {"\"r4\""}},
        {"the last page", 300, false, [](TStringGrid& g) { g.ShowPage(28); },
         {R"(this.$set(this.grid__rows,0,["r298","298"]);)", R"(this.$set(this.grid__rows,2,["r300","300"]);)",
          "this.grid__rows.splice(3);", "this.grid__pg=28;"},
         {"\"r297\""}},
    };
    for (const Case& c : cases) {
        GridForm f(c.rows, c.full);
        kyFormToHtml(*f.form);
        const std::string before = kyCollectActions(*f.form);
        c.change(*f.grid);
        const std::string after = kyCollectActions(*f.form);
        EXPECT_EQ(Json::parse(before).count(), Json::parse(after).count()) << c.what;
        const std::string sent = kyDiffActions(before, after);
        for (const std::string& piece : c.sent)
            EXPECT_NE(sent.find(piece), std::string::npos) << c.what << ": " << sent;
        for (const std::string& piece : c.notSent)
            EXPECT_EQ(sent.find(piece), std::string::npos) << c.what << ": " << sent;
        EXPECT_LT(sent.size(), 1024u) << c.what;
    }

    // Fixed rows come first on every page and fixed columns are marked, never editable.
    {
        GridForm f(30, true);
        f.grid->FixedRows = 2;
        f.grid->FixedCols = 1;
        f.grid->PageRows = 5;
        f.grid->ShowPage(2);
        const std::string page = kyFormToHtml(*f.form);
        EXPECT_NE(page.find(R"(grid__rows:[["r1","1"],["r7","7"],["r8","8"],)"), std::string::npos) << page;
        EXPECT_NE(page.find("grid__nfx:1,"), std::string::npos);
        EXPECT_NE(page.find(R"({i:0,t:"Name",w:64,a:"left",f:true,e:false})"), std::string::npos);
        EXPECT_NE(page.find(R"({i:1,t:"N",w:64,a:"left",f:false,e:true})"), std::string::npos);
        post(*f.grid, R"({"m":"event","e":"onselectcell","v":"0,1"})");
        EXPECT_TRUE(f.grid->Selection().empty()) << "a fixed row is not selected";
        post(*f.grid, R"({"m":"event","e":"onselectcell","v":"1,1"})");
        EXPECT_EQ(f.grid->Selection(), std::vector<int>{7});
    }

    // A plain table that comes to need the full one (rows past a page, columns set) has its
    // page built again; a change that keeps the table does not.
    const std::function<void(TStringGrid&)> switches[] = {
        [](TStringGrid& g) {
            for (int r = 0; r < TStringGrid::kPageRowLimit; ++r)
                g.AddRow({"more"});
        },
        [](TStringGrid& g) { g.SetColumn(1, {.Alignment = taRightJustify}); },
        [](TStringGrid& g) { g.OnSelectionChange = [](TObject*) {}; },
    };
    for (const auto& change : switches) {
        GridForm f(3, false);
        kyFormToHtml(*f.form);
        f.grid->Cells[0][1] = "same table";
        EXPECT_FALSE(f.form->DockSite);
        change(*f.grid);
        EXPECT_TRUE(f.form->DockSite);
        f.form->DockSite = false;
        EXPECT_NE(kyFormToHtml(*f.form).find("kygridbox"), std::string::npos);
    }

    // A grid of many rows shows one page of them, plain and full alike.
    for (const bool full : {false, true}) {
        GridForm f(10000, full);
        const std::string page = kyFormToHtml(*f.form);
        EXPECT_NE(page.find("\"r11\""), std::string::npos);
        EXPECT_EQ(page.find("\"r12\""), std::string::npos) << "eleven rows fit a page";
        EXPECT_NE(page.find("el-pagination"), std::string::npos);
        EXPECT_LT(page.size(), 100u * 1024);
    }
}

// The page's requests reach the grid's rules: a refused one raises the refusal, and a plain
// grid ignores a click it cannot place, as it always did.
TEST(ControlPlugins, GridEventsGoThroughTheGridsRules)
{
    GridForm plain(3, false);
    EXPECT_NO_THROW(post(*plain.grid, R"({"m":"event","e":"onselectcell","v":"9,0"})"));
    post(*plain.grid, R"({"m":"event","e":"onselectcell","v":"2,1"})");
    EXPECT_EQ((std::vector<int>{plain.grid->Row, plain.grid->Col}), (std::vector<int>{3, 1}));

    GridForm full(30, true);
    full.grid->PageRows = 10;
    full.grid->ShowPage(2);
    post(*full.grid, R"({"m":"event","e":"onsetedittext","v":"1,0,Zed%2C%20Jr"})");
    EXPECT_EQ(full.grid->Cell(0, 12), "Zed, Jr") << "the row counted on the page shown, commas kept in the text";
    EXPECT_THROW(post(*full.grid, R"({"m":"event","e":"onsetedittext","v":"10,0,x"})"), EInputRefused);
    EXPECT_THROW(post(*full.grid, R"({"m":"event","e":"onpage","v":"4"})"), EInputRefused);
    post(*full.grid, R"({"m":"event","e":"onpage","v":"3"})");
    EXPECT_EQ(full.grid->TopRow, 21);
}

}  // namespace
}  // namespace kivra::controls::testing
