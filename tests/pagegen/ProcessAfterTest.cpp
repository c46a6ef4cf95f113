/*
 * Checks ProcessAfter, which takes the form whose event ran, a kyCollectActions snapshot taken
 * before the event, and a number, and may answer with JSON whose "m" is "update" and whose "o"
 * holds a script. Without rebuild flags, the script lists the statements for what changed since
 * the snapshot, then any pending HelpFile scripts, and those HelpFile scripts are emptied.
 * DockSite or ParentFont instead send a whole Vue component cut from the generated page. An
 * embedded form is answered through the form that owns it, and HelpKeyword decides whether any
 * answer comes.
 */
#include "pagegen/ProcessAfter.h"

#include <memory>

#include "PageFixtures.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Json.h"

namespace kivra::pagegen::testing {
namespace {

// The script of an "update" answer.
std::string scriptOf(const std::optional<std::string>& answer)
{
    // EXPECT_TRUE only records the failure, so the early return keeps a missing answer from being
    // parsed.
    EXPECT_TRUE(answer.has_value());
    if (!answer)
        return {};
    // Every route checked here answers with "m" set to "update", and the script travels in "o".
    const Json doc = Json::parse(*answer);
    EXPECT_EQ(doc["m"].toText(), "update");
    return doc["o"].toText();
}

// The component route is recognised by its Vue.extend prologue, whose parts are joined with a bare
// CR.
bool isComponent(const std::string& script)
{
    return script.find("\rvar Profile = Vue.extend({\rtemplate : `") != std::string::npos;
}

// Form1 holds Panel1, and both Button1 and the embedded Form2 are placed on Panel1. main is the
// only member held by value; the others point at components made with main as the first argument.
struct Forms {
    std::unique_ptr<TForm1> main = std::make_unique<TForm1>(nullptr);
    TPanel* panel;
    TButton* button;
    TForm2* sub;

