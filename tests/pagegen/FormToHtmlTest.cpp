/*
 * Tests that build forms in memory from fixture controls, render them with kyFormToHtml or
 * kyFormToPage, and check the page split into lines with fixture helpers such as pageLines,
 * between, lineOf and lineWith. The cases cover the order of markup, data, mounted and methods
 * code, hint JSON that adds head lines, extra lines and a height, timers handed to the browser,
 * embedded forms, controls that fail, placeholder filling, locale and disconnect text, and state
 * the generator keeps from one page to the next. The last test loads two builds of an app library
 * at one path in turn through LibraryLoader and checks that each page follows the classes of the
 * library loaded at that moment.
 */
#include "pagegen/FormToHtml.h"

#include <filesystem>
#include <memory>

#include "PageFixtures.h"
#include "hosting/Contracts.h"
#include "hosting/LibraryLoader.h"
#include "pagegen/Globals.h"
#include "pagegen/TextCoding.h"
#include "tests/fixtures/TempDir.h"

namespace kivra::pagegen::testing {
namespace {

// Every form is named Form1, so the expected identifiers such as Form1__hei, form1__top and
// Form1hearttimer stay fixed; the unique_ptr releases the form when the test ends.
std::unique_ptr<TForm1> newForm()
{
    auto form = std::make_unique<TForm1>(nullptr);
    form->SetName("Form1");
    return form;
}

// The example form: a panel holding a button, an enabled timer and a main menu.
TEST(FormToHtml, ExampleFormGivesItsLinesInOrder)
{
    auto form = newForm();
    // make takes the owner, the name and, for controls, the parent; the panel's parent is the form
    // itself, so it is a top-level control.
    auto* panel = make<TPanel>(form.get(), "Panel1", form.get());
    panel->Caption = "P";
    panel->Hint = R"({"extra":["<script src=\"a.js\"></script>","<style>.p{}</style>"]})";
    auto* button = make<TButton>(form.get(), "Button1", panel);
    button->Caption = "OK";
    button->Hint = R"({"extra":["<SCRIPT src=\"a.js\"></script>","<link rel=\"stylesheet\" href=\"b.css\">"]})";
    make<TTimer>(form.get(), "Timer1")->Interval = 1000;
    make<TMainMenu>(form.get(), "MainMenu1");

    const std::string page = kyFormToHtml(*form);
    const auto lines = pageLines(page);

    EXPECT_EQ(between(lines, "<!--[style_start]-->", "<!--[style_end]-->"),
              (std::vector<std::string>{"<script src=\"a.js\"></script>", "<style>.p{}</style>",
                                        "<link rel=\"stylesheet\" href=\"b.css\">"}));
    // Each control opens a div with id fx-<lowercased name> and a {{name__fx}} binding, and its
    // children nest inside it before its closing div. The timer has no markup; the menu's div
    // follows the panel's.
    EXPECT_EQ(between(lines, "<input id=\"kivra__inp\"", "<el-dialog"),
              (std::vector<std::string>{"<div id=\"fx-panel1\">{{panel1__fx}}", "<div id=\"fx-button1\">{{button1__fx}}",
                                        "</div>", "</div>", "<div id=\"fx-mainmenu1\">{{mainmenu1__fx}}", "</div>"}));
    // The data entries list a child before its parent (button1, then panel1). A caption becomes
    // the quoted value, and the menu, which has none, gets "".
    EXPECT_EQ(between(lines, "Form1__hei:", "form1__top:"),
              (std::vector<std::string>{"button1__fx:\"OK\",", "panel1__fx:\"P\",", "mainmenu1__fx:\"\","}));
    // The timer's block: its stop line, then its start, one item of three lines.
    const auto mounted = between(lines, "window.addEventListener('beforeunload'", "clearInterval(window.Form1hearttimer);");
    // Six lines: the mounted comments for button1 and panel1, again child first, then the timer's
    // stop line and its three-line setInterval block.
    ASSERT_EQ(mounted.size(), 6u);
    EXPECT_EQ(mounted[0], "/*mounted button1*/");
    EXPECT_EQ(mounted[1], "/*mounted panel1*/");
    EXPECT_EQ(mounted[2], "if (window.timer1__tmr != null) {clearInterval(timer1__tmr);timer1__tmr=null;};");
    EXPECT_EQ(mounted[3], "timer1__tmr = window.setInterval(function() {");
    // The posted body keeps the [!handle!] and [!shuntflag!] placeholders for kyFillPlaceholders,
    // and "c" carries the timer's name as it was given.
    EXPECT_NE(mounted[4].find(R"('{"m":"event","i":[!handle!],"c":"Timer1"}',{headers:{shuntflag:[!shuntflag!]}}))"),
              std::string::npos);
    EXPECT_EQ(mounted[5], "}, 1000);");
    // Click methods follow the onbeforeunload handler in the same child-first order as the data.
    EXPECT_EQ(between(lines, "\"m\":\"onbeforeunload\"", "kynotify(caption, text) {"),
              (std::vector<std::string>{"    }", "},", "button1__click() {},", "panel1__click() {},"}));
}

