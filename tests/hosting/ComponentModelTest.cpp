// The component model an app author writes against: change counters of published
// properties, lines, alignment, the form's close and dialogs, and the new controls' state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosting/ClassFacts.h"
#include "hosting/Controls.h"
#include "hosting/Naming.h"
#include "hosting/Dialogs.h"
#include "hosting/Vcl.h"

using namespace kivra::hosting;

namespace {

template <class T>
T* make(TComponent* owner, TWinControl* parent = nullptr)
{
    auto* c = new T(owner);
    if (parent)
        c->SetParent(parent);
    return c;
}

}  // namespace

// Each case makes one write and compares every owned component's ChangeCount before and after it.
// Only the targeted component may move, and only when the stored value really differs.
TEST(ComponentModel, WritesThatChangeAValueCountOnTheirComponentOnly)
{
    TForm form(nullptr);
    auto* edit = make<TEdit>(&form, &form);
    auto* memo = make<TMemo>(&form, &form);
    auto* combo = make<TComboBox>(&form, &form);
    auto* grid = make<TStringGrid>(&form, &form);
    auto* label = make<TLabel>(&form, &form);
    struct Case {
        const char* what;
        TComponent* component;
        std::function<void()> write;
        // True when the write must raise the target's ChangeCount; false when it must leave every
        // counter still.
        bool counts;
    };
    // The cases run in order on the same components, and the "same" cases depend on that. The
    // repeated caption counts nothing because the case before set "x". The bounds case passes Left
    // 15 because Left went to 10 and then up by 5. The memo text "one" matches the single line
    // just added. The combo is cleared while it still has no items.
    const Case cases[] = {
        {"caption", label, [&] { label->Caption = "x"; }, true},
        {"same caption again", label, [&] { label->Caption = "x"; }, false},
        {"appended text", edit, [&] { edit->Text += "y"; }, true},
        {"left", edit, [&] { edit->Left = 10; }, true},
        {"left by increment", edit, [&] { edit->Left += 5; }, true},
        {"same bounds", edit, [&] { edit->SetBounds(15, edit->Top, edit->Width, edit->Height); }, false},
        {"font size", label, [&] { label->Font.Size = 20; }, true},
        {"handler", label, [&] { label->OnClick = [](TObject*) {}; }, true},
        {"no handler cleared", edit, [&] { edit->OnEnter = nullptr; }, false},
        {"memo line added", memo, [&] { memo->Lines->Add("one"); }, true},
        {"memo text same as lines", memo, [&] { memo->Text = "one"; }, false},
        {"memo line rewritten", memo, [&] { memo->Lines->Strings[0] = "two"; }, true},
        {"items cleared when empty", combo, [&] { combo->Items->Clear(); }, false},
        {"items assigned", combo, [&] { combo->Items = {"a", "b"}; }, true},
        {"cell", grid, [&] { grid->Cells[1][2] = "c"; }, true},
        {"same cell", grid, [&] { grid->Cells[1][2] = "c"; }, false},
        {"renamed", label, [&] { label->SetName("Label9"); }, true},
        {"same name", label, [&] { label->SetName("Label9"); }, false},
        {"tag", label, [&] { label->Tag = 3; }, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> before;
        // The list is rebuilt for each case and indexed like Components(i). This works because no
        // case adds or removes a component.
        for (int i = 0; i < form.ComponentCount(); ++i)
            before.push_back(form.Components(i)->ChangeCount());
        const std::uint64_t formBefore = form.ChangeCount();
        c.write();
        for (int i = 0; i < form.ComponentCount(); ++i) {
            TComponent* component = form.Components(i);
            const bool counted = component->ChangeCount() != before[static_cast<std::size_t>(i)];
            // Expects counted exactly when the case counts and this is its target. A write that
            // also moved a sibling's counter fails here as well.
            EXPECT_EQ(counted, c.counts && component == c.component) << c.what << " on " << component->ClassName();
        }
        // The form owns every written component, yet its own counter must stay still, so a change
        // does not spread up to the owner.
        EXPECT_EQ(form.ChangeCount(), formBefore) << c.what;
    }
}

// The properties the server keeps a page's facts in count as changes of their component, not
// of its shape, which its children and owned components show; a component made later reads
// later than anything read before it.
TEST(ComponentModel, PageFactsChangeTheComponentButNotItsShape)
{
    TForm form(nullptr);
    auto* label = make<TLabel>(&form, &form);
    auto* timer = new TTimer(&form);
    struct Case {
        const char* what;
        TComponent* component;
        std::function<void()> write;
        // True when the write must also raise ShapeCount; ChangeCount must rise for every case
        // regardless.
        bool shape;
    };
    const Case cases[] = {
        {"hint", label, [&] { label->Hint = R"({"href":"x"})"; }, false},
        {"kept hint property", label, [&] { kySetProp(*label, "href", "y"); }, false},
        {"kept cookies", &form, [&] { kySetCookies(form, "a=1"); }, false},
        {"pending script", &form, [&] { form.HelpFile = "alert(1);"; }, false},
        {"expiry", &form, [&] { form.SnapBuffer = 99; }, false},
        {"library", &form, [&] { form.HelpContext = 7; }, false},
        {"caption", label, [&] { label->Caption = "x"; }, true},
        {"form font", &form, [&] { form.Font.Size = 12; }, true},
        {"timer state", timer, [&] { timer->DesignInfo = 1; }, true},
    };
    for (const Case& c : cases) {
        const std::uint64_t change = c.component->ChangeCount();
        const std::uint64_t shape = c.component->ShapeCount();
        c.write();
        EXPECT_GT(c.component->ChangeCount(), change) << c.what;
        EXPECT_EQ(c.component->ShapeCount() > shape, c.shape) << c.what;
    }
    // The highest counter read so far. A label made afterwards must already read above it, so a
    // fresh component does not start its ChangeCount from zero.
    const std::uint64_t reading = std::max(form.ChangeCount(), label->ChangeCount());
    EXPECT_GT(make<TLabel>(&form, &form)->ChangeCount(), reading);
}

// The class facts answer the casts that every event makes as dynamic_cast does.
TEST(ComponentModel, ClassCastAgreesWithDynamicCast)
{
    // Classes derived locally check that classCast sees through user subclasses: TMyTimer must
    // still cast to TTimer, TMyPopupMenu to TPopupMenu and TForm7 to TForm.
    struct TForm7 : TForm {
        using TForm::TForm;
    };
    struct TMyTimer : TTimer {
        using TTimer::TTimer;
    };
    struct TMyLabel : TLabel {
        using TLabel::TLabel;
    };
    struct TMyButton : TButton {
        using TButton::TButton;
    };
    struct TMyPopupMenu : TPopupMenu {
        using TPopupMenu::TPopupMenu;
    };
    TForm7 form(nullptr);
    auto* pages = make<TPageControl>(&form, &form);
    auto* sheet = make<TTabSheet>(&form, pages);
    // The list mixes placed controls, non-visual components, a bare TComponent and a null pointer.
    // For null, classCast must give null as dynamic_cast does.
    TComponent* components[] = {&form, pages, sheet, make<TButton>(&form, sheet), make<TLabel>(&form, &form),
                                make<TPanel>(&form, &form), new TTimer(&form), new TMyTimer(&form),
                                make<TMyLabel>(&form, &form), make<TMyButton>(&form, &form), make<TEdit>(&form, &form),
                                new TMainMenu(&form), new TPopupMenu(&form), new TMyPopupMenu(&form),
                                new TComponent(&form), nullptr};
    for (TComponent* c : components) {
        SCOPED_TRACE(c ? c->ClassName() : "null");
        EXPECT_EQ(classCast<TControl>(c), dynamic_cast<TControl*>(c));
        EXPECT_EQ(classCast<TWinControl>(c), dynamic_cast<TWinControl*>(c));
        EXPECT_EQ(classCast<TForm>(c), dynamic_cast<TForm*>(c));
        EXPECT_EQ(classCast<TPageControl>(c), dynamic_cast<TPageControl*>(c));
        EXPECT_EQ(classCast<TTabSheet>(c), dynamic_cast<TTabSheet*>(c));
        EXPECT_EQ(classCast<TLabel>(c), dynamic_cast<TLabel*>(c));
        EXPECT_EQ(classCast<TButton>(c), dynamic_cast<TButton*>(c));
        EXPECT_EQ(classCast<TMainMenu>(c), dynamic_cast<TMainMenu*>(c));
        EXPECT_EQ(classCast<TPopupMenu>(c), dynamic_cast<TPopupMenu*>(c));
        // The const pointer covers classCast with a const target type.
        const TComponent* constant = c;
        EXPECT_EQ(classCast<const TTimer>(constant), dynamic_cast<const TTimer*>(constant));
    }
}

TEST(ComponentModel, ParentsChildrenAndOwnersCountWhenTheirRelationsChange)
{
    TForm form(nullptr);
    auto* left = make<TPanel>(&form, &form);
    auto* right = make<TPanel>(&form, &form);
    auto* button = make<TButton>(&form, left);
    // Index order is form, left, right, button.
    const auto counts = [&] {
        return std::vector<std::uint64_t>{form.ChangeCount(), left->ChangeCount(), right->ChangeCount(), button->ChangeCount()};
    };
    auto before = counts();
    // Moving the button raises the counters of its old parent, its new parent and the button
    // itself. The form is owner of all three and parent of neither panel change, so its counter
    // stays.
    button->SetParent(right);
    auto after = counts();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_GT(after[1], before[1]);
    EXPECT_GT(after[2], before[2]);
    EXPECT_GT(after[3], before[3]);

    before = counts();
    // The before values were taken after the move, so right is the parent that loses the child and
    // form is the owner that loses the component.
    delete button;
    EXPECT_GT(form.ChangeCount(), before[0]) << "the owner lost a component";
    EXPECT_GT(right->ChangeCount(), before[2]) << "the parent lost a child";
}

// Freeing a form, a component or a placed control takes it out of the screen's form list, its
// owner's components and its parent's controls, wherever it stands, and leaves the others in order.
TEST(ComponentModel, FreedEntriesLeaveTheirListsInOrder)
{
    const struct {
        const char* name;
        std::vector<int> freed;  // positions among the five made, in the order they are freed
    } cases[] = {
        {"the first", {0}},
        {"the last", {4}},
        {"one in the middle", {2}},
        {"one before the middle", {1}},
        {"one after the middle", {3}},
        {"oldest first", {0, 1, 2, 3, 4}},
        {"newest first", {4, 3, 2, 1, 0}},
        {"ends inwards", {0, 4, 1, 3, 2}},
    };
    // Each case builds a fresh owner and parent. Every form made is owned by owner, placed in
    // parent and listed by the screen, so each delete must update three lists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TComponent owner(nullptr);
        TForm parent(nullptr);
        // The screen's list spans every live form, parent included. The five made here are read
        // from this index on, expecting them to be appended after all forms already listed.
        const int formsBefore = Screen()->FormCount();
        std::vector<TForm*> forms;
        for (int i = 0; i < 5; ++i)
            forms.push_back(make<TForm>(&owner, &parent));
        std::vector<TForm*> left = forms;
        // All three lists are compared after every single delete, not only at the end, so an order
        // broken midway is caught at that step.
        for (const int position : c.freed) {
            TForm* gone = forms[static_cast<std::size_t>(position)];
            delete gone;
            std::erase(left, gone);
            std::vector<TForm*> listed;
            for (int i = formsBefore; i < Screen()->FormCount(); ++i)
                listed.push_back(Screen()->Forms(i));
            EXPECT_EQ(listed, left) << "the screen's forms";
            std::vector<TForm*> owned;
            for (int i = 0; i < owner.ComponentCount(); ++i)
                owned.push_back(static_cast<TForm*>(owner.Components(i)));
            EXPECT_EQ(owned, left) << "the owner's components";
            std::vector<TForm*> placed;
            for (int i = 0; i < parent.ControlCount(); ++i)
                placed.push_back(static_cast<TForm*>(parent.Controls(i)));
            EXPECT_EQ(placed, left) << "the parent's controls";
        }
    }
}

