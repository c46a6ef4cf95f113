// The checks the server makes of what the page posts to a masked edit, a decimal number edit
// and a menu, and the client area a form's menu bar leaves.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "hosting/Inputs.h"

namespace kivra::hosting {
namespace {

// Read matches the shown text slot by slot against the mask and gives the value to save, or
// nullopt when any slot fails. For "000-9999" and "123-45", the required digits and the literal
// match, and the two optional digits left empty come back as spaces, giving "123-45  ". With ";0"
// the literals are not saved, so the same text reads as "12345".
TEST(EditMaskTest, ReadsWhatFitsAndRefusesTheRest)
{
    const struct {
        const char* mask;
        const char* shown;
        std::optional<std::string> value;  // nullopt: refused
    } cases[] = {
        {"000-0000", "123-4567", "123-4567"},
        {"000-0000", "123-456", std::nullopt},           // a required digit missing at the end
        {"000-0000", "123-45_7", std::nullopt},          // ... or in the middle
        {"000-0000", "12a-4567", std::nullopt},          // a letter in a digit's place
        {"000-0000", "123/4567", std::nullopt},          // a literal out of place
        {"000-0000", "123-45678", std::nullopt},         // past the mask's end
        {"000-0000", "", ""},                            // nothing typed: empty, as on the desktop
        {"000-0000", "___-____", ""},
        {"000-9999", "123-45", "123-45  "},              // optional digits left empty
        {"000-9999;0", "123-45", "12345"},               // literals not saved
        {"000-0000;1;*", "123-****", std::nullopt},      // another blank character
        {"000-0000;1;*", "123-4567", "123-4567"},
        {"LL-00", "ab-12", "ab-12"},
        {"LL-00", "a1-12", std::nullopt},
        {"ll00", "12", std::nullopt},                    // a digit is no letter, even optional
        {">LL<ll", "abCD", "ABcd"},                      // cased as the mask asks
        {">L<>l", "ab", "Ab"},
        {"AAaa", "a", std::nullopt},
        {"AAaa", "a1", "a1  "},
        {"AAaa", "a1B", "a1B "},
        {"CC", "%-", "%-"},
        {"\\0\\L00", "0L12", "0L12"},                   // escaped mask characters are literals
        {"\\0\\L00", "1L12", std::nullopt},
        {"!000", "123", "123"},
        {"LL", "\xc3\xa9\xc3\x9f", "\xc3\xa9\xc3\x9f"},  // letters beyond ASCII
        {"00", "\xc3\xa9", std::nullopt},
    };
    // Each case uses a new mask, and the trace names the mask and the text, so a failure points at
    // its row of the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " with " + c.shown);
        EXPECT_EQ(TEditMask(c.mask).Read(c.shown), c.value);
    }
}

// Show lays a value into the mask with its literals and puts a blank in each empty slot. The blank
// is "_" unless the mask's third field names another character. With "000-0000;0", the saved "123"
// shows as "123-____" and reads "123" while typing.
TEST(EditMaskTest, ShowsAValueWithItsLiteralsAndBlanks)
{
    const struct {
        const char* mask;
        const char* value;
        const char* shown;
        const char* typing;  // cut short after the last character typed
        bool complete = true;  // every required slot filled: the shown text reads back as the value
    } cases[] = {
        {"000-0000", "", "___-____", ""},
        {"000-0000", "123-4567", "123-4567", "123-4567"},
        {"000-9999", "123-45  ", "123-45__", "123-45"},
        {"000-0000;0", "1234567", "123-4567", "123-4567"},
        {"000-0000;0", "123", "123-____", "123", false},
        {"(000) 000;1;#", "(555) 12 ", "(555) 12#", "(555) 12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + " with " + c.value);
        const TEditMask mask(c.mask);
        EXPECT_EQ(mask.Show(c.value), c.shown);
        EXPECT_EQ(mask.Show(c.value, true), c.typing);
        // Only a value that fills every required slot reads back from its shown text. In "(000)
        // 000;1;#" the last required digit shows as "#", so Read refuses it.
        if (c.complete)
            EXPECT_EQ(mask.Read(mask.Show(c.value)), std::optional<std::string>(c.value));
        else
            EXPECT_EQ(mask.Read(mask.Show(c.value)), std::nullopt);
    }
}

// SetEditText answers false and leaves Text unchanged when the text does not fit. Each later post
// is checked against whatever EditMask holds at that moment.
TEST(MaskEditTest, TakesOnlyTextThatFitsAndFollowsANewMask)
{
    // With a null owner, the edit lives on this test's stack.
    TMaskEdit edit(nullptr);
    edit.EditMask = "00:00";
    edit.Text = "12:30";
    EXPECT_FALSE(edit.SetEditText("1a:30"));
    EXPECT_EQ(edit.Text.get(), "12:30");
    EXPECT_TRUE(edit.SetEditText("09:15"));
    EXPECT_EQ(edit.Text.get(), "09:15");
    EXPECT_EQ(edit.EditText(), "09:15");
    edit.EditMask = "LL";
    EXPECT_FALSE(edit.SetEditText("09"));
    EXPECT_TRUE(edit.SetEditText("ok"));
    // Without a mask any text is taken.
    edit.EditMask = "";
    EXPECT_TRUE(edit.SetEditText("anything at all"));
    EXPECT_EQ(edit.EditText(), "anything at all");
}

// Check parses the whole text and rounds it to Decimals places before holding it to
// MinValue..MaxValue, and writes the reason for any refusal into why. Because rounding comes
// first, "10.004" becomes 10 and is taken, while "10.01" stays above 10 and is refused. Min and
// max both 0 leave the value unbounded, yet inf, nan and 1e400 are still refused.
TEST(FloatSpinEditTest, ChecksNumbersAndBounds)
{
    const struct {
        double min;
        double max;
        int decimals;
        const char* text;
        std::optional<double> value;  // nullopt: refused
        // Accepted cases expect why to stay empty.
        const char* why = "";
    } cases[] = {
        {0, 10, 2, "2.5", 2.5},
        {0, 10, 2, "+2.5", 2.5},
        {0, 10, 2, "3.14159", 3.14},
        {0, 10, 0, "3.6", 4},
        {0, 10, 2, "10", 10},
        {0, 10, 2, "0", 0},
        {0, 10, 2, "10.004", 10},         // rounded into the bounds
        {0, 10, 2, "10.01", std::nullopt, "out of range"},
        {0, 10, 2, "-0.01", std::nullopt, "out of range"},
        {0, 0, 2, "-12345.678", -12345.68},  // no bounds
        {0, 10, 2, "1e-3", 0},
        {0, 10, 2, "abc", std::nullopt, "not a number"},
        {0, 10, 2, "", std::nullopt, "not a number"},
        {0, 10, 2, "2.5x", std::nullopt, "not a number"},
        {0, 10, 2, " 2", std::nullopt, "not a number"},
        {0, 10, 2, "undefined", std::nullopt, "not a number"},
        {0, 0, 2, "inf", std::nullopt, "not a number"},
        {0, 0, 2, "nan", std::nullopt, "not a number"},
        {0, 0, 2, "1e400", std::nullopt, "not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.min) + ".." + std::to_string(c.max));
        // A fresh edit for each case keeps one case's bounds from reaching the next.
        TFloatSpinEdit edit(nullptr);
        edit.MinValue = c.min;
        edit.MaxValue = c.max;
        edit.Decimals = c.decimals;
        std::string why;
        EXPECT_EQ(edit.Check(c.text, &why), c.value);
        EXPECT_EQ(why, c.why);
    }
}

// FindMenuItem follows indexes joined by "-" from the top level. It gives the item only if the
// item is visible, enabled and no separator; otherwise it gives null and a reason. A hidden parent
// refuses its children too, so "1-0" reads "item 1 is hidden". Text that is no path at all gets
// the general reason.
TEST(MenuItemTest, FindsOnlyItemsThePageLetsAnyoneChoose)
{
    TMainMenu menu(nullptr);
    const auto add = [&](TMenuItem& parent, const char* caption) {
        auto* item = new TMenuItem(&menu);
        item->Caption = caption;
        parent.Add(item);
        return item;
    };
    // The separator takes an index, so Close is item 0-2.
    TMenuItem* file = add(*menu.Items(), "File");
    TMenuItem* open = add(*file, "Open");
    add(*file, "-");
    TMenuItem* close = add(*file, "Close");
    TMenuItem* help = add(*menu.Items(), "Help");
    close->Enabled = false;
    help->Visible = false;
    const struct {
        const char* path;
        TMenuItem* item;
        const char* why = "";
    } cases[] = {
        {"0", file},
        {"0-0", open},
        {"0-1", nullptr, "item 0-1 is a separator"},
        {"0-2", nullptr, "item 0-2 is disabled"},
        {"1", nullptr, "item 1 is hidden"},
        {"1-0", nullptr, "item 1 is hidden"},
        {"2", nullptr, "no item 2"},
        {"0-3", nullptr, "no item 0-3"},
        {"0-0-0", nullptr, "no item 0-0-0"},
        {"-1", nullptr, "no item -1"},
        {"0-", nullptr, "no item 0-"},
        {"x", nullptr, "no item of that path"},
        {"0\n1", nullptr, "no item of that path"},
        {"", nullptr, "no item chosen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string why;
        EXPECT_EQ(FindMenuItem(*menu.Items(), c.path, &why), c.item);
        EXPECT_EQ(why, c.why);
    }
}

// Setting Menu moves ClientTop down by kMenuBarHeight. The alClient panel loses that much height
// while its Top stays 0, and clearing Menu gives the height back.
TEST(MenuBarTest, TheClientAreaStartsBelowTheMenuBar)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 400, 300);
    auto* client = new TPanel(&form);
    client->SetParent(&form);
    client->Align = alClient;
    EXPECT_EQ(form.ClientTop(), 0);
    EXPECT_EQ(client->Height.get(), 300);
    TMainMenu menu(&form);
    form.Menu = &menu;
    EXPECT_EQ(form.ClientTop(), kMenuBarHeight);
    EXPECT_EQ(client->Top.get(), 0) << "Top counts from the client area";
    EXPECT_EQ(client->Height.get(), 300 - kMenuBarHeight);
    form.Menu = nullptr;
    EXPECT_EQ(client->Height.get(), 300);
}

// Deleting the popup clears the edit's PopupMenu, so the edit is not left pointing at a freed
// menu.
TEST(PopupMenuTest, AFreedMenuLeavesTheControlsThatNamedIt)
{
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    auto* popup = new TPopupMenu(&form);
    edit->PopupMenu = popup;
    delete popup;
    EXPECT_EQ(edit->PopupMenu.get(), nullptr);
}

}  // namespace
}  // namespace kivra::hosting