TEST(FormToHtml, EmptyFormGivesTheWholeShellWithTrimmedLines)
{
    auto form = newForm();
    const std::string page = kyFormToHtml(*form);
    const auto lines = pageLines(page);

    // The last line also ends in CR LF.
    ASSERT_TRUE(page.ends_with("</html>\r\n"));
    // Without a locale setting the page is the plain one, in Chinese.
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html lang=\"zh-CN\">\r\n\r\n<head>\r\n    <meta charset=\"utf-8\">\r\n"));
    // Every line ends in CR LF, the inner lines of the one-item blocks as well.
    EXPECT_EQ(count(page, "\n"), count(page, "\r\n")) << "a line feed outside the line ends";
    EXPECT_EQ(count(page, "\r"), count(page, "\r\n")) << "a bare CR";
    // Trimmed: only the inner lines of the one-item blocks keep their indentation, and the
    // page head's blank line is the only empty one.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Index 2 is the blank line between <html ...> and <head>, counting from the DOCTYPE line
        // at 0.
        if (i == 2) {
            EXPECT_EQ(lines[i], "");
            continue;
        }
        ASSERT_FALSE(lines[i].empty()) << i;
        // The cast keeps UTF-8 bytes above 127 from reading as negative chars; a last byte above
        // 32 means no trailing space or tab.
        EXPECT_GT(static_cast<unsigned char>(lines[i].back()), 32) << lines[i];
    }
    // Each section marker must stand exactly once, so code that finds a section by its markers
    // finds one place.
    for (const char* marker : {"<!--[style_start]-->", "<!--[style_end]-->", "<!--[app_start]-->", "<!--[app_end]-->",
                               "/*[data_start]*/", "/*[data_end]*/", "/*[mounted_start]*/", "/*[mounted_end]*/",
                               "/*[methods_start]*/", "/*[methods_end]*/"})
        EXPECT_EQ(count(page, marker), 1) << marker;
    // The Vue options stand in the order el, data, mounted, methods, beforeDestroy.
    const int el = lineOf(lines, "el: '#app',");
    const int data = lineOf(lines, "/*[data_start]*/data: function () {");
    const int mounted = lineOf(lines, "/*[mounted_start]*/mounted() {");
    const int methods = lineOf(lines, "/*[methods_start]*/methods: {");
    const int destroy = lineWith(lines, "beforeDestroy() {");
    EXPECT_TRUE(el >= 0 && el < data && data < mounted && mounted < methods && methods < destroy);
    EXPECT_EQ(between(lines, "<!--[style_start]-->", "<!--[style_end]-->"), std::vector<std::string>{});
    // With no controls nothing stands between the height entry and the top entry; 600px is the
    // height newForm leaves the form with.
    EXPECT_EQ(lines[static_cast<std::size_t>(lineOf(lines, "form1__top:\"0\",")) - 1], "Form1__hei:\"600px\",");
    // Two lines after the shuntflag entry the data function closes and the data_end marker
    // follows.
    EXPECT_EQ(lines[static_cast<std::size_t>(lineOf(lines, "shuntflag:[!shuntflag!]")) + 2], "},/*[data_end]*/");
}