// A control placed inside itself or its own child would make every walk up the parents
// endless, and the page of such a form would hang the server.
TEST(ComponentModel, AControlCannotBePlacedInsideItselfOrItsChildren)
{
    TForm form(nullptr);
    auto* outer = make<TPanel>(&form, &form);
    auto* inner = make<TPanel>(&form, outer);
    auto* innermost = make<TGroupBox>(&form, inner);
    // Each target is outer itself or one of its descendants, so every move must throw
    // invalid_argument.
    for (TWinControl* home : std::vector<TWinControl*>{outer, inner, innermost}) {
        EXPECT_THROW(outer->SetParent(home), std::invalid_argument) << home->Name();
        EXPECT_EQ(outer->Parent(), &form) << "a refused move leaves the control where it was";
    }
    EXPECT_EQ(inner->Parent(), outer);
    // Moving innermost out to the form first takes it out of inner's subtree, so placing inner
    // inside it is no longer a cycle.
    innermost->SetParent(&form);
    inner->SetParent(innermost);
    EXPECT_EQ(inner->Parent(), innermost) << "a former child may become the parent once it is out";
}

TEST(ComponentModel, PropertiesReadAndWriteLikeFields)
{
    TForm form(nullptr);
    auto* edit = make<TEdit>(&form, &form);
    auto* label = make<TLabel>(&form, &form);
    edit->Text = "abc";
    std::string copy = edit->Text;
    label->Caption = edit->Text;
    label->Caption = "<" + label->Caption + ">";
    // The expected 61 follows only from a default Width of 120 or 121, since integer division
    // gives 60 for both.
    edit->Width = edit->Width / 2 + 1;
    // Prefix increment works on the property, and the expected 1 shows Left starts at 0.
    ++edit->Left;
    EXPECT_EQ(copy, "abc");
    EXPECT_EQ(label->Caption, "<abc>");
    EXPECT_TRUE(edit->Text == "abc" && "abc" == edit->Text && edit->Text != label->Caption);
    EXPECT_EQ(edit->Width, 61);
    EXPECT_EQ(edit->Left, 1);
    EXPECT_FALSE(label->Caption.empty());
}

