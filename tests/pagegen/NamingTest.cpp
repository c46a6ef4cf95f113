/*
 * Tests the naming and property helpers on hosted form and control classes. Components are named
 * and placed on forms, then checked for name prefix, full name, plugin key and container status.
 * Properties live as a JSON object in a control's Hint. kySetProp keeps facts per component that
 * stand over whatever the app later writes there, and they go when the component is freed. Further
 * tests cover cookie headers kept under _cookies, finding forms by window handle, and mapping
 * browser modifier codes.
 */
#include "pagegen/Naming.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kivra::pagegen {
namespace {

using namespace kivra::hosting;

// TForm1 and TFORM1 are two form classes whose names differ only in case; components on either are
// expected to get no prefix.
class TForm1 : public TForm {
public:
    using TForm::TForm;
};
class TFORM1 : public TForm {
public:
    using TForm::TForm;
};
// A second form class; its components are qualified by the form's name.
class TForm2 : public TForm {
public:
    using TForm::TForm;
};
// A control class derived directly from TControl.
class TBareControl : public TControl {
public:
    using TControl::TControl;
};

// Sets the name and returns the same pointer, so a component can be made, given its owner and
// named inside one initializer.
template <class T>
T* named(T* c, const char* name)
{
    c->SetName(name);
    return c;
}

TEST(Naming, PrefixAndFullNameQualifyComponentsOfOtherForms)
{
    const auto main = std::make_unique<TForm1>(nullptr);
    const auto upper = std::make_unique<TFORM1>(nullptr);
    const auto second = std::make_unique<TForm2>(nullptr);
    second->SetName("Form2");
    const auto loose = std::make_unique<TButton>(nullptr);
    loose->SetName("Loose");

    struct Case {
        const TComponent* c;
        const char* prefix;
        const char* fullName;
    };
    // Components of TForm1 and TFORM1 get an empty prefix, and those of the form named Form2 get
    // Form2__. Full names join prefix and name in lower case, and a component without an owner has
    // no prefix.
    const Case cases[] = {
        {named(new TButton(main.get()), "Button1"), "", "button1"},
        {named(new TButton(upper.get()), "Button1"), "", "button1"},
        {named(new TButton(second.get()), "Button1"), "Form2__", "form2__button1"},
        {named(new TTimer(second.get()), "Timer1"), "Form2__", "form2__timer1"},
        {loose.get(), "", "loose"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kyGetPrefix(*c.c), c.prefix) << c.fullName;
        EXPECT_EQ(kyFullName(*c.c), c.fullName);
    }
}

TEST(Naming, PluginKeyFollowsClassAndHelpKeyword)
{
    const auto form = std::make_unique<TForm2>(nullptr);
    form->HelpKeyword = "Variant";
    auto* plainEdit = new TEdit(form.get());
    auto* searchEdit = new TEdit(form.get());
    searchEdit->HelpKeyword = "Search";
    auto* flatButton = new TButton(form.get());
    flatButton->HelpKeyword = "flat";

    struct Case {
        const TComponent* c;
        const char* key;
    };
    // The key is ky plus the lower-cased class name, followed by __ and the lower-cased
    // HelpKeyword when a control has one. The form gives kytform rather than kytform2 and ignores
    // its own HelpKeyword, while TBareControl keeps its own class name.
    const Case cases[] = {
        {plainEdit, "kytedit.dll"},
        {searchEdit, "kytedit__search.dll"},
        {flatButton, "kytbutton__flat.dll"},
        {form.get(), "kytform.dll"},
        {new TTimer(form.get()), "kyttimer.dll"},
        {new TBareControl(form.get()), "kytbarecontrol.dll"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyGetDllName(*c.c), c.key);
    // kyHasProp matches property names without regard to case: the form has FormStyle and the edit
    // does not.
    EXPECT_TRUE(kyHasProp(*form, "formstyle"));
    EXPECT_FALSE(kyHasProp(*plainEdit, "FormStyle"));
}

TEST(Naming, ContainersDescendFromTWinControl)
{
    const auto form = std::make_unique<TForm2>(nullptr);
    struct Case {
        const TComponent* c;
        bool container;
    };
    // Forms, panels and memos count as containers; a label, a control derived directly from
    // TControl and a timer do not.
    const Case cases[] = {
        {form.get(), true},
        {new TPanel(form.get()), true},
        {new TMemo(form.get()), true},
        {new TLabel(form.get()), false},
        {new TBareControl(form.get()), false},
        {new TTimer(form.get()), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kyIsContainer(*c.c), c.container) << c.c->ClassName();
}

TEST(Naming, HintPropertiesReadAsJsonObject)
{
    const auto form = std::make_unique<TForm2>(nullptr);
    auto* edit = new TEdit(form.get());
    // A Hint holding a JSON object is read as properties. Names fold case, numbers and objects
    // come back as their JSON text, and null or missing values read as empty.
    edit->Hint = R"({"Name":"x","n":5,"o":{"k":[1]},"z":null})";
    EXPECT_EQ(kyGetProp(*edit, "name"), "x");
    EXPECT_EQ(kyGetProp(*edit, "n"), "5");
    EXPECT_EQ(kyGetProp(*edit, "o"), R"({"k":[1]})");
    EXPECT_EQ(kyGetProp(*edit, "z"), "");
    EXPECT_EQ(kyGetProp(*edit, "missing"), "");

    // A Hint that is not a JSON object yields no properties, and so does a timer.
    edit->Hint = "press to save";
    EXPECT_EQ(kyGetProps(*edit).write(), "{}");
    EXPECT_EQ(kyGetProp(*edit, "press"), "");
    auto* timer = new TTimer(form.get());
    EXPECT_EQ(kyGetProps(*timer).write(), "{}");
}

// The properties set are written into the Hint, over the author's own object; the author's
// text stays readable, for the tooltip.
TEST(Naming, SetPropWritesTheKeyIntoTheHintAndKeepsTheAuthorsText)
{
    const auto form = std::make_unique<TForm2>(nullptr);
    struct Case {
        const char* hint;
        const char* key;
        const char* value;
        const char* after;
    };
    // A Hint that is not an object is replaced by one holding just the key. Setting A over a
    // removes the old member and appends the new spelling at the end, and quotes in values are
    // escaped when written.
    const Case cases[] = {
        {"press to save", "k", "v", R"({"k":"v"})"},
        {"", "k", "v", R"({"k":"v"})"},
        {"[1,2]", "k", "v", R"({"k":"v"})"},
        {R"({"a":"1","b":2})", "A", "3", R"({"b":2,"A":"3"})"},
        {R"({"a":"1"})", "q", "say \"hi\"", R"({"a":"1","q":"say \"hi\""})"},
    };
    for (const auto& c : cases) {
        auto* edit = new TEdit(form.get());
        edit->Hint = c.hint;
        kySetProp(*edit, c.key, c.value);
        EXPECT_EQ(kyGetProps(*edit).write(), c.after) << c.hint;
        EXPECT_EQ(kyGetProp(*edit, c.key), c.value) << c.hint;
        EXPECT_EQ(edit->Hint, c.after);
        // kyAuthorHint returns the text as first assigned, not the rewritten Hint.
        EXPECT_EQ(kyAuthorHint(*edit), c.hint);
    }
    TTimer* timer = new TTimer(form.get());
    kySetProp(*timer, "k", "v");  // not a control: nothing is kept
    EXPECT_EQ(kyGetProp(*timer, "k"), "");
}

TEST(Naming, KeptPropsStandOverWhateverTheAppWritesIntoTheHint)
{
    // Facts set one after another (as events set them) and the Hint written in between by the
    // app: the kept facts stay, in the order set, over the Hint's own object.
    const auto form = std::make_unique<TForm2>(nullptr);
    auto* edit = new TEdit(form.get());
    struct Step {
        const char* assigned;  // what the app writes into the Hint first; nullptr: nothing
        const char* key;
        const char* value;
        const char* after;
    };
    // Each set moves its key to the end and replaces any member of the same name in another case.
    // The author's own members come first, and a kept key overrides the author's, as b overrides B
    // in the last step, where an ill-formed byte is also replaced.
    const Step steps[] = {
        {R"({ "a" : "9", "h" : "x" })", "a", "1", R"({"h":"x","a":"1"})"},
        {nullptr, "a", "1", R"({"h":"x","a":"1"})"},
        {nullptr, "b", "2", R"({"h":"x","a":"1","b":"2"})"},
        {nullptr, "A", "3", R"({"h":"x","b":"2","A":"3"})"},
        {nullptr, "b", "2", R"({"h":"x","A":"3","b":"2"})"},
        {"plain words", "k", "v", R"({"A":"3","b":"2","k":"v"})"},
        {R"({"B":"own","z":1})", "s", "a\xFF", "{\"z\":1,\"A\":\"3\",\"b\":\"2\",\"k\":\"v\",\"s\":\"a\xEF\xBF\xBD\"}"},
    };
    std::string hint;
    for (const auto& step : steps) {
        if (step.assigned)
            edit->Hint = hint = step.assigned;
        kySetProp(*edit, step.key, step.value);
        EXPECT_EQ(kyGetProps(*edit).write(), step.after) << step.key;
        EXPECT_EQ(edit->Hint, step.after) << step.key;
        // hint holds the last text the app assigned, which kyAuthorHint must return after every
        // rewrite.
        EXPECT_EQ(kyAuthorHint(*edit), hint) << step.key;
    }
    // Nothing kept about one control is read on another, nor on a control made after it went.
    auto* other = new TEdit(form.get());
    EXPECT_EQ(kyGetProps(*other).write(), "{}");
    delete edit;
    // The new control may reuse the freed address, so nothing kept for edit may be found on it.
    auto* again = new TEdit(form.get());
    EXPECT_EQ(kyGetProps(*again).write(), "{}");
    EXPECT_FALSE(kyKeepsProp(*again, "k"));
}

// The server keeps its facts on forms, apart from what an app keeps on other controls: each
// reads its own, whichever kind keeps some, and a control made where one went reads none.
TEST(Naming, KeptPropsOfFormsAndOfOtherControlsStayApart)
{
    const auto form = std::make_unique<TForm2>(nullptr);
    auto* label = new TLabel(form.get());
    label->Hint = R"({"k":"own"})";
    struct Step {
        TComponent* set;  // where "k" is kept next
        const char* value;
        const char* onForm;
        const char* onLabel;
        bool keptOnLabel;
    };
    // Setting k on the form leaves the label's own Hint value readable. Once k is set on the
    // label, it stands over the Hint, and later sets on the form leave it unchanged.
    const Step steps[] = {
        {.set = nullptr, .value = "", .onForm = "", .onLabel = "own", .keptOnLabel = false},
        {.set = form.get(), .value = "f", .onForm = "f", .onLabel = "own", .keptOnLabel = false},
        {.set = label, .value = "l", .onForm = "f", .onLabel = "l", .keptOnLabel = true},
        {.set = form.get(), .value = "g", .onForm = "g", .onLabel = "l", .keptOnLabel = true},
    };
    for (const auto& step : steps) {
        if (step.set)
            kySetProp(*step.set, "k", step.value);
        EXPECT_EQ(kyGetProp(*form, "k"), step.onForm) << step.value;
        EXPECT_EQ(kyGetProp(*label, "k"), step.onLabel) << step.value;
        EXPECT_EQ(kyKeepsProp(*label, "k"), step.keptOnLabel) << step.value;
    }
    delete label;
    // An inner form keeps its own facts, and freeing it must take them with it.
    auto* inner = new TForm2(form.get());
    kySetProp(*inner, "k", "inner");
    EXPECT_EQ(kyGetProp(*inner, "k"), "inner");
    delete inner;
    // A label and a form made after the frees, possibly at the same addresses, must report nothing
    // kept.
    for (TComponent* made : {static_cast<TComponent*>(new TLabel(form.get())), static_cast<TComponent*>(new TForm2(form.get()))}) {
        EXPECT_FALSE(kyKeepsProp(*made, "k")) << made->ClassName();
        EXPECT_EQ(kyGetProps(*made).write(), "{}") << made->ClassName();
    }
    EXPECT_EQ(kyGetProp(*form, "k"), "g");
}

// Many controls come and go, some with kept properties: each answers for itself, and a control
// made where a freed one lived has none of its predecessor's.
TEST(Naming, KeptPropsFollowEachControlThroughManyComingAndGoing)
{
    // Every third control keeps n set to its own index, which check expects back exactly.
    constexpr int kControls = 3000;
    std::vector<std::unique_ptr<TButton>> controls;
    for (int i = 0; i < kControls; ++i) {
        controls.push_back(std::make_unique<TButton>(nullptr));
        if (i % 3 == 0)
            kySetProp(*controls.back(), "n", std::to_string(i));
    }
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < kControls; ++i) {
            if (!controls[static_cast<std::size_t>(i)])
                continue;
            const bool kept = i % 3 == 0;
            ASSERT_EQ(kyKeepsProp(*controls[static_cast<std::size_t>(i)], "n"), kept) << i;
            ASSERT_EQ(kyGetProp(*controls[static_cast<std::size_t>(i)], "n"), kept ? std::to_string(i) : "") << i;
        }
    };
    check("all made");
    // Freeing the even-indexed half checks that the remaining controls keep their facts.
    for (int i = 0; i < kControls; i += 2)
        controls[static_cast<std::size_t>(i)].reset();
    check("every other one freed");
    // Made again, likely at the addresses just freed.
    for (int i = 0; i < kControls; i += 2) {
        // Remade controls start clean, and only those at multiples of 3 are given n again, so any
        // fact left behind would fail check.
        controls[static_cast<std::size_t>(i)] = std::make_unique<TButton>(nullptr);
        if (i % 3 == 0)
            kySetProp(*controls[static_cast<std::size_t>(i)], "n", std::to_string(i));
    }
    check("made again");
}