    Forms()
    {
        main->SetName("Form1");
        main->Caption = "Main";
        panel = make<TPanel>(main.get(), "Panel1", main.get());
        button = make<TButton>(main.get(), "Button1", panel);
        sub = make<TForm2>(main.get(), "Form2", panel);
        sub->Caption = "Sub";
    }
};

TEST(ProcessAfter, ChangeRouteSendsChangesAndPendingScripts)
{
    Forms f;
    // The snapshot is taken before the changes, so the caption change is what the first answer
    // reports.
    const std::string before = kyCollectActions(*f.main);
    f.button->Caption = "Clicked";
    f.main->HelpFile = "this.kyalert(1);";
    // Change statements come first and the pending HelpFile script follows; HelpFile is emptied
    // once it is sent.
    EXPECT_EQ(scriptOf(ProcessAfter(*f.main, before, 0)), "this.button1__fx=\"Clicked\";this.kyalert(1);");
    EXPECT_EQ(f.main->HelpFile, "");
    // A snapshot taken after the changes still gives an answer, but its script is empty.
    EXPECT_EQ(scriptOf(ProcessAfter(*f.main, kyCollectActions(*f.main), 0)), "") << "nothing changed";

    // An embedded form's event also delivers the pending script of the TForm1 that owns it.
    f.sub->HelpFile = "sub();";
    f.main->HelpFile = "main();";
    // The before state for an event on Form2 is read from Form1, so Form1's snapshot is the one
    // passed.
    EXPECT_EQ(kyBeforeStateSource(*f.sub).Name(), "Form1");
    // Form2's own pending script runs before its owner's.
    EXPECT_EQ(scriptOf(ProcessAfter(*f.sub, kyCollectActions(*f.main), 0)), "sub();main();");
    EXPECT_EQ(f.sub->HelpFile + f.main->HelpFile, "");
}

TEST(ProcessAfter, RebuildFlagsTakeTheComponentRoute)
{
    // routeAgain says whether the next event still takes the component route: the rebuild clears
    // DockSite, while ParentFont stays set.
    struct Case {
        const char* what;
        void (*set)(Forms&);
        bool routeAgain;
    };
    const Case cases[] = {
        {"DockSite", [](Forms& f) { f.main->DockSite = true; }, false},
        {"ParentFont", [](Forms& f) { f.main->ParentFont = true; }, true},
    };
    for (const Case& c : cases) {
        Forms f;
        c.set(f);
        f.main->HelpFile = "pending();";
        // A fresh snapshot means nothing changed, so the component route can only come from the
        // flag.
        const std::string script = scriptOf(ProcessAfter(*f.main, kyCollectActions(*f.main), 3));
        EXPECT_TRUE(isComponent(script)) << c.what;
        // DockSite reads false in both cases: it is cleared where it was set and never set in the
        // ParentFont case.
        EXPECT_FALSE(f.main->DockSite) << c.what;
        EXPECT_EQ(f.main->HelpFile, "") << c.what;
        EXPECT_NE(script.find("pending();"), std::string::npos) << c.what << ": pending script runs in the new component";
        EXPECT_EQ(isComponent(scriptOf(ProcessAfter(*f.main, kyCollectActions(*f.main), 3))), c.routeAgain) << c.what;
    }
}

TEST(ProcessAfter, ComponentIsCutFromTheFilledPage)
{
    Forms f;
    f.main->DockSite = true;
    // The button's extra script line becomes the oScript1 element; the answer starts with it and
    // appends it before Profile is defined.
    f.button->Hint = R"({"extra":["<script src=\"a.js\"></script>"]})";
    // Mouse-down handlers on Form2 and on the stray form, plus a mouse-up on Form1, show which
    // posts the rebuilt script carries.
    const auto mouseDown = [](TObject*, TMouseButton, TShiftState, int, int) {};
    f.sub->OnMouseDown = mouseDown;
    f.main->OnMouseUp = mouseDown;
    auto stray = std::make_unique<TForm2>(nullptr);  // owned by no one: gets no mounted post
    stray->OnMouseDown = mouseDown;

    // "[]" stands for an empty snapshot, and the 5 comes back as shuntflag:5 in the component's
    // data.
    const std::string script = scriptOf(ProcessAfter(*f.main, "[]", 5));
    // clientid in the mounted code is the handle of Form1, the form being rebuilt.
    const std::string handle = std::to_string(f.main->Handle());
    EXPECT_TRUE(script.starts_with("var oScript1 = document.createElement(\"script\");")) << script.substr(0, 80);
    EXPECT_NE(script.find("appendChild(oScript1);\rvar Profile = Vue.extend({"), std::string::npos);
    EXPECT_NE(script.find("\rtemplate : `\r\n<div id=\"app\" role=\"main\" style=\"position:absolute;"), std::string::npos);
    EXPECT_NE(script.find("</el-dialog>\r\n</div>`,\rdata: function () {\r\nreturn {\r\nimage_preview_list:[],"),
              std::string::npos);
    EXPECT_NE(script.find("shuntflag:5\r\n}\r\n},\rmounted() {\r\nlet me=this;"), std::string::npos);
    EXPECT_NE(script.find("clientid:" + handle + ","), std::string::npos);
    EXPECT_NE(script.find("\r\n},\rmethods: {\r\nToWebsite(e, n) {"), std::string::npos);
    EXPECT_NE(script.find("processinputquery(val) {"), std::string::npos);
    // No beforeDestroy part goes into the component, and no "[!" sequence is left in the cut text.
    EXPECT_EQ(script.find("beforeDestroy"), std::string::npos);
    EXPECT_EQ(script.find("[!"), std::string::npos);
    // The mounted posts' answers go to the new component, not to the one it replaced.
    EXPECT_NE(script.find("\r})\rvar me = new Profile().$mount(\"#app\");"
                          "\raxios.post('/kivra/post','{\"m\":\"mounted\",\"i\":" + std::to_string(f.sub->Handle()) +
                          "}').then(resp =>{me.procResp(resp.data);});"),
              std::string::npos);
    // Only Form2, which is owned by Form1 and has OnMouseDown, gets a mounted post; the stray form
    // gets none.
    EXPECT_EQ(count(script, "\"m\":\"mounted\""), 1);
    // A rebuilt app area does not report the page's start again: a form rebuilt after every
    // event would otherwise rebuild itself for ever.
    EXPECT_EQ(script.find("\"m\":\"onmouseup\""), std::string::npos);
    EXPECT_NE(script.find("addEventListener('resize'"), std::string::npos);
}