// A published value finds its component by its distance inside it; one made apart from its
// component (here on the stack, the component on the heap) or with none must work the same.
TEST(ComponentModel, PublishedValuesMadeApartFromTheirComponentCountOnItToo)
{
    // The form and label live on the heap, while the Published values below live on the stack,
    // apart from any component.
    auto form = std::make_unique<TForm>(nullptr);
    auto* label = make<TLabel>(form.get(), form.get());
    // Two rounds let the second round's values reuse the stack slots of the first round's
    // destroyed ones. kyFarOwner must resolve them afresh and not from stale entries.
    for (int round = 0; round < 2; ++round) {
        Published<int> apart(label, 1);
        Published<std::string> text(label, "a");
        // With no component, a write must just store the value and count nowhere.
        Published<int> alone(nullptr, 1);
        const std::uint64_t before = label->ChangeCount();
        apart = 1;
        EXPECT_EQ(label->ChangeCount(), before) << "an unchanged value counts nothing";
        apart = 2;
        const std::uint64_t afterNumber = label->ChangeCount();
        EXPECT_GT(afterNumber, before);
        text = "b";
        EXPECT_GT(label->ChangeCount(), afterNumber);
        alone = 5;
        EXPECT_EQ(alone, 5);
        // kyFarOwner maps a value's address back to the component it was made with.
        EXPECT_EQ(kyFarOwner(&apart), label);
    }
    // Gone with their values: a later value at the same address is not taken for them.
    Published<int> later(nullptr, 0);
    // later has no component, so the lookup must give null even if it occupies a slot a freed
    // value used.
    EXPECT_EQ(kyFarOwner(&later), nullptr);
    // After the stack values are gone, the label's own members must still count on it.
    const std::uint64_t before = label->ChangeCount();
    label->Left = 40;
    label->Font.Size = 12;
    EXPECT_GT(label->ChangeCount(), before);
}

