// The tree view's nodes and the check list's flags: what the plug-ins write and the app reads
// must follow every change the app makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hosting/CheckListBox.h"
#include "hosting/TreeView.h"

using namespace kivra::hosting;

namespace {

// Serves only as the parent handed to each control's constructor; it adds nothing to TForm but its
// constructors.
class TForm1 : public TForm {
public:
    using TForm::TForm;
};

// Every node as "level text", "+" after an expanded one, "*" after the selected one, top to
// bottom; with shownOnly the rows the page shows.
std::string outline(const TTreeView& tree, bool shownOnly = false)
{
    std::string text;
    tree.Items.ForEach(
        [&](TTreeNode& node) {
            // Each node becomes one entry such as "1 Norway+;" for an expanded level-1 node or "2
            // Oslo*;" for the selected one; every entry ends in ';', so an empty tree gives an
            // empty string.
            text += std::to_string(node.Level()) + " " + node.Text.get() + (node.Expanded ? "+" : "")
                    + (node.Selected() ? "*" : "") + ";";
        },
        shownOnly);
    return text;
}

// Members are initialised in declaration order, so the form exists before the tree and each node's
// parent exists before the node is added under it.
struct Tree {
    TForm1 form{nullptr};
    TTreeView* tree = new TTreeView(&form);
    TTreeNode* europe = tree->Items.Add(nullptr, "Europe");
    TTreeNode* norway = tree->Items.AddChild(europe, "Norway");
    TTreeNode* oslo = tree->Items.AddChild(norway, "Oslo");
    TTreeNode* italy = tree->Items.AddChild(europe, "Italy");
    // Add with a node as its first argument places the new node beside it rather than under it:
    // Asia lands at level 0 after Europe, as the outline in the next test shows.
    TTreeNode* asia = tree->Items.Add(europe, "Asia");
};

TEST(TreeView, NodesStandWhereTheyWereAdded)
{
    Tree t;
    // Depth-first order: a node's children follow it before its next sibling, so Italy comes after
    // Oslo.
    EXPECT_EQ(outline(*t.tree), "0 Europe;1 Norway;2 Oslo;1 Italy;0 Asia;");
    EXPECT_EQ(t.tree->Items.Count(), 5);
    // Items indexes every node in outline order: Europe 0, Norway 1, Oslo 2, Italy 3.
    EXPECT_EQ(t.tree->Items[3], t.italy);
    // Only level-0 nodes count here: Europe and Asia.
    EXPECT_EQ(t.tree->Items.TopCount(), 2);
    EXPECT_EQ(t.tree->Items.TopItem(1), t.asia);
    // Item counts direct children only, so Europe has Norway at 0 and Italy at 1; Oslo is not
    // among them.
    EXPECT_EQ(t.europe->Item(1), t.italy);
    EXPECT_EQ(t.italy->Index(), 1);
    EXPECT_EQ(t.oslo->Parent(), t.norway);
    EXPECT_EQ(t.oslo->TreeView(), t.tree);
    // Five nodes give the valid indexes 0 to 4, so 5 is one past the end.
    EXPECT_THROW(t.tree->Items[5], std::out_of_range);
    EXPECT_THROW(t.europe->Item(2), std::out_of_range);
    EXPECT_THROW(t.tree->Items.TopItem(-1), std::out_of_range);

    int data = 7;
    TTreeNode* kept = t.tree->Items.AddChildObject(t.asia, "Japan", &data);
    EXPECT_EQ(kept->Data, &data);
    // Korea is added beside Japan, a child of Asia, so it takes Japan's parent.
    EXPECT_EQ(t.tree->Items.AddObject(kept, "Korea", &data)->Parent(), t.asia);

    // The page's shown rows: only below expanded nodes.
    EXPECT_EQ(outline(*t.tree, true), "0 Europe;0 Asia;");
    // Expand(true) also expands the descendants, which is why Norway shows "+" and Oslo becomes a
    // shown row; Japan and Korea stay hidden because Asia is not expanded.
    t.europe->Expand(true);
    EXPECT_EQ(outline(*t.tree, true), "0 Europe+;1 Norway+;2 Oslo;1 Italy;0 Asia;");
    t.europe->Collapse(false);
    EXPECT_EQ(outline(*t.tree, true), "0 Europe;0 Asia;");
    // Oslo is hidden because an ancestor, Europe, is collapsed.
    EXPECT_FALSE(t.oslo->IsVisible());
}

TEST(TreeView, DeletingANodeTakesItsChildrenAndASelectionInside)
{
    Tree t;
    // Selecting Oslo expands its ancestors, which is why Europe shows "+" in the outline after the
    // delete.
    t.tree->SetSelected(t.oslo);
    // The key is read first because the node, and with it the oslo pointer, goes with the delete.
    const int osloKey = t.oslo->ItemId();
    t.norway->Delete();
    EXPECT_EQ(outline(*t.tree), "0 Europe+;1 Italy;0 Asia;");
    EXPECT_EQ(t.tree->Selected(), nullptr);
    EXPECT_EQ(t.tree->Items.FindById(osloKey), nullptr);
    // A key is never given again, so a page that still shows a deleted node cannot reach another.
    EXPECT_GT(t.tree->Items.Add(nullptr, "Africa")->ItemId(), t.asia->ItemId());

    t.tree->SetSelected(t.italy);
    t.tree->Items.Delete(t.asia);
    // Deleting a node outside the selection leaves the selection as it was.
    EXPECT_EQ(t.tree->Selected(), t.italy);
    t.tree->Items.Clear();
    EXPECT_EQ(t.tree->Items.Count(), 0);
    EXPECT_EQ(t.tree->Selected(), nullptr);
    EXPECT_EQ(t.tree->Items.GetFirstNode(), nullptr);
}

// A page may still show the nodes of before a clear: their keys must reach nothing after it.
TEST(TreeView, KeysAfterAClearDifferFromEveryEarlierOne)
{
    Tree t;
    std::vector<int> earlier;
    t.tree->Items.ForEach([&](TTreeNode& node) { earlier.push_back(node.ItemId()); });
    t.tree->Items.Clear();
    // Twice as many new nodes as there were old ones, ten here, so that a key reused soon after
    // the clear would show.
    for (int i = 0; i < 2 * static_cast<int>(earlier.size()); ++i) {
        const int key = t.tree->Items.Add(nullptr, "Again")->ItemId();
        EXPECT_EQ(std::count(earlier.begin(), earlier.end(), key), 0) << key;
    }
    for (const int key : earlier)
        EXPECT_EQ(t.tree->Items.FindById(key), nullptr) << key;
}

TEST(TreeView, SelectingShowsTheNodeAndTakesNoNodeOfAnotherTree)
{
    Tree t;
    Tree other;
    t.tree->SetSelected(t.oslo);
    // One SetSelected both marks Oslo "*" and expands Europe and Norway so that Oslo becomes a
    // shown row.
    EXPECT_EQ(outline(*t.tree, true), "0 Europe+;1 Norway+;2 Oslo*;1 Italy;0 Asia;");
    // A node of another tree is ignored: the selection stays on Oslo.
    t.tree->SetSelected(other.tree->Items[0]);
    EXPECT_EQ(t.tree->Selected(), t.oslo);
    EXPECT_THROW(t.tree->Items.AddChild(other.europe, "Lost"), std::invalid_argument);
    // Deleting another tree's node does nothing here and leaves that tree with all five nodes.
    t.tree->Items.Delete(other.europe);
    EXPECT_EQ(other.tree->Items.Count(), 5);
    t.tree->SetSelected(nullptr);
    EXPECT_EQ(t.tree->Selected(), nullptr);
}

TEST(TreeView, EveryChangeTheAppMakesCountsAsAChangeOfTheTree)
{
    const std::pair<const char*, std::function<void(Tree&)>> changes[] = {
        {"add", [](Tree& t) { t.tree->Items.Add(nullptr, "Africa"); }},
        {"add a child", [](Tree& t) { t.tree->Items.AddChild(t.oslo, "Centre"); }},
        {"text", [](Tree& t) { t.oslo->Text = "Christiania"; }},
        {"expand", [](Tree& t) { t.norway->Expanded = true; }},
        {"select", [](Tree& t) { t.tree->SetSelected(t.asia); }},
        {"delete", [](Tree& t) { t.italy->Delete(); }},
        {"clear", [](Tree& t) { t.tree->Items.Clear(); }},
    };
    for (const auto& [what, change] : changes) {
        // A fresh tree for each change, so that no earlier change can account for the count's
        // rise.
        Tree t;
        const std::uint64_t before = t.tree->ChangeCount();
        change(t);
        EXPECT_GT(t.tree->ChangeCount(), before) << what;
    }
}

TEST(TreeView, HandlersDecideExpandingAndCollapsing)
{
    Tree t;
    std::string seen;
    // allow is an out-parameter: the handler grants the request for every node but Norway.
    t.tree->OnExpanding = [&](TObject*, TTreeNode* node, bool& allow) {
        seen += "expanding " + node->Text.get() + ";";
        allow = node != t.norway;
    };
    t.tree->OnCollapsing = [&](TObject*, TTreeNode* node, bool& allow) {
        seen += "collapsing " + node->Text.get() + ";";
        allow = false;
    };
    t.tree->OnChange = [&](TObject*, TTreeNode* node) { seen += "change " + node->Text.get() + ";"; };
    EXPECT_TRUE(t.tree->CanExpand(t.europe));
    EXPECT_FALSE(t.tree->CanExpand(t.norway));
    EXPECT_FALSE(t.tree->CanCollapse(t.europe));
    // Change reports the node to OnChange without selecting it.
    t.tree->Change(t.asia);
    // One entry per call, in call order: each of CanExpand, CanCollapse and Change reaches its
    // handler exactly once.
    EXPECT_EQ(seen, "expanding Europe;expanding Norway;collapsing Europe;change Asia;");
    // Without handlers everything is allowed.
    Tree plain;
    EXPECT_TRUE(plain.tree->CanExpand(plain.europe));
    EXPECT_TRUE(plain.tree->CanCollapse(plain.europe));
    EXPECT_TRUE(plain.tree->HasProperty("OnExpanding"));
}

// Checked, then ItemEnabled, as "1" and "0" per line.
std::string flags(TCheckListBox& list)
{
    std::string text;
    // For the set-up list a b c d with b checked and c disabled this gives "0100/1101".
    for (int i = 0; i < list.Items.Count(); ++i)
        text += std::string(list.Checked[i] ? "1" : "0");
    text += "/";
    for (int i = 0; i < list.Items.Count(); ++i)
        text += std::string(list.ItemEnabled[i] ? "1" : "0");
    return text;
}

TEST(CheckListBox, FlagsGoWithTheirLines)
{
    struct Case {
        const char* what;
        std::function<void(TStrings&)> change;
        const char* flags;
    };
    // From a b c d with b checked and c not enabled.
    const Case cases[] = {
        {"a line added", [](TStrings& s) { s.Add("e"); }, "01000/11011"},
        {"a line inserted", [](TStrings& s) { s.Insert(1, "x"); }, "00100/11101"},
        {"a line deleted", [](TStrings& s) { s.Delete(0); }, "100/101"},
        {"the last line deleted", [](TStrings& s) { s.Delete(3); }, "010/110"},
        {"a line rewritten", [](TStrings& s) { s[1] = "B"; }, "0100/1101"},
        {"cleared", [](TStrings& s) { s.Clear(); }, "/"},
        {"cleared and filled again", [](TStrings& s) {
             s.Clear();
             s = {"a", "b", "c", "d"};
         }, "0000/1111"},
        {"another list of another length", [](TStrings& s) { s = {"p", "q"}; }, "00/11"},
    };
    for (const Case& c : cases) {
        TForm1 form(nullptr);
        // A fresh form and list for each case, so that no case sees another's flags.
        auto* list = new TCheckListBox(&form);
        list->Items = {"a", "b", "c", "d"};
        list->Checked[1] = true;
        list->ItemEnabled[2] = false;
        ASSERT_EQ(flags(*list), "0100/1101");
        c.change(list->Items);
        EXPECT_EQ(flags(*list), c.flags) << c.what;
    }
}

TEST(CheckListBox, FlagsOutsideTheLinesRaiseAndWritesCountAsChanges)
{
    TForm1 form(nullptr);
    auto* list = new TCheckListBox(&form);
    list->Items = {"a", "b"};
    // Two lines give the indexes 0 and 1; writing at 2 throws.
    EXPECT_THROW(list->Checked[2] = true, std::out_of_range);
    // The bool conversion forces the read that checks the index; the cast to void discards its
    // result.
    EXPECT_THROW(static_cast<void>(static_cast<bool>(list->ItemEnabled[-1])), std::out_of_range);
    const std::uint64_t before = list->ChangeCount();
    list->Checked[0] = false;
    EXPECT_EQ(list->ChangeCount(), before) << "a write that changes nothing";
    list->Checked[0] = true;
    EXPECT_GT(list->ChangeCount(), before);
    EXPECT_TRUE(list->HasProperty("OnClickCheck"));
    EXPECT_TRUE(list->HasProperty("ItemIndex"));
}

}  // namespace
