#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosting/Vcl.h"

using namespace kivra::hosting;

namespace {

// Tells the test when its owner freed it.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, bool& freed)
        : TComponent(owner)
        , m_freed(freed)
    {
    }
    ~Probe() override { m_freed = true; }

private:
    bool& m_freed;
};

// Declared as an app declares its form, here inside a namespace that the class name drops.
class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner)
        : TForm(owner)
    {
    }
};

bool listedOnScreen(const TForm* form)
{
    for (int i = 0; i < Screen()->FormCount(); ++i)
        if (Screen()->Forms(i) == form)
            return true;
    return false;
}

}  // namespace

TEST(FormModel, OwnerFreesOwnedComponentsAndSubForms)
{
    const int before = Screen()->FormCount();
    auto* form = new TForm(nullptr);
    auto* subForm = new TForm(form);
    bool probeFreed = false;
    new Probe(subForm, probeFreed);
    ASSERT_EQ(Screen()->FormCount(), before + 2);

    delete form;

    EXPECT_TRUE(probeFreed);
    EXPECT_FALSE(listedOnScreen(subForm));
    EXPECT_EQ(Screen()->FormCount(), before);
}

TEST(FormModel, ScreenListsNewFormAtOnceAndDropsFreedOne)
{
    auto form = std::make_unique<TForm>(nullptr);
    ASSERT_GT(Screen()->FormCount(), 0);
    EXPECT_EQ(Screen()->Forms(Screen()->FormCount() - 1), form.get());

    const TForm* freed = form.get();
    form.reset();
    EXPECT_FALSE(listedOnScreen(freed));
}

TEST(FormModel, HandlesAreLazyStableUniqueAndUnpredictable)
{
    std::vector<std::unique_ptr<TForm>> forms;
    std::vector<std::int64_t> handles;
    // More than the random source hands out in one block, so that later blocks are drawn too.
    for (int i = 0; i < 600; ++i) {
        forms.push_back(std::make_unique<TForm>(nullptr));
        EXPECT_FALSE(forms.back()->HandleAllocated());
        handles.push_back(forms.back()->Handle());
        EXPECT_TRUE(forms.back()->HandleAllocated());
        EXPECT_EQ(forms.back()->Handle(), handles.back());
    }

    for (const std::int64_t h : handles) {
        EXPECT_GT(h, 0);
        EXPECT_LT(h, std::int64_t{1} << 53);
    }
    EXPECT_EQ(std::set<std::int64_t>(handles.begin(), handles.end()).size(), handles.size());
    // Drawn at random over 2^53, the handles lie far apart; any counter would keep them close.
    const auto [low, high] = std::minmax_element(handles.begin(), handles.end());
    EXPECT_GT(*high - *low, std::int64_t{1} << 40);
}

TEST(FormModel, HandlesStayUniqueWhenTheRandomSourceRepeatsItself)
{
    // 7, 7, 7, then 9: the second form must wait for a value no live form holds.
    std::vector<std::uint64_t> values = {7, 7, 7, 9, 0, 0, 11};
    std::size_t next = 0;
    SetHandleSource([&] { return values.at(next++); });
    TForm first(nullptr);
    TForm second(nullptr);
    TForm third(nullptr);
    EXPECT_EQ(first.Handle(), 7);
    EXPECT_EQ(second.Handle(), 9);
    EXPECT_EQ(third.Handle(), 11);  // 0 is never a handle
    SetHandleSource({});
    EXPECT_EQ(FindControlByHandle(9), &second);
}

TEST(FormModel, AbandonedFormIsFoundNoMoreAndLeavesTheList)
{
    auto form = std::make_unique<TForm>(nullptr);
    auto* sub = new TForm(form.get());
    auto* panel = new TPanel(sub);
    const std::int64_t handles[] = {form->Handle(), sub->Handle(), panel->Handle()};
    const int before = Screen()->FormCount();
    AbandonForm(form.get());
    EXPECT_EQ(Screen()->FormCount(), before - 2);
    for (const std::int64_t handle : handles)
        EXPECT_EQ(FindControlByHandle(handle), nullptr);
    // Nothing of an abandoned form is freed by the server; the test frees it itself.
}