TEST(ComponentModel, StringsKeepLinesAndTextAsOneContent)
{
    TForm form(nullptr);
    auto* memo = make<TMemo>(&form, &form);
    struct Case {
        const char* text;
        std::vector<std::string> lines;
        const char* readBack;
    };
    // Each of "\r\n", "\r" and "\n" ends a line, and reading back joins the lines with "\n". A
    // trailing newline leaves an empty last line, which is written back as the newline. Empty text
    // gives no lines at all.
    const Case cases[] = {
        {"", {}, ""},
        {"one", {"one"}, "one"},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}, "a\nb\nc\nd"},
        {"ends\n", {"ends", ""}, "ends\n"},
        {"\n\n", {"", "", ""}, "\n\n"},
    };
    for (const Case& c : cases) {
        memo->Text = c.text;
        EXPECT_EQ(memo->Lines->Lines(), c.lines) << c.text;
        EXPECT_EQ(std::string(memo->Text), c.readBack);
        EXPECT_EQ(std::string(memo->Lines->Text), c.readBack);
    }

    // Binds a reference through the Lines property, so the edits below reach the memo's text.
    TStrings& items = memo->Lines;
    items.Clear();
    // Add returns the new line's index, which is 0 on an empty list.
    EXPECT_EQ(items.Add("b"), 0);
    items.Insert(0, "a");
    items.Insert(2, "c");
    EXPECT_EQ(items.Count(), 3);
    // IndexOf ignores case, so "B" finds "b". A missing line gives -1.
    EXPECT_EQ(items.IndexOf("B"), 1);
    EXPECT_EQ(items.IndexOf("x"), -1);
    items.Delete(1);
    EXPECT_EQ(std::string(memo->Text), "a\nc");
    EXPECT_EQ(static_cast<const std::string&>(items.Strings[1]), "c");
    EXPECT_TRUE(items[0] == "a");
    // After the delete, Count is 2, so index 2 is out of range for both Delete and a read or write
    // through Strings or operator[].
    EXPECT_THROW(items.Delete(2), std::out_of_range);
    EXPECT_THROW(items.Insert(3, "x"), std::out_of_range);
    EXPECT_THROW(items.Strings[-1] = "x", std::out_of_range);
    EXPECT_THROW((void)static_cast<const std::string&>(items[5]), std::out_of_range);
}