TEST(FormToHtml, HeadExtrasComeBeforeThePluginExtras)
{
    // formHint is the form's own hint, and afterResourceTags are the lines expected right after
    // the last resource tag.
    struct Case {
        const char* formHint;
        std::vector<std::string> afterResourceTags;
    };
    const Case cases[] = {
        {"", {"<!--[style_start]-->", "<script src=\"e.js\"></script>", "<!--[style_end]-->"}},
        {R"({"head":["<meta name=\"h\">"]})",
         {"<meta name=\"h\">", "<script src=\"e.js\"></script>", "<!--[style_start]-->", "<!--[style_end]-->"}},
        {R"({"gethtmlheight":"1","h\u0065ad":["<meta name=\"e\">"]})",
         {"<meta name=\"e\">", "<script src=\"e.js\"></script>", "<!--[style_start]-->", "<!--[style_end]-->"}},
        {R"({"Head":["<meta name=\"c\">"]})",
         {"<meta name=\"c\">", "<script src=\"e.js\"></script>", "<!--[style_start]-->", "<!--[style_end]-->"}},
    };
    // The Chinese page has nothing of its own after the resource tags.
    for (const Case& c : cases) {
        auto form = newForm();
        form->Hint = c.formHint;
        make<TLabel>(form.get(), "Label1", form.get())->Hint = R"({"extra":["<script src=\"e.js\"></script>"]})";
        const auto lines = pageLines(kyFormToHtml(*form, PageUse::page, PageSettings()));
        // The resource tags end with the line that loads the theme-chalk index.css.
        const int tags = lineWith(lines, "/theme-chalk/index.css");
        ASSERT_GE(tags, 0);
        // Takes as many lines after the tags as the case expects, so lines that come later do not
        // matter.
        const std::vector<std::string> after(lines.begin() + tags + 1,
                                             lines.begin() + tags + 1 + static_cast<int>(c.afterResourceTags.size()));
        EXPECT_EQ(after, c.afterResourceTags) << c.formHint;
    }
}

TEST(FormToHtml, HeightHintReplacesTheFormHeight)
{
    struct Case {
        const char* hint;
        const char* line;
    };
    for (const Case& c : {Case{R"({"height":"900"})", "Form1__hei:\"900px\","}, Case{R"({"height":""})", "Form1__hei:\"480px\","},
                          Case{"not json", "Form1__hei:\"480px\","},
                          Case{R"({"gethtmlheight":"7","x":"height"})", "Form1__hei:\"480px\","},
                          Case{R"({"hei\u0067ht":"640"})", "Form1__hei:\"640px\","},
                          Case{R"({"Height":"900"})", "Form1__hei:\"900px\","},
                          Case{R"({"HEIGHT":"720"})", "Form1__hei:\"720px\","}}) {
        auto form = newForm();
        // 480 is the fallback height the cases without a usable hint expect.
        form->Height = 480;
        form->Hint = c.hint;
        EXPECT_GE(lineOf(pageLines(kyFormToHtml(*form)), c.line), 0) << c.hint;
    }
}

TEST(FormToHtml, RunningTimersMoveToTheBrowserUntilTheAppStopsThem)
{
    auto form = newForm();
    auto* timer = make<TTimer>(form.get(), "Timer1");
    timer->Interval = 1000;
    const std::string block = "timer1__tmr = window.setInterval(function() {";

    struct Step {
        const char* what;
        bool enabled;
        int designInfo;
        bool emitted;
        int designInfoAfter;
    };
    // The steps share one timer, so each starts from the state the one before left. An enabled
    // timer is written into the page and marked with DesignInfo 1. A later page writes it again
    // even though Enabled is now false, because DesignInfo is still 1. With DesignInfo 0 and
    // Enabled false it is left out. Enabling it again writes it and sets the mark back to 1.
    const Step steps[] = {
        {"enabled timer", true, 0, true, 1},
        {"second page of the same form", false, 1, true, 1},
        {"app set DesignInfo 0", false, 0, false, 0},
        {"app enabled it again", true, 0, true, 1},
    };
    for (const Step& s : steps) {
        timer->Enabled = s.enabled;
        timer->DesignInfo = s.designInfo;
        const std::string page = kyFormToHtml(*form);
        EXPECT_EQ(page.find(block) != std::string::npos, s.emitted) << s.what;
        // Enabled reads true while the page runs it.
        EXPECT_EQ(timer->Enabled, s.emitted) << s.what;
        EXPECT_EQ(timer->DesignInfo, s.designInfoAfter) << s.what;
    }
}