TEST(Naming, SetCookiesReplacesTheCookieObject)
{
    const auto form = std::make_unique<TForm2>(nullptr);
    struct Case {
        const char* header;
        const char* cookies;
    };
    // The header is split on semicolons and at the first equals sign. Spaces around a name are
    // dropped while a value keeps its leading space, and a repeated name keeps its last value.
    const Case cases[] = {
        {"a=1; b = 2", R"({"a":"1","b":" 2"})"},
        {"a=1; a=2", R"({"a":"2"})"},
        {"s=x=y; t=", R"({"s":"x=y","t":""})"},
        {"a=1;", R"({"a":"1"})"},
        {"", "{}"},
        {"noequals", "{}"},
        {"a;b", R"({"":"a"})"},
    };
    // Each call replaces the whole _cookies member, dropping "old", while other members such as k
    // remain.
    form->Hint = R"({"_cookies":{"old":"x"},"k":"v"})";
    for (const auto& c : cases) {
        kySetCookies(*form, c.header);
        const Json props = kyGetProps(*form);
        EXPECT_EQ(props["_cookies"].write(), c.cookies) << c.header;
        EXPECT_EQ(props["k"].toText(), "v");
    }
}

TEST(Naming, FindFormMatchesLiveWindowHandles)
{
    auto first = std::make_unique<TForm2>(nullptr);
    const auto second = std::make_unique<TForm2>(nullptr);
    const std::int64_t handle = first->Handle();
    EXPECT_EQ(kyFindForm(handle), first.get());
    EXPECT_EQ(kyFindForm(second->Handle()), second.get());
    // -1, 0 and the negated live handle match no form; after the form is freed, its handle matches
    // none either.
    for (const std::int64_t none : {std::int64_t{-1}, std::int64_t{0}, -handle})
        EXPECT_EQ(kyFindForm(none), nullptr) << none;
    first.reset();
    EXPECT_EQ(kyFindForm(handle), nullptr);
}