TEST(FormModel, ClassNameAndChainComeFromTheClass)
{
    struct Case {
        std::function<TComponent*(TComponent*)> make;
        std::vector<std::string> chain;
    };
    const std::vector<Case> cases = {
        {[](TComponent* o) { return new TForm1(o); },
         {"TForm1", "TForm", "TWinControl", "TControl", "TComponent", "TObject"}},
        {[](TComponent* o) { return new TLabel(o); },
         {"TLabel", "TGraphicControl", "TControl", "TComponent", "TObject"}},
        {[](TComponent* o) { return new TTimer(o); }, {"TTimer", "TComponent", "TObject"}},
    };
    TComponent owner(nullptr);
    for (const Case& c : cases) {
        const TComponent* component = c.make(&owner);
        EXPECT_EQ(component->ClassName(), c.chain.front());
        EXPECT_EQ(component->ClassChain(), c.chain);
        EXPECT_TRUE(component->InheritsFrom("tcomponent"));
    }
}

TEST(FormModel, PublishedPropertyLookupIgnoresCase)
{
    TForm form(nullptr);
    TComponent* button = new TButton(&form);
    TComponent* timer = new TTimer(&form);
    struct Case {
        const TComponent* component;
        const char* property;
        bool published;
    };
    const Case cases[] = {
        {&form, "FormStyle", true},     {&form, "formstyle", true},        {&form, "HELPKEYWORD", true},
        {&form, "WindowMenu", true},    {&form, "parentcustomhint", true}, {button, "FormStyle", false},
        {button, "HelpKeyword", true},  {button, "WindowMenu", false},     {button, "ParentCustomHint", true},
        {timer, "HelpKeyword", false},  {timer, "ParentCustomHint", false}, {timer, "Interval", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.component->HasProperty(c.property), c.published) << c.component->ClassName() << "." << c.property;
}

TEST(FormModel, FindComponentSearchesOwnedComponentsIgnoringCase)
{
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    panel->SetName("Panel1");
    auto* button = new TButton(&form);
    button->SetName("Button1");
    (new TEdit(panel))->SetName("Edit1");

    EXPECT_EQ(form.FindComponent("Button1"), button);
    EXPECT_EQ(form.FindComponent("bUTTON1"), button);
    EXPECT_EQ(form.FindComponent("Button2"), nullptr);
    EXPECT_EQ(form.FindComponent(""), nullptr);
    // Only the form's own components: Edit1 belongs to the panel.
    EXPECT_EQ(form.FindComponent("Edit1"), nullptr);
    EXPECT_NE(panel->FindComponent("edit1"), nullptr);
}

// The page uses a name in element ids and script: one that is no identifier would break it.
TEST(FormModel, NamesAreIdentifiers)
{
    TForm form(nullptr);
    auto* button = new TButton(&form);
    const struct {
        const char* name;
        bool taken;
    } cases[] = {
        {.name = "Order_Total2", .taken = true},
        {.name = "_x", .taken = true},
        {.name = "", .taken = true},
        {.name = "Order-Total", .taken = false},
        {.name = "2nd", .taken = false},
        {.name = "a b", .taken = false},
        {.name = "x\"y", .taken = false},
        {.name = "Größe", .taken = false},
    };
    for (const auto& c : cases) {
        button->SetName("Before");
        if (c.taken) {
            EXPECT_NO_THROW(button->SetName(c.name)) << c.name;
        } else {
            EXPECT_THROW(button->SetName(c.name), std::invalid_argument) << c.name;
            EXPECT_EQ(button->Name(), "Before") << c.name;
        }
    }
}

TEST(FormModel, NamesAreUniqueAmongOneOwnersComponents)
{
    TForm form(nullptr);
    TForm other(nullptr);
    auto* first = new TButton(&form);
    first->SetName("Button1");

    EXPECT_THROW((new TButton(&form))->SetName("Button1"), std::invalid_argument);
    EXPECT_THROW((new TLabel(&form))->SetName("BUTTON1"), std::invalid_argument);
    EXPECT_NO_THROW(first->SetName("button1"));
    EXPECT_NO_THROW((new TButton(&other))->SetName("Button1"));
    EXPECT_EQ(form.FindComponent("Button1"), first);

    // The instance forms of one app, all owned by the application, share their name.
    TForm instance(Application());
    TForm secondInstance(Application());
    instance.SetName("Form1");
    EXPECT_NO_THROW(secondInstance.SetName("Form1"));
}

namespace {

class TOrdersForm : public TForm {
public:
    using TForm::TForm;
};
class Orders : public TForm {
public:
    using TForm::TForm;
};

}  // namespace

TEST(FormModel, UnnamedFormsTakeTheirClassNameWithoutTheT)
{
    struct Case {
        std::function<TForm*(TComponent*)> make;
        std::string name;
    } cases[] = {
        {.make = [](TComponent* o) -> TForm* { return new TForm1(o); }, .name = "Form1"},
        {.make = [](TComponent* o) -> TForm* { return new TOrdersForm(o); }, .name = "OrdersForm"},
        {.make = [](TComponent* o) -> TForm* { return new Orders(o); }, .name = "Orders"},
        {.make = [](TComponent* o) -> TForm* { return new TForm(o); }, .name = "Form"},
    };
    for (const Case& c : cases) {
        // Every page's form is owned by the application; two of one class share the name.
        std::unique_ptr<TForm> first(c.make(Application()));
        std::unique_ptr<TForm> second(c.make(Application()));
        std::unique_ptr<TForm> alone(c.make(nullptr));
        EXPECT_EQ(first->Name(), c.name);
        EXPECT_EQ(second->Name(), c.name);
        EXPECT_EQ(alone->Name(), c.name);
    }
}

TEST(FormModel, UnnamedComponentsTakeTheNextFreeDesignerNameInCreationOrder)
{
    TOrdersForm form(nullptr);
    auto* button1 = new TButton(&form);
    auto* label1 = new TLabel(&form);
    (new TButton(&form))->SetName("Button2");
    auto* button3 = new TButton(&form);
    (new TEdit(&form))->SetName("label1");
    auto* label2 = new TLabel(&form);
    auto* sub1 = new TOrdersForm(&form);
    auto* sub2 = new TOrdersForm(&form);
    auto* owned = new TButton(button1);

    // Asking the last one first still numbers them in creation order.
    EXPECT_EQ(label2->Name(), "Label3");
    EXPECT_EQ(button1->Name(), "Button1");
    EXPECT_EQ(label1->Name(), "Label2");
    EXPECT_EQ(button3->Name(), "Button3");
    EXPECT_EQ(sub1->Name(), "OrdersForm");
    EXPECT_EQ(sub2->Name(), "OrdersForm2");
    EXPECT_EQ(form.Name(), "OrdersForm");
    // Numbers count among one owner's components only.
    EXPECT_EQ(owned->Name(), "Button1");

    // A given name is taken: the author cannot give it again, and later ones skip it.
    EXPECT_THROW((new TButton(&form))->SetName("Button3"), std::invalid_argument);
    EXPECT_EQ(form.Components(form.ComponentCount() - 1)->Name(), "Button4");
    EXPECT_EQ(form.FindComponent("button3"), button3);
    // The author may still rename a component that was given a name.
    EXPECT_NO_THROW(button3->SetName("OkButton"));
    EXPECT_EQ(button3->Name(), "OkButton");
}

TEST(FormModel, ParentAndChildFreedInEitherOrderLeaveNoDanglingLink)
{
    TForm form(nullptr);
    auto* panel = new TPanel(&form);
    auto* first = new TButton(&form);
    auto* second = new TButton(&form);
    first->SetParent(panel);
    second->SetParent(panel);

    delete first;
    ASSERT_EQ(panel->ControlCount(), 1);
    EXPECT_EQ(panel->Controls(0), second);

    // The form still owns the button; freeing the parent only takes away its parent.
    delete panel;
    EXPECT_EQ(second->Parent(), nullptr);
    EXPECT_EQ(form.ComponentCount(), 1);
}