TEST(FormToHtml, EmbeddedFormTimerPostsItsOwnHandleAndFullName)
{
    auto form = newForm();
    auto* panel = make<TPanel>(form.get(), "Panel1", form.get());
    // The embedded TForm2 sits inside the panel and owns its own button, timer and menu.
    auto* embedded = make<TForm2>(form.get(), "Form2", panel);
    make<TButton>(embedded, "Button1", embedded);
    auto* timer = make<TTimer>(embedded, "Timer1");
    timer->Interval = 250;
    make<TMainMenu>(embedded, "MainMenu1");

    const auto lines = pageLines(kyFormToHtml(*form));
    // Unlike a timer on the top form, the embedded form's timer posts this handle written out as a
    // number, not the [!handle!] placeholder.
    const std::string handle = std::to_string(embedded->Handle());
    // Stopped under the name it is started with, so that a rebuild replaces it.
    const int stop = lineOf(lines,
        "if (window.form2__timer1__tmr != null) {clearInterval(form2__timer1__tmr);form2__timer1__tmr=null;};");
    ASSERT_GE(stop, 0);
    // The start block follows its stop line directly, three lines long.
    const auto start = static_cast<std::size_t>(stop) + 1;
    EXPECT_EQ(lines[start], "form2__timer1__tmr = window.setInterval(function() {");
    // The posted name carries the embedded form's prefix, form2__timer1, the same name the stop
    // line uses.
    EXPECT_NE(lines[start + 1].find("'{\"m\":\"event\",\"i\":" + handle + ",\"c\":\"form2__timer1\"}'"), std::string::npos);
    EXPECT_EQ(lines[start + 2], "}, 250);");
    // The embedded form's menu stands inside its markup, after its children.
    EXPECT_EQ(between(lines, "<div id=\"fx-panel1\">", "<el-dialog"),
              (std::vector<std::string>{"<div id=\"fx-form2\">{{form2__fx}}", "<div id=\"fx-form2__button1\">{{form2__button1__fx}}",
                                        "</div>", "<div id=\"fx-form2__mainmenu1\">{{form2__mainmenu1__fx}}", "</div>",
                                        "</div>", "</div>"}));
}

TEST(FormToHtml, ControlsWithoutPluginsOrSlotsOrThatFail)
{
    auto form = newForm();
    // A control with no plug-in is left out together with its children: Hidden1 never appears.
    auto* unknown = make<TNoPlugin>(form.get(), "NoPlugin1", form.get());
    make<TButton>(form.get(), "Hidden1", unknown);
    auto* headOnly = make<THeadOnly>(form.get(), "HeadOnly1", form.get());
    make<TLabel>(form.get(), "Inner1", headOnly);
    auto* panel = make<TPanel>(form.get(), "Panel1", form.get());
    make<TLabel>(form.get(), "Before1", panel);
    make<TLabel>(form.get(), "Broken1", panel)->Hint = R"({"throw":"head"})";
    make<TLabel>(form.get(), "Skipped1", panel);
    make<TButton>(form.get(), "After1", form.get());

    const auto lines = pageLines(kyFormToHtml(*form));
    EXPECT_EQ(between(lines, "<input id=\"kivra__inp\"", "<el-dialog"),
              (std::vector<std::string>{"<div id=\"fx-headonly1\">{{headonly1__fx}}", "<div id=\"fx-inner1\">{{inner1__fx}}",
                                        "</div>", "<div id=\"fx-panel1\">{{panel1__fx}}", "<div id=\"fx-before1\">{{before1__fx}}",
                                        "</div>", "</div>", "<div id=\"fx-after1\">{{after1__fx}}", "</div>"}));
    // The data entries follow the markup: only the controls that got markup have entries, each
    // child before its parent.
    EXPECT_EQ(between(lines, "Form1__hei:", "form1__top:"),
              (std::vector<std::string>{"inner1__fx:\"\",", "headonly1__fx:\"\",", "before1__fx:\"\",", "panel1__fx:\"\",",
                                        "after1__fx:\"\","}));
}

TEST(FormToHtml, ThrowingTopLevelControlFailsThePage)
{
    auto form = newForm();
    make<TLabel>(form.get(), "Broken1", form.get())->Hint = R"({"throw":"head"})";
    // A control placed directly on the form that throws is not caught, and the whole build fails
    // with std::runtime_error.
    EXPECT_THROW(kyFormToHtml(*form), std::runtime_error);
}