TEST(Naming, FindFormAnswersOnlyForForms)
{
    // An embedded form is found by its own handle; a panel has a window handle too, but
    // messages address forms only.
    const auto top = std::make_unique<TForm2>(nullptr);
    auto* embedded = new TForm2(top.get());
    embedded->SetParent(top.get());
    auto* panel = new TPanel(top.get());
    panel->SetParent(top.get());
    EXPECT_EQ(kyFindForm(embedded->Handle()), embedded);
    EXPECT_EQ(kyFindForm(top->Handle()), top.get());
    EXPECT_EQ(kyFindForm(panel->Handle()), nullptr);
    // The handle is saved before the delete, since it must no longer resolve afterwards.
    const std::int64_t embeddedHandle = embedded->Handle();
    delete embedded;
    EXPECT_EQ(kyFindForm(embeddedHandle), nullptr);
}

TEST(Naming, ShiftOfMapsBrowserModifierCodes)
{
    // Codes 0 to 4 map to ssShift, ssAlt, ssCtrl, ssLeft and ssRight; 5 and -1, outside that
    // range, fall back to ssShift, as 0 does.
    const std::pair<int, TShiftState> cases[] = {
        {0, ssShift}, {1, ssAlt}, {2, ssCtrl}, {3, ssLeft}, {4, ssRight}, {5, ssShift}, {-1, ssShift},
    };
    for (const auto& [code, shift] : cases)
        EXPECT_EQ(kyShiftOf(code), shift) << code;
}

}  // namespace
}  // namespace kivra::pagegen