TEST(ComponentModel, AlignedControlsShareTheirParentsRoomAndFollowIt)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* top = make<TPanel>(&form, &form);
    top->Height = 40;
    top->Align = alTop;
    auto* bottom = make<TPanel>(&form, &form);
    bottom->Height = 30;
    bottom->Align = alBottom;
    auto* left = make<TPanel>(&form, &form);
    left->Width = 100;
    left->Align = alLeft;
    auto* right = make<TPanel>(&form, &form);
    right->Width = 50;
    right->Align = alRight;
    auto* client = make<TMemo>(&form, &form);
    client->Align = alClient;
    // The free button has no Align, so it keeps its bounds through every case.
    auto* free = make<TButton>(&form, &form);
    free->SetBounds(7, 8, 75, 25);

    const auto bounds = [](TControl* c) { return std::vector<int>{c->Left, c->Top, c->Width, c->Height}; };
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::vector<int>> expected;  // top, bottom, left, right, client
    };
    // The changes accumulate. As built: top takes height 40 and bottom 30 at y 270, leaving
    // 300-40-30 = 230 between them. Right stands at 400-50 = 350 and the client takes width
    // 400-100-50 = 250 at x 100. With top at 100 in a 500-high form, 500-100-30 = 370 remains.
    // Hiding left lets the client start at 0 with width 600-50 = 550. At 20x20, bottom sits at
    // 20-30 = -10 and right at 20-50 = -30, and room that would be negative becomes 0.
    const Case cases[] = {
        {"as built", [] {}, {{0, 0, 400, 40}, {0, 270, 400, 30}, {0, 40, 100, 230}, {350, 40, 50, 230}, {100, 40, 250, 230}}},
        {"form resized", [&] { form.SetBounds(0, 0, 600, 500); },
         {{0, 0, 600, 40}, {0, 470, 600, 30}, {0, 40, 100, 430}, {550, 40, 50, 430}, {100, 40, 450, 430}}},
        {"top panel grows", [&] { top->Height = 100; },
         {{0, 0, 600, 100}, {0, 470, 600, 30}, {0, 100, 100, 370}, {550, 100, 50, 370}, {100, 100, 450, 370}}},
        {"left panel hidden", [&] { left->Visible = false; },
         {{0, 0, 600, 100}, {0, 470, 600, 30}, {0, 100, 100, 370}, {550, 100, 50, 370}, {0, 100, 550, 370}}},
        {"far too small", [&] { form.SetBounds(0, 0, 20, 20); },
         {{0, 0, 20, 100}, {0, -10, 20, 30}, {0, 100, 100, 370}, {-30, 100, 50, 0}, {0, 100, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Each change is applied before its checks and stays in place for the cases after it.
        c.change();
        EXPECT_EQ(bounds(top), c.expected[0]) << c.what;
        EXPECT_EQ(bounds(bottom), c.expected[1]) << c.what;
        EXPECT_EQ(bounds(right), c.expected[3]) << c.what;
        EXPECT_EQ(bounds(client), c.expected[4]) << c.what;
        EXPECT_EQ(bounds(free), (std::vector<int>{7, 8, 75, 25})) << c.what;
    }
}

TEST(ComponentModel, NestedAlignmentAndTopFormsFollowTheWindow)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* panel = make<TPanel>(&form, &form);
    panel->Align = alClient;
    auto* inner = make<TMemo>(&form, panel);
    inner->Align = alBottom;
    inner->Height = 50;

    // Without Align, a form ignores the window size.
    form.WindowResized(1000, 700);
    EXPECT_EQ(form.Width, 300) << "a form without Align keeps its size";
    form.Align = alClient;
    // With alClient, the form takes the window's 1000x700. The client panel fills it, and the
    // 50-high bottom memo lands at 700-50 = 650 across the full 1000.
    form.WindowResized(1000, 700);
    EXPECT_EQ((std::vector<int>{form.Width, form.Height}), (std::vector<int>{1000, 700}));
    EXPECT_EQ((std::vector<int>{inner->Top, inner->Width}), (std::vector<int>{650, 1000}));
    // A negative width becomes 0, and the oversized height is capped at 100000.
    form.WindowResized(-5, 1 << 30);
    EXPECT_EQ((std::vector<int>{form.Width, form.Height}), (std::vector<int>{0, 100000}));
}

TEST(ComponentModel, PageControlSizesItsPagesBelowTheTabs)
{
    TForm form(nullptr);
    auto* pages = make<TPageControl>(&form, &form);
    pages->SetBounds(0, 0, 300, 200);
    // The first page is built unplaced and attached by SetPageControl. The second gets the page
    // control as its parent directly. Both count as pages, in that order.
    auto* first = make<TTabSheet>(&form);
    first->SetPageControl(pages);
    auto* second = make<TTabSheet>(&form, pages);
    EXPECT_EQ(pages->PageCount(), 2);
    EXPECT_EQ(second->PageIndex(), 1);
    // A page fills the control's width and its height less the tab strip.
    EXPECT_EQ((std::vector<int>{second->Width, second->Height}), (std::vector<int>{300, 200 - TPageControl::TabHeight}));
    // Resizing the page control resizes its pages.
    pages->Height = 100;
    EXPECT_EQ(first->Height, 100 - TPageControl::TabHeight);
    // Bounds set on a page are replaced by the page control's own placement.
    second->SetBounds(5, 5, 10, 10);
    EXPECT_EQ((std::vector<int>{second->Left, second->Top, second->Width}), (std::vector<int>{0, 0, 300})) << "pages keep their place";
    // With no choice made, the first page added is the active one.
    EXPECT_EQ(pages->ActivePage(), first);
    pages->SetActivePage(second);
    EXPECT_EQ(pages->ActivePageIndex, 1);
    // Only two pages exist, so index 2 throws.
    EXPECT_THROW(pages->Pages(2), std::out_of_range);
}

TEST(ComponentModel, PageControlsInsidePagesFollowTheirOuterPages)
{
    TForm form(nullptr);
    auto* outer = make<TPageControl>(&form, &form);
    outer->SetBounds(0, 0, 400, 300);
    auto* outerPage = make<TTabSheet>(&form, outer);
    auto* inner = make<TPageControl>(&form, outerPage);
    inner->Align = alClient;
    // The inner pages sit under two tab strips: the outer page is already TabHeight shorter than
    // outer, and each inner page is TabHeight shorter again.
    const std::vector<TTabSheet*> innerPages{make<TTabSheet>(&form, inner), make<TTabSheet>(&form, inner)};
    struct Case {
        const char* what;
        int outerWidth;
        int outerHeight;
    };
    const Case cases[] = {
        {.what = "as built", .outerWidth = 400, .outerHeight = 300},
        {.what = "outer narrower", .outerWidth = 250, .outerHeight = 300},
        {.what = "outer lower", .outerWidth = 250, .outerHeight = 120},
        {.what = "outer below its tabs", .outerWidth = 250, .outerHeight = 30},
    };
    for (const Case& c : cases) {
        outer->SetBounds(0, 0, c.outerWidth, c.outerHeight);
        // Heights below zero are shown as 0, which the last case reaches with an outer control
        // only 30 high.
        const int pageHeight = std::max(c.outerHeight - TPageControl::TabHeight, 0);
        EXPECT_EQ((std::vector<int>{outerPage->Width, outerPage->Height}), (std::vector<int>{c.outerWidth, pageHeight}))
            << c.what;
        EXPECT_EQ((std::vector<int>{inner->Width, inner->Height}), (std::vector<int>{c.outerWidth, pageHeight})) << c.what;
        for (TTabSheet* page : innerPages)
            EXPECT_EQ((std::vector<int>{page->Left, page->Top, page->Width, page->Height}),
                      (std::vector<int>{0, 0, c.outerWidth, std::max(pageHeight - TPageControl::TabHeight, 0)}))
                << c.what;
    }
}

TEST(ComponentModel, GridCellsNeverWrittenReadEmptyAtAnySize)
{
    struct Case {
        const char* what;
        int cols;
        int rows;
        int col;
        int row;
    };
    const Case cases[] = {
        {.what = "the first size", .cols = 5, .rows = 5, .col = 4, .row = 4},
        {.what = "grown", .cols = 7, .rows = 9, .col = 6, .row = 8},
        {.what = "shrunk", .cols = 2, .rows = 2, .col = 1, .row = 1},
    };
    for (const Case& c : cases) {
        // A fresh form and grid for each case, so the size set is the grid's first and only one.
        TForm form(nullptr);
        auto* grid = make<TStringGrid>(&form, &form);
        grid->ColCount = c.cols;
        grid->RowCount = c.rows;
        EXPECT_EQ(grid->Cell(c.col, c.row), "") << c.what;
        const std::uint64_t before = grid->ChangeCount();
        // Writing empty text into a cell never written counts no change.
        grid->Cells[c.col][c.row] = "";
        EXPECT_EQ(grid->ChangeCount(), before) << c.what << ": an empty text changes no cell";
        grid->Cells[c.col][c.row] = "x";
        EXPECT_GT(grid->ChangeCount(), before) << c.what;
        // The row after c.row is outside the grid, yet reading it gives empty text rather than an
        // error.
        EXPECT_EQ((std::vector<std::string>{grid->Cell(c.col, c.row), grid->Cell(0, 0), grid->Cell(c.col, c.row + 1)}),
                  (std::vector<std::string>{"x", "", ""}))
            << c.what;
        // Writing outside the grid throws, unlike reading.
        EXPECT_THROW(grid->Cells[c.col + 1][c.row] = "y", std::out_of_range) << c.what;
        // Growing by one column keeps the written cell and adds an empty column at c.col+1.
        grid->ColCount = c.cols + 1;
        EXPECT_EQ((std::vector<std::string>{grid->Cell(c.col, c.row), grid->Cell(c.col + 1, c.row)}),
                  (std::vector<std::string>{"x", ""}))
            << c.what << ": a new column comes empty and the written cell stays";
    }
}

TEST(ComponentModel, RadioButtonsOfOneParentExcludeEachOther)
{
    TForm form(nullptr);
    auto* a = make<TRadioButton>(&form, &form);
    auto* b = make<TRadioButton>(&form, &form);
    auto* panel = make<TPanel>(&form, &form);
    auto* elsewhere = make<TRadioButton>(&form, panel);
    elsewhere->Checked = true;
    // a and b share the form as parent, so checking b clears a. elsewhere sits in the panel, a
    // separate group, and stays checked.
    a->Checked = true;
    b->Checked = true;
    EXPECT_EQ((std::vector<bool>{a->Checked, b->Checked, elsewhere->Checked}), (std::vector<bool>{false, true, true}));
}

TEST(ComponentModel, GridCellsFollowTheGridSize)
{
    TForm form(nullptr);
    auto* grid = make<TStringGrid>(&form, &form);
    grid->ColCount = 2;
    grid->RowCount = 3;
    grid->Cells[1][2] = "x";
    EXPECT_EQ(grid->Cell(1, 2), "x");
    EXPECT_EQ(grid->Cell(5, 5), "") << "outside reads empty";
    EXPECT_THROW(grid->Cells[2][0] = "y", std::out_of_range);
    // Shrinking to two rows drops row 2's text, so growing back shows it empty.
    grid->RowCount = 2;
    grid->RowCount = 3;
    EXPECT_EQ(grid->Cell(1, 2), "") << "a dropped row comes back empty";
    // A negative RowCount is accepted, and reads still give empty text.
    grid->RowCount = -1;
    EXPECT_EQ(grid->Cell(0, 0), "");

    grid->RowCount = 3;
    int asked = 0;
    // The handler refuses row 2 and counts each time it is asked.
    grid->OnSelectCell = [&](TObject*, int, int row, bool& canSelect) {
        ++asked;
        canSelect = row != 2;
    };
    // The accepted cell (1,1) becomes Col and Row. The refused (0,2) leaves them there.
    EXPECT_TRUE(grid->SelectCell(1, 1));
    EXPECT_FALSE(grid->SelectCell(0, 2));
    // Row 3 is outside a three-row grid, so SelectCell returns false without calling the handler,
    // which leaves asked at 2.
    EXPECT_FALSE(grid->SelectCell(0, 3)) << "outside the grid is not asked";
    EXPECT_EQ((std::vector<int>{asked, grid->Col, grid->Row}), (std::vector<int>{2, 1, 1}));
}

TEST(ComponentModel, CloseRunsOnceAndDialogsGoToTheActiveForm)
{
    TForm form(nullptr);
    form.Caption = "Orders";
    int closes = 0;
    form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    form.Close();
    // The second Close neither calls OnClose again nor changes the result. The form ends hidden.
    form.Close();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(form.Visible);

    // With no active form, the message reaches no page, and the form's HelpFile, which holds its
    // pending script, stays empty.
    ShowMessage("outside any event");
    EXPECT_EQ(form.HelpFile, "");

    std::vector<TModalResult> answers;
    {
        ActiveFormScope scope(&form);
        ShowMessage("Saved \"x\" </script>");
        MessageDlg("Delete?", mtConfirmation, mbYesNo, [&](TModalResult r) { answers.push_back(r); });
    }
    EXPECT_EQ(Screen()->ActiveForm(), nullptr);
    const std::string script = form.HelpFile;
    // Quotes are backslash-escaped and < and > are written as \x3C and \x3E, so the text cannot
    // close a script element. The form's Caption becomes the alert's title.
    EXPECT_NE(script.find(R"(this.$alert("Saved \"x\" \x3C/script\x3E","Orders")"), std::string::npos) << script;
    // Expected script for the Yes button, carrying the form's Handle.
    const std::string yes = "this.kyevent(0,\"_dialog\",\"1\",\"6\"," + std::to_string(form.Handle()) + ");";
    EXPECT_NE(script.find("this.$confirm(\"Delete?\",\"Confirm\""), std::string::npos) << script;
    EXPECT_NE(script.find(yes), std::string::npos) << script;

    form.Answer(2, mrYes);
    form.Answer(1, mrNo);
    form.Answer(1, mrYes);
    // Only dialog 1 is owed an answer. Answering 2 is ignored, the first answer to 1 is delivered,
    // and the repeat is dropped.
    EXPECT_EQ(answers, std::vector<TModalResult>{mrNo}) << "only the owed dialog answers, once";
}

TEST(ComponentModel, AnnounceReachesOnlyThePageWhoseEventRuns)
{
    TForm form(nullptr);
    Announce("outside any event");
    // Outside an event nothing is queued for any page.
    EXPECT_EQ(form.HelpFile, "");
    {
        ActiveFormScope scope(&form);
        Announce("Saved \"x\" </script>");
    }
    // Text that cannot end the script, for a page whose script may predate the region.
    EXPECT_EQ(form.HelpFile.get(),
              R"(typeof kivraAnnounce==="function"&&kivraAnnounce("Saved \"x\" \x3C/script\x3E");)");
}

TEST(ComponentModel, DateTimesRoundTripThroughText)
{
    struct Case {
        const char* text;
        bool valid;
        const char* readBack;
    };
    // Dates before 1899-12-30 are accepted. A time alone lands on 1899-12-30. 2023 has no February
    // 29. Hour 24 and trailing text are refused, and so is empty text.
    const Case cases[] = {
        {"2026-12-13 04:05:06", true, "2026-12-13 04:05:06"},
        {"2024-02-29", true, "2024-02-29 00:00:00"},
        {"1899-12-30 00:00:00", true, "1899-12-30 00:00:00"},
        {"1800-01-01 23:59:59", true, "1800-01-01 23:59:59"},
        {"13:30:00", true, "1899-12-30 13:30:00"},
        {"2023-02-29", false, ""},
        {"2026-12-13 24:00:00", false, ""},
        {"2026-12-13x", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        TDateTime value = 0;
        ASSERT_EQ(IsoToDateTime(c.text, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(DateTimeToIso(value), c.readBack);
        }
    }
    // Day 1 is 1899-12-31, so day 0 is 1899-12-30.
    EXPECT_EQ(EncodeDate(1899, 12, 31), 1.0);
    EXPECT_THROW(EncodeDate(2026, 13, 1), std::invalid_argument);
}

TEST(ComponentModel, ProgressAndSpinValuesStayInTheirBounds)
{
    TForm form(nullptr);
    auto* bar = make<TProgressBar>(&form, &form);
    struct Case {
        int min, max, position, percent;
    };
    // Percent is taken within Min..Max after Position is clamped. 10..20 at 15 gives
    // (15-10)/(20-10) = 50%. 150 is clamped to 100. Min equal to Max gives 0, and -1 is clamped to
    // 0.
    for (const Case c : {Case{0, 100, 30, 30}, Case{0, 100, 150, 100}, Case{10, 20, 15, 50}, Case{5, 5, 5, 0},
                         Case{0, 3, -1, 0}}) {
        bar->Min = c.min;
        bar->Max = c.max;
        bar->Position = c.position;
        EXPECT_EQ(bar->Percent(), c.percent) << c.min << ".." << c.max << " at " << c.position;
    }
    auto* spin = make<TSpinEdit>(&form, &form);
    // With MinValue and MaxValue unset, Clamp passes values through; once both are set, it clamps
    // to them.
    EXPECT_EQ(spin->Clamp(-7), -7) << "no bounds";
    spin->MinValue = 1;
    spin->MaxValue = 9;
    EXPECT_EQ(spin->Clamp(-7), 1);
    EXPECT_EQ(spin->Clamp(70), 9);
}

namespace {

// Choosing an item sets the text, and a text that is an item chooses it; only an editable
// combo keeps a text of its own.
TEST(ComponentModel, ComboTextAndItemIndexFollowEachOther)
{
    TForm form(nullptr);
    const struct {
        TComboBoxStyle style;
        const char* what;
        std::function<void(TComboBox&)> change;
        int index;
        const char* text;
    } cases[] = {
        {csDropDownList, "index chosen", [](TComboBox& c) { c.ItemIndex = 1; }, 1, "Rome"},
        {csDropDownList, "index cleared", [](TComboBox& c) { c.ItemIndex = -1; }, -1, ""},
        {csDropDownList, "index outside", [](TComboBox& c) { c.ItemIndex = 7; }, 7, ""},
        {csDropDownList, "text of an item", [](TComboBox& c) { c.Text = "rome"; }, 1, "rome"},
        {csDropDownList, "text of none", [](TComboBox& c) { c.Text = "Paris"; }, -1, ""},
        {csDropDown, "typed text kept", [](TComboBox& c) { c.Text = "Paris"; }, -1, "Paris"},
        {csDropDown, "typed item chosen", [](TComboBox& c) { c.Text = "Oslo"; }, 0, "Oslo"},
        // A line that stands twice keeps the position chosen.
        {csDropDownList, "twin line", [](TComboBox& c) { c.ItemIndex = 2; }, 2, "Oslo"},
    };
    for (const auto& c : cases) {
        // A fresh combo per case, so no case sees another's index or text. All of them stay on the
        // form.
        auto* combo = make<TComboBox>(&form, &form);
        combo->Style = c.style;
        combo->Items = {"Oslo", "Rome", "Oslo"};
        c.change(*combo);
        EXPECT_EQ(combo->ItemIndex, c.index) << c.what;
        EXPECT_EQ(std::string(combo->Text), c.text) << c.what;
    }
}

// Enabled false stops a timer the page runs, and DesignInfo 0 (the older way) clears Enabled.
TEST(ComponentModel, TimerEnabledAndItsPageMarkStayInStep)
{
    TForm form(nullptr);
    auto* timer = new TTimer(&form);
    timer->DesignInfo = 1;
    // Turning Enabled off also sets DesignInfo to 0.
    timer->Enabled = false;
    EXPECT_EQ(timer->DesignInfo, 0);
    timer->Enabled = true;
    timer->DesignInfo = 1;
    // Setting DesignInfo to 0 turns Enabled off.
    timer->DesignInfo = 0;
    EXPECT_FALSE(timer->Enabled);
}

}  // namespace