// The working parts of a page are kept for the next one: whatever one page wrote (its lines,
// the extra lines it saw, its placeholders' values, room grown past what is kept) must be
// gone when the next starts, also after a page that failed half-way.
TEST(FormToHtml, PagesOneAfterAnotherAreEachAsIfBuiltAlone)
{
    auto withExtras = newForm();
    auto* panel = make<TPanel>(withExtras.get(), "Panel1", withExtras.get());
    panel->Hint = R"({"extra":["<style>.p{}</style>"]})";
    make<TButton>(withExtras.get(), "Button1", panel)->Caption = "OK";
    auto failing = newForm();
    make<TPanel>(failing.get(), "Panel1", failing.get())->Hint = R"({"extra":["<style>.f{}</style>"]})";
    make<TLabel>(failing.get(), "Broken1", failing.get())->Hint = R"({"throw":"head"})";
    auto large = newForm();
    // 3 << 20 gives 3,145,728 characters, a page larger than the room the generator keeps between
    // builds.
    make<TPanel>(large.get(), "Panel1", large.get())->Caption = std::string(3 << 20, 'x');
    // Made without newForm so its name is Empty and none of its identifiers match Form1's.
    auto empty = std::make_unique<TForm1>(nullptr);
    empty->SetName("Empty");

    // Each reference page is built before any other page is built in the loop; the second argument
    // is the shuntflag value, which shows in the page as shuntflag:3 when kyFormToPage fills it.
    const std::string filled = kyFormToPage(*withExtras, 3);
    const std::string unfilled = kyFormToHtml(*empty);
    const std::string big = kyFormToHtml(*large);
    enum class Build { filled, unfilled, big, failing };
    // The order starts with a failed build, puts a failure right after a big page and repeats
    // pages back to back, so leftovers from any one of them would change the next page's text.
    const Build steps[] = {Build::failing, Build::filled, Build::big, Build::unfilled, Build::failing,
                           Build::filled, Build::filled, Build::unfilled, Build::big};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        switch (steps[i]) {
        case Build::filled: EXPECT_EQ(kyFormToPage(*withExtras, 3), filled); break;
        case Build::unfilled: EXPECT_EQ(kyFormToHtml(*empty), unfilled); break;
        case Build::big: EXPECT_EQ(kyFormToHtml(*large), big); break;
        case Build::failing: EXPECT_THROW(kyFormToPage(*failing, 4), std::runtime_error); break;
        }
    }
    // The filled page has its own extra line and none from the failing form, which was built
    // between the references and the checks.
    EXPECT_NE(filled.find("<style>.p{}</style>"), std::string::npos);
    EXPECT_EQ(filled.find("<style>.f{}</style>"), std::string::npos);
    EXPECT_EQ(unfilled.find("<style>.p{}</style>"), std::string::npos);
}

