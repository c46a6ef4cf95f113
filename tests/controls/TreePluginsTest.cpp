// The tree view's and the check list's plug-ins: the page's rows follow the app's changes, the
// page's events run the handlers, and events for nodes or lines the page does not show are
// refused with a notice for the operator.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosting/PluginKit.h"
#include "hosting/Sdk.h"
#include "hosting/VclDlls.h"
#include "pagegen/CollectActions.h"
#include "pagegen/FormToHtml.h"
#include "pagegen/Naming.h"
#include "tests/controls/StandardPlugins.h"
#include "tests/fixtures/MakeComponent.h"

namespace kivra::controls::testing {
namespace {

using namespace kivra::hosting;
using namespace kivra::pagegen;
using kivra::tests::make;

// A form with a tree (Europe open: Norway with Oslo, Italy; Asia with Japan) and a check list (a b c,
// b checked, c not enabled), whose handlers write what they see into log.
struct Trees {
    // Members initialise in declaration order, so each node can use the node and tree declared
    // above it; keys from ItemId follow this order, 1 for Europe through 6 for Japan.
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(nullptr);
    TTreeView* tree = make<TTreeView>(form.get(), "TreeView1", form.get());
    TTreeNode* europe = tree->Items.Add(nullptr, "Europe");
    TTreeNode* norway = tree->Items.AddChild(europe, "Norway");
    TTreeNode* oslo = tree->Items.AddChild(norway, "Oslo");
    TTreeNode* italy = tree->Items.AddChild(europe, "Italy");
    // Add given a node adds at that node's level, so Asia is a root like Europe.
    TTreeNode* asia = tree->Items.Add(europe, "Asia");
    TTreeNode* japan = tree->Items.AddChild(asia, "Japan");
    TCheckListBox* list = make<TCheckListBox>(form.get(), "CheckListBox1", form.get());
    std::string log;
    std::vector<std::string> notices;

    Trees()
    {
        form->SetName("Form1");
        // Only Europe is open, so Norway and Italy are shown but Oslo is not until Norway opens.
        europe->Expanded = true;
        tree->OnChange = [this](TObject*, TTreeNode* node) { log += "change " + node->Text.get() + ";"; };
        tree->OnClick = [this](TObject*) { log += "click;"; };
        tree->OnDblClick = [this](TObject*) { log += "double;"; };
        // Allows every node but Asia; the expanding line is logged whether or not the node may
        // open.
        tree->OnExpanding = [this](TObject*, TTreeNode* node, bool& allow) {
            allow = node != asia;
            log += "expanding " + node->Text.get() + ";";
        };
        tree->OnCollapsing = [this](TObject*, TTreeNode* node, bool&) { log += "collapsing " + node->Text.get() + ";"; };
        list->Items = {"a", "b", "c"};
        list->Checked[1] = true;
        list->ItemEnabled[2] = false;
        // Logs ItemIndex as the handler sees it, so the log shows that the line is selected before
        // OnChange and OnClickCheck run.
        list->OnChange = [this](TObject*) { log += "select " + std::to_string(list->ItemIndex) + ";"; };
        list->OnClickCheck = [this](TObject*) {
            log += "check " + std::to_string(list->ItemIndex) + (list->Checked[list->ItemIndex] ? " on;" : " off;");
        };
        list->OnClick = [this](TObject*) { log += "click;"; };
        // Refusal notices reach this list through the web host.
        SetWebHost({[this](const std::string& line) { notices.push_back(line); }, {}});
    }
    // Clears the host, so that no later notice writes into the vector of a destroyed Trees.
    ~Trees() { SetWebHost({}); }