TEST(ProcessAfter, SubFormRebuildsTheOwnersPage)
{
    struct Case {
        const char* what;
        bool subDock;
        bool mainDock;
    };
    // Either the embedded form's flag or its owner's sends the event on Form2 down the component
    // route for Form1's page, as clientid and Form1__wid show. The rebuild clears both flags.
    for (const Case& c : {Case{"sub-form flag", true, false}, Case{"owner flag", false, true}}) {
        Forms f;
        f.sub->DockSite = c.subDock;
        f.main->DockSite = c.mainDock;
        f.main->HelpFile = "main();";
        const std::string script = scriptOf(ProcessAfter(*f.sub, kyCollectActions(*f.main), 0));
        ASSERT_TRUE(isComponent(script)) << c.what;
        EXPECT_NE(script.find("clientid:" + std::to_string(f.main->Handle()) + ","), std::string::npos) << c.what;
        EXPECT_NE(script.find("Form1__wid:"), std::string::npos) << c.what;
        EXPECT_FALSE(f.sub->DockSite || f.main->DockSite) << c.what;
        EXPECT_EQ(f.main->HelpFile, "") << c.what;
    }
}

TEST(ProcessAfter, PageModeDecidesWhetherThereIsAnAnswer)
{
    // Only "", "normal" and "embed" are answered. The match is case-sensitive, so "Normal" and
    // "custom" get no answer.
    for (const char* mode : {"", "normal", "embed", "custom", "Normal"}) {
        Forms f;
        f.main->HelpKeyword = mode;
        // A cleared ParentCustomHint serves as a mark, and it is set back to true whether or not
        // an answer comes.
        f.button->ParentCustomHint = false;
        const bool answered = ProcessAfter(*f.main, kyCollectActions(*f.main), 0).has_value();
        EXPECT_EQ(answered, std::string(mode) == "" || std::string(mode) == "normal" || std::string(mode) == "embed") << mode;
        EXPECT_TRUE(f.button->ParentCustomHint) << mode << ": marks are consumed in every case";
    }
}

TEST(StyleToScript, ConvertsScriptLinkAndStyleLines)
{
    struct Case {
        const char* what;
        const char* style;
        const char* script;
    };
    const Case cases[] = {
        {"script on line 0, link on line 1, comment on line 2, style on line 3",
         "<script src=\"a.js\"></script>\r\n  <link rel=\"stylesheet\" href=\"b.css\">\n<!-- note -->\r<STYLE>.x{color:red}</Style>",
         "var oScript0 = document.createElement(\"script\");oScript0.type = \"text/javascript\";oScript0.src = \"a.js\";"
         "document.getElementsByTagName(\"head\")[0].appendChild(oScript0);"
         "var oScript1 = document.createElement(\"link\");oScript1.type = \"text/css\";oScript1.rel  = \"stylesheet\";"
         "oScript1.href = \"b.css\";document.getElementsByTagName(\"head\")[0].appendChild(oScript1);"
         "var styleNode3 = document.createElement(\"style\");styleNode3.innerHTML=\".x{color:red}\";"
         "document.head.appendChild(styleNode3);"},
        {"CSS with a double quote", "<style>a::after{content:\"x\"}</style>",
         "var styleNode0 = document.createElement(\"style\");styleNode0.innerHTML=\"a::after{content:\\\"x\\\"}\";"
         "document.head.appendChild(styleNode0);"},
        {"script tag without an address", "<script>alert(1)</script>\n<script src=x.js></script>", ""},
        {"nothing to convert", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kyStyleToScript(c.style), c.script) << c.what;
}

}  // namespace
}  // namespace kivra::pagegen::testing