TEST(FormToHtml, FormSwitchesChooseTheVariants)
{
    // One no-op handler for both mouse events; the tests look only at whether one is set.
    const auto handler = [](TObject*, TMouseButton, TShiftState, int, int) {};
    struct Case {
        const char* what;
        bool mouseUp, mouseDown, help, alphaBlend, dockSite, coloured;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Each case lists text that must be in the page and text that must not be. With no switches
    // the loading div is hidden and the heartbeat timer runs. OnMouseUp shows the div and adds an
    // onmouseup post and a resize listener. Either mouse handler adds the mounted post. OnHelp
    // with AlphaBlend adds a scroll listener and drops the heartbeat. DockSite keeps the div
    // hidden even with OnMouseUp. TransparentColor colours the body and the loading div from
    // TransparentColorValue and the app div from Color.
    const Case cases[] = {
        {"plain form", false, false, false, false, false, false,
         {"position:absolute;display:none;\">", "clearInterval(window.Form1hearttimer);\r\nwindow.Form1hearttimer = window.setInterval(", "left:0;top:0;right:0;bottom:0;",
          "background-color:#fff;z-index:990;"},
         {"\"m\":\"onmouseup\"", "addEventListener('resize'", "addEventListener('scroll'", "\"m\":\"mounted\""}},
        {"OnMouseUp", true, false, false, false, false, false,
         {"position:absolute;\">", "\"m\":\"onmouseup\"", "addEventListener('resize'"},
         {"position:absolute;display:none;\">", "\"m\":\"mounted\""}},
        {"OnMouseUp and OnMouseDown", true, true, false, false, false, false,
         {"style.display = \"none\";axios.post('/kivra/post','{\"m\":\"mounted\",\"i\":[!handle!]}'"}, {}},
        {"OnMouseDown alone", false, true, false, false, false, false,
         {"\r\naxios.post('/kivra/post','{\"m\":\"mounted\",\"i\":[!handle!]}',{headers:{shuntflag:[!shuntflag!]}}).then(resp "
          "=>{me.procResp(resp.data);});\r\n},/*[mounted_end]*/"},
         {"\"m\":\"onmouseup\""}},
        {"OnHelp and AlphaBlend", false, false, true, true, false, false,
         {"addEventListener('scroll'"}, {"hearttimer"}},
        {"dock site with OnMouseUp", true, false, false, false, true, false, {"position:absolute;display:none;\">"}, {}},
        {"coloured form", false, false, false, false, false, true,
         {"<body style=\"top:0px;background-color:#0000FF\">", "<div id=\"_loading\" style=\"background-color:#0000FF;z-index:990;",
          "left:0;right:0;bottom:0;margin: 0 auto;background-color:#00FF00\" :style=\"{top:Form1__top,width:Form1__wid,height:Form1__hei}\" >"},
         {"left:0;top:0;right:0;"}},
    };
    for (const Case& c : cases) {
        auto form = newForm();
        if (c.mouseUp)
            form->OnMouseUp = handler;
        if (c.mouseDown)
            form->OnMouseDown = handler;
        if (c.help)
            form->OnHelp = [](std::uint16_t, std::intptr_t, bool&) { return true; };
        form->AlphaBlend = c.alphaBlend;
        form->DockSite = c.dockSite;
        form->TransparentColor = c.coloured;
        // Both colours are set in every case; without TransparentColor the expected loading div
        // stays white (#fff) and the app div's full-size "left:0;top:0;right:0;" style stays.
        form->TransparentColorValue = clBlue;
        form->Color = clLime;
        const std::string page = kyFormToHtml(*form);
        for (const char* text : c.present)
            EXPECT_NE(page.find(text), std::string::npos) << c.what << ": " << text;
        for (const char* text : c.absent)
            EXPECT_EQ(page.find(text), std::string::npos) << c.what << ": " << text;
    }
}

TEST(FormToHtml, PendingScriptAndDisconnectTextGoIntoTheMountedCode)
{
    auto form = newForm();
    form->HelpFile = "this.kyalert('hi');";
    PageSettings settings;
    settings.disconnect = R"(Gone "away" \ </script>)";
    const std::string page = kyFormToHtml(*form, PageUse::page, settings);

    const auto lines = pageLines(page);
    EXPECT_EQ(lineOf(lines, "this.kyalert('hi');"), lineWith(lines, "window.addEventListener('beforeunload'") + 1);
    // In the disconnect text quotes and backslashes get a backslash, and < and > become \x3C and
    // \x3E, so the text cannot close the page's script element.
    EXPECT_NE(page.find(R"(me.kynotify("Info", "Gone \"away\" \\ \x3C/script\x3E");)"), std::string::npos);
    EXPECT_NE(page.find(R"(kivraRuntime.disconnectNotice(me, "Gone \"away\" \\ \x3C/script\x3E", 30000);)"),
              std::string::npos);
    // Five closing tags in total; one more would mean the disconnect text closed a script.
    EXPECT_EQ(count(page, "</script>"), 5) << "only the resource tags and the page's own script close a script";
}

// The page waits the reconnect window it is written with before it shows the disconnect text.
TEST(FormToHtml, TheReconnectWindowIsWrittenIntoThePage)
{
    // The window in milliseconds is written into the page unchanged, from one second to one hour.
    for (const int window : {1000, 30000, 3600000}) {
        SCOPED_TRACE(window);
        PageSettings settings;
        settings.disconnectAfterMs = window;
        const std::string page = kyFormToHtml(*newForm(), PageUse::page, settings);
        EXPECT_NE(page.find(R"(disconnectNotice(me, "Network is disconnected!", )" + std::to_string(window) + ");"),
                  std::string::npos);
    }
}