    void post(TComponent& c, const std::string& event, const std::string& value)
    {
        const TKYVclDLL* dll = findVclDll(kyGetDllName(c));
        ASSERT_NE(dll, nullptr) << kyGetDllName(c);
        // The event and value are pasted into the JSON unescaped; the values used here are digits,
        // words or percent-escaped text.
        dll->GetEvent(&c, (R"({"e":")" + event + R"(","v":")" + value + R"("})").c_str());
    }
    // A node's key is its ItemId in decimal.
    std::string key(TTreeNode* node) const { return std::to_string(node->ItemId()); }
};

TEST(TreePlugins, TreeEventsRunTheHandlersOrAreRefused)
{
    struct Case {
        const char* what;
        const char* event;
        std::function<std::string(Trees&)> value;
        const char* log;
        // An empty notice means the case expects no notice at all.
        const char* notice;  // a piece of the one notice, or nothing
    };
    const Case cases[] = {
        {"select", "onchange", [](Trees& t) { return t.key(t.italy); }, "change Italy;click;", ""},
        {"select the node selected", "onchange", [](Trees& t) {
             // Italy is already selected, so the plug-in runs only OnClick and no change.
             t.tree->SetSelected(t.italy);
             return t.key(t.italy);
         }, "click;", ""},
        {"double click", "ondblclick", [](Trees& t) { return t.key(t.asia); }, "double;", ""},
        {"expand", "onexpand", [](Trees& t) { return t.key(t.norway); }, "expanding Norway;", ""},
        {"expand kept closed", "onexpand", [](Trees& t) { return t.key(t.asia); }, "expanding Asia;", ""},
        {"expand a leaf", "onexpand", [](Trees& t) { return t.key(t.italy); }, "", "has no children"},
        {"collapse", "oncollapse", [](Trees& t) { return t.key(t.europe); }, "collapsing Europe;", ""},
        {"collapse above the selection", "oncollapse", [](Trees& t) {
             // Collapsing Europe hides the selected Oslo, so the selection moves to Europe and
             // OnChange follows OnCollapsing.
             t.tree->SetSelected(t.oslo);
             return t.key(t.europe);
         }, "collapsing Europe;change Europe;", ""},
        {"a node that is not there", "onchange", [](Trees&) { return std::string("999"); }, "", "no node 999"},
        {"a deleted node", "onchange", [](Trees& t) {
             const std::string key = t.key(t.asia);
             t.asia->Delete();
             return key;
         }, "", "no node"},
        {"a node not shown", "onchange", [](Trees& t) { return t.key(t.oslo); }, "", "is not shown"},
        {"a node from before a clear", "onchange", [](Trees& t) {
             const std::string key = t.key(t.europe);
             t.tree->Items.Clear();
             t.tree->Items.Add(nullptr, "Europe");
             return key;
         }, "", "no node"},
        {"no number", "onexpand", [](Trees&) { return std::string("2x"); }, "", "no node 2x"},
        {"another event", "onclick", [](Trees& t) { return t.key(t.europe); }, "", "no such event"},
    };
    // A fresh Trees per case; value is computed before post because some cases change the tree
    // first.
    for (const Case& c : cases) {
        Trees t;
        const std::string value = c.value(t);
        t.post(*t.tree, c.event, value);
        EXPECT_EQ(t.log, c.log) << c.what;
        if (*c.notice) {
            ASSERT_EQ(t.notices.size(), 1u) << c.what;
            EXPECT_NE(t.notices[0].find(c.notice), std::string::npos) << c.what << ": " << t.notices[0];
            // Each notice also names the control in lower case and the refused event.
            EXPECT_NE(t.notices[0].find("treeview1 " + std::string(c.event) + " refused"), std::string::npos) << t.notices[0];
        } else {
            EXPECT_EQ(t.notices, std::vector<std::string>()) << c.what;
        }
    }
}

TEST(TreePlugins, CheckListEventsRunTheHandlersOrAreRefused)
{
    struct Case {
        const char* what;
        const char* event;
        const char* value;
        const char* log;
        const char* notice;
    };
    // The page posts the line and its new state, "[0,1]", as escape() writes the array.
    const Case cases[] = {
        {"check", "onclickcheck", "0%2C1", "select 0;check 0 on;click;", ""},
        {"clear", "onclickcheck", "1%2C0", "select 1;check 1 off;click;", ""},
        {"a line not enabled", "onclickcheck", "2%2C1", "", "line 2 is not enabled"},
        {"a line outside", "onclickcheck", "3%2C1", "", "no line and state"},
        {"a state that is none", "onclickcheck", "0%2C2", "", "no line and state"},
        {"no state", "onclickcheck", "0", "", "no line and state"},
        {"select", "onchange", "1", "select 1;click;", ""},
        {"select outside", "onchange", "-1", "", "no line -1"},
        {"another event", "onexpand", "0", "", "no such event"},
    };
    for (const Case& c : cases) {
        Trees t;
        t.post(*t.list, c.event, c.value);
        EXPECT_EQ(t.log, c.log) << c.what;
        // Exactly one notice for a refused event, none for an accepted one.
        EXPECT_EQ(t.notices.size(), *c.notice ? 1u : 0u) << c.what;
        if (*c.notice && !t.notices.empty()) {
            EXPECT_NE(t.notices[0].find(c.notice), std::string::npos) << c.what << ": " << t.notices[0];
        }
    }
    Trees t;
    t.post(*t.tree, "onexpand", t.key(t.asia));
    EXPECT_FALSE(t.asia->Expanded) << "the handler kept it closed";
    t.post(*t.tree, "onexpand", t.key(t.norway));
    EXPECT_TRUE(t.norway->Expanded);
    t.post(*t.list, "onclickcheck", "0%2C1");
    EXPECT_TRUE(t.list->Checked[0]);
    EXPECT_EQ(t.list->ItemIndex, 0);
}

TEST(TreePlugins, ThePageShowsTheRowsAndFollowsTheApp)
{
    Trees t;
    t.tree->AccessibleName = "Places";
    t.list->AccessibleName = "Letters";
    const std::string page = kyFormToHtml(*t.form);
    EXPECT_NE(page.find(R"(class="kytreeview" role="tree" aria-label="Places")"), std::string::npos);
    EXPECT_NE(page.find(R"(role="group" aria-label="Letters")"), std::string::npos);
    // Only the rows whose parents are open.
    const std::string rows = R"(treeview1__nod:[{k:1,t:"Europe",l:0,c:1,x:1},{k:2,t:"Norway",l:1,c:1,x:0},)"
                             R"({k:4,t:"Italy",l:1,c:0,x:0},{k:5,t:"Asia",l:0,c:1,x:0}],)";
    EXPECT_NE(page.find(rows), std::string::npos) << page;
    EXPECT_NE(page.find("checklistbox1__chk:[false,true,false],"), std::string::npos);
    EXPECT_NE(page.find("checklistbox1__ien:[true,true,false],"), std::string::npos);

    struct Case {
        const char* what;
        std::function<void(Trees&)> change;
        const char* sent;
    };
    const Case cases[] = {
        {"a node added", [](Trees& t) { t.tree->Items.AddChild(t.italy, "Rome"); }, R"({k:4,t:"Italy",l:1,c:1,x:0})"},
        {"a node renamed", [](Trees& t) { t.asia->Text = "Asia <\"east\">"; }, R"(t:"Asia \x3C\"east\"\x3E")"},
        {"a node deleted", [](Trees& t) { t.norway->Delete(); }, R"(this.treeview1__nod=[{k:1,t:"Europe",l:0,c:1,x:1},{k:4,)"},
        {"a selection", [](Trees& t) { t.tree->SetSelected(t.oslo); }, "this.treeview1__sel=3;this.treeview1__foc=3;"},
        {"a node opened", [](Trees& t) { t.norway->Expand(); }, R"({k:2,t:"Norway",l:1,c:1,x:1},{k:3,t:"Oslo",l:2,c:0,x:0})"},
        {"the tree disabled", [](Trees& t) { t.tree->Enabled = false; }, "this.treeview1__ena=false;"},
        {"a line checked", [](Trees& t) { t.list->Checked[0] = true; }, "this.checklistbox1__chk=[true,true,false];"},
        {"a line enabled", [](Trees& t) { t.list->ItemEnabled[2] = true; }, "this.checklistbox1__ien=[true,true,true];"},
        {"a line added", [](Trees& t) { t.list->Items.Add("d"); }, "this.checklistbox1__chk=[false,true,false,false];"},
    };
    for (const Case& c : cases) {
        Trees t;
        // Each case renders the page, takes the actions as a baseline, changes the app, and looks
        // for the expected piece in the diff that would be sent.
        kyFormToHtml(*t.form);
        const std::string before = kyCollectActions(*t.form);
        c.change(t);
        const std::string sent = kyDiffActions(before, kyCollectActions(*t.form));
        EXPECT_NE(sent.find(c.sent), std::string::npos) << c.what << ": " << sent;
    }
}

}  // namespace
}  // namespace kivra::controls::testing