TEST(FormToHtml, LocaleSetsLanguageElementTextsAndPrompts)
{
    struct Case {
        std::optional<PageLocale> locale;  // nothing: the default
        bool english;
    };
    // With no locale set the page is the same as with zhCN; only en adds the Element locale lines
    // and the English prompt.
    for (const Case c : {Case{std::nullopt, false}, Case{PageLocale::en, true}, Case{PageLocale::zhCN, false}}) {
        const std::string what = !c.locale ? "(default)" : c.english ? "en" : "zh-CN";
        PageSettings settings;
        if (c.locale)
            settings.locale = *c.locale;
        auto form = newForm();
        const std::string page = kyFormToHtml(*form, PageUse::page, settings);
        EXPECT_NE(page.find(c.english ? "<html lang=\"en\">" : "<html lang=\"zh-CN\">"), std::string::npos) << what;
        EXPECT_EQ(page.find("ELEMENT.locale(ELEMENT.lang.en);") != std::string::npos, c.english) << what;
        EXPECT_EQ(page.find("global.ELEMENT.lang.en = mod.exports;") != std::string::npos, c.english) << what;
        EXPECT_NE(page.find(c.english ? "desc: \"Get your nickname, avatar, region and gender\","
                                      : "desc: \"获取你的昵称、头像、地区及性别\","),
                  std::string::npos)
            << what;
    }
}

// The heading and the document title show the caption as text, quotes included, as the
// labels' text is written: a caption that closes the title element stays text.
TEST(FormToHtml, TheHeadingAndTheTitleWriteTheCaptionAsText)
{
    auto form = newForm();
    // Trace: < becomes &lt;, > &gt;, " &quot; and & &amp;, so the </title> and <script> in the
    // caption stay text.
    form->Caption = "Orders <b>\"new\"</b> & more</title><script>x()</script>";
    const std::string page = kyFormToPage(*form, 0);
    const std::string text = "Orders &lt;b&gt;&quot;new&quot;&lt;/b&gt; &amp; more&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;";
    EXPECT_NE(page.find("<h1 v-pre id=\"kivra__heading\" class=\"kivra-sr-only\">" + text + "</h1>"), std::string::npos);
    EXPECT_NE(page.find("<title>" + text + "</title>"), std::string::npos);
    // No live script element is made from the caption.
    EXPECT_EQ(page.find("<script>x()"), std::string::npos);
}

TEST(FormToHtml, FillPlaceholdersOnce)
{
    auto form = newForm();
    form->Caption = "Title [!handle!]";
    const std::string filled =
        kyFillPlaceholders("[!caption!]|[!classname!]|[!handle!]|[!shuntflag!]|[!resource!]|[!other!]", *form, 7);
    // classname is the form's class, resource is "dist", shuntflag is the 7 passed in, and a name
    // that is not known, [!other!], is left as it was.
    EXPECT_EQ(filled, "Title [!handle!]|TForm1|" + std::to_string(form->Handle()) + "|7|dist|[!other!]");
}

// A page filled as it is joined is the page filled afterwards, whatever its placeholders'
// values hold and wherever the plug-ins' lines put placeholders.
TEST(FormToHtml, PageFilledAsItIsJoinedIsThePageFilledAfterwards)
{
    struct Case {
        const char* caption;
        const char* hint;  // the panel's: its extra lines and its data
        PageUse use;
    };
    // The captions and extra lines put placeholders inside values, next to one another, unfinished
    // ("[!", "x[!resource!") and across CR LF, the last case as a component page.
    const Case cases[] = {
        {.caption = "Plain", .hint = "", .use = PageUse::page},
        {.caption = "Title [!handle!] [!caption!]", .hint = "", .use = PageUse::page},
        {.caption = "[![!caption!]", .hint = R"({"extra":["<b>[!classname!]</b>","[![!shuntflag!]","[!","x[!resource!"]})",
         .use = PageUse::page},
        {.caption = "\r\n[!shuntflag!]\n", .hint = R"({"extra":["<i>[!handle!]</i>"]})", .use = PageUse::component},
    };
    for (const Case& c : cases) {
        auto form = newForm();
        form->Caption = c.caption;
        auto* panel = make<TPanel>(form.get(), "Panel1", form.get());
        panel->Caption = c.caption;
        panel->Hint = c.hint;
        make<TTimer>(form.get(), "Timer1")->Interval = 250;
        // The reference is the unfilled page filled in a separate step with shuntflag 5.
        const std::string afterwards = kyFillPlaceholders(kyFormToHtml(*form, c.use), *form, 5);
        EXPECT_EQ(kyFormToPage(*form, 5, c.use), afterwards) << c.caption;
    }
}

// The fixed entries with tokens are kept as last filled: a page whose values differ from the
// page before must be filled afresh, and the page before must come back as it was.
TEST(FormToHtml, EntriesFilledForOnePageAreFilledAgainForAnother)
{
    auto first = newForm();
    first->Color = clLime;
    // The two forms differ in name, colour, bounds and shuntflag, so each differs in every filled
    // entry checked below.
    first->SetBounds(0, 3, 300, 200);
    auto second = std::make_unique<TForm1>(nullptr);
    second->SetName("Orders");
    second->Color = clBlue;
    second->SetBounds(0, 7, 500, 400);
    second->Caption = "Orders [!classname!]";
    const std::string before = kyFormToPage(*first, 3);
    const std::string other = kyFormToPage(*second, 4);
    // Building the first form again after the second must give the first page back byte for byte.
    EXPECT_EQ(kyFormToPage(*first, 3), before);
    for (const char* text : {"Orders__top:\"7px\",\r\nOrders__wid:\"500px\",\r\nOrders__hei:\"400px\",",
                             "background-color:#0000FF\" :style=\"{width:Orders__wid,height:Orders__hei}\"",
                             "shuntflag:4"})
        EXPECT_NE(other.find(text), std::string::npos) << text;
    // Nothing from the first page (its name, its colour, its shuntflag) may be left in the second.
    for (const char* text : {"Form1__", "#00FF00", "shuntflag:3"})
        EXPECT_EQ(other.find(text), std::string::npos) << text;
    EXPECT_EQ(other, kyFillPlaceholders(kyFormToHtml(*second), *second, 4));
}

// What the generator learns of a class is kept by the class's address. An app's new version,
// loaded at one path after the old one was released, may put its classes where the old ones
// were: its page must follow its own classes. Both versions have a panel class of one name
// and layout; only the first publishes WindowMenu, so only its page has the timer the panel
// owns. Their marker classes differ in name alone.
TEST(FormToHtml, AppLoadedAgainInAnotherVersionIsAskedAfresh)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* library;
        bool timerOnPage;
        const char* markerClass;
    };
    // Versions one, two and one again are loaded in turn, so both switches, one to two and two
    // back to one, are checked.
    const Case cases[] = {
        {.library = KIVRA_FIXTURE_VERSIONED_ONE, .timerOnPage = true, .markerClass = "TMarkerOne"},
        {.library = KIVRA_FIXTURE_VERSIONED_TWO, .timerOnPage = false, .markerClass = "TMarkerTwo"},
        {.library = KIVRA_FIXTURE_VERSIONED_ONE, .timerOnPage = true, .markerClass = "TMarkerOne"},
    };
    kivra::tests::TempDir dir;
    const std::string file = dir.file("versioned.dll");
    LibraryLoader& loader = LibraryLoader::instance();
    for (const Case& c : cases) {
        // A new file, as an operator's copy makes it, not a write into the one just unloaded.
        fs::remove(file);
        fs::copy_file(c.library, file);
        const auto handle = loader.load(file);
        ASSERT_NE(handle, 0u) << loader.lastError();
        // The app's load export is looked up by name and called to make the app's form.
        const auto kyLoad = reinterpret_cast<TKyLoad>(loader.symbol(handle, kAppExportLoad));
        ASSERT_NE(kyLoad, nullptr);
        TForm* form = kyLoad("{}", nullptr, Application(), Screen());
        ASSERT_NE(form, nullptr);
        // The page is lowercased with asciiLower so the search for "ticker" ignores how the app
        // writes the timer's name.
        const std::string page = asciiLower(kyFormToHtml(*form));
        EXPECT_NE(page.find("fx-panel1"), std::string::npos) << c.library;
        EXPECT_EQ(page.find("ticker") != std::string::npos, c.timerOnPage) << c.library;
        const TComponent* marker = form->FindComponent("Marker");
        ASSERT_NE(marker, nullptr);
        // The marker's class name shows which library version built this form.
        EXPECT_EQ(marker->ClassName(), c.markerClass) << c.library;
        // The form is deleted before its library is released, since the form's classes come from
        // that library.
        delete form;
        EXPECT_TRUE(loader.release(handle));
    }
}

}  // namespace
}  // namespace kivra::pagegen::testing
