#include "testing/Testing.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>

#include "hosting/TextCoding.h"
#include "hosting/VclDlls.h"
#include "pagegen/CollectActions.h"
#include "pagegen/Globals.h"
#include "pagegen/Json.h"
#include "pagegen/ProcessAfter.h"
#include "processing/CrashGuard.h"
#include "processing/EventGuard.h"
#include "processing/GetResponse.h"
#include "processing/HandlerFailure.h"
#include "processing/InstanceRegistry.h"
#include "processing/Request.h"
#include "processing/Uploads.h"
#include "testing/PageWire.h"
#include "testing/SqliteConnection.h"

namespace kivra::testing {

namespace {

namespace fs = std::filesystem;
using kivra::pagegen::Json;

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

std::string answerName(int result)
{
    switch (result) {
    case mrOk: return "OK (mrOk)";
    case mrCancel: return "Cancel (mrCancel)";
    case mrYes: return "Yes (mrYes)";
    case mrNo: return "No (mrNo)";
    }
    return std::to_string(result);
}

// ---- The server's side: plug-ins, a program folder.

// The program folder this library lies in: <program folder>/sdk/lib/libkivratest.so.
fs::path programFolder()
{
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&programFolder), &info) || !info.dli_fname)
        return {};
    return fs::weakly_canonical(info.dli_fname).parent_path().parent_path().parent_path();
}

// The control plug-ins, loaded once for the whole test program, as the server loads them once.
void loadPlugins(const std::string& folder)
{
    static std::once_flag once;
    static std::string loadedFrom;
    std::call_once(once, [&] {
        if (!fs::is_directory(folder))
            throw Failure("no control plug-ins at " + folder + " (Options::vcls names the folder)");
        loadedFrom = folder;
        kivra::hosting::loadVclFolder(folder);
        // A handler that crashes costs its instance, not the test program, as on the server.
        kivra::processing::installCrashGuard();
    });
    if (folder != loadedFrom)
        throw Failure("the plug-ins of " + loadedFrom + " are loaded already; a test program uses one folder");
}

// What the server lends an instance: here only the connection.
struct Host : kivra::processing::HostServices {
    std::unique_ptr<SqliteConnection> database;
    // Every default but the page's own program folder.
    kivra::processing::RequestSettings settings;
    void* randomConnection() override { return database ? database->handle() : nullptr; }
    const kivra::processing::RequestSettings& requestSettings() override { return settings; }
};

// The form a component belongs to on the page: itself when it is one, else its owner.
TForm* formOf(TComponent& c)
{
    if (auto* form = dynamic_cast<TForm*>(&c))
        return form;
    return dynamic_cast<TForm*>(c.Owner());
}

void listNames(const TComponent& owner, const std::string& prefix, std::string& out)
{
    for (int i = 0; i < owner.ComponentCount(); ++i) {
        const TComponent& c = *owner.Components(i);
        out += (out.empty() ? "" : ", ") + prefix + c.Name();
        if (dynamic_cast<const TForm*>(&c))
            listNames(c, prefix + c.Name() + ".", out);
    }
}

}  // namespace

struct Page::State {
    // Undone in the order made, also when opening the page failed half-way.
    ~State()
    {
        if (form) {
            activate();
            kivra::processing::releaseInstance(form);
        }
        if (&kivra::processing::hostServices() == &host)
            kivra::processing::setHostServices(nullptr);
        host.database.reset();
        std::error_code ignored;
        if (!savedCwd.empty())
            fs::current_path(savedCwd, ignored);
        if (!folder.empty())
            fs::remove_all(folder, ignored);
    }

    std::string mainDir() const { return folder.string() + "/"; }

    // The server's services are the process's: pages open side by side each install their own
    // host, which names their program folder, before the server acts for them.
    void activate() { kivra::processing::setHostServices(&host); }

    fs::path folder;
    fs::path savedCwd;
    Host host;
    TForm* form = nullptr;
    std::string html;
    std::string answer;
    std::vector<MessageBox> boxes;
    // The dialog forms shown, the first shown first.
    std::vector<TForm*> dialogs;

    kivra::processing::Request request(const char* method) const
    {
        kivra::processing::Request r;
        r.method = method;
        r.peerAddress = "127.0.0.1";
        return r;
    }

    // The instance, while it lives.
    TForm& live() const
    {
        if (!form)
            throw Failure("the page's instance is gone: a handler crashed in an earlier step");
        return *form;
    }

    std::string withHandle(std::string_view message) const
    {
        std::string text(message);
        const std::string handle = std::to_string(form->Handle());
        for (std::size_t at = text.find("{i}"); at != std::string::npos; at = text.find("{i}", at + handle.size()))
            text.replace(at, 3, handle);
        return text;
    }

    // Posts a message as the page does (the whole escaped once more) and keeps the answer and
    // the message boxes it opens.
    const std::string& post(std::string_view message)
    {
        const std::int64_t handle = live().Handle();
        activate();
        answer = kivra::processing::GetResponse(request("POST"), jsEscape(withHandle(message)));
        // A handler that crashed costs the instance, as on the server.
        if (!kivra::processing::findInstance(handle)) {
            form = nullptr;
            throw Failure("the instance is gone after " + std::string(message)
                          + ": a handler crashed (standard error says where)");
        }
        return took(std::move(answer));
    }

    // Keeps an answer the page would receive: the message boxes it opens, the dialogs shown.
    const std::string& took(std::string received)
    {
        answer = std::move(received);
        const Json json = Json::parseOrNull(answer);
        if (json.isObject() && json["m"].isString() && json["m"].str() == "update") {
            for (MessageBox& box : boxesOf(json["o"].toText()))
                boxes.push_back(std::move(box));
        }
        // Dialogs are children of the page's form while they are shown.
        std::vector<TForm*> shown;
        for (int i = 0; form && i < form->ControlCount(); ++i)
            if (auto* dialog = dynamic_cast<TForm*>(form->Controls(i)); dialog && dialog->ModalShowing())
                shown.push_back(dialog);
        std::erase_if(dialogs, [&](TForm* dialog) { return std::find(shown.begin(), shown.end(), dialog) == shown.end(); });
        for (TForm* dialog : shown)
            if (std::find(dialogs.begin(), dialogs.end(), dialog) == dialogs.end())
                dialogs.push_back(dialog);
        return answer;
    }
};

Page::Page(Options options)
    : m(std::make_unique<State>())
{
    if (options.app.empty())
        throw Failure("no app to test: build the test with kivra_add_app_test(... APP name ...) or set Options::app");
    if (!fs::is_regular_file(options.app))
        throw Failure("the app library " + options.app + " does not exist");
    const fs::path program = programFolder();
    loadPlugins(options.vcls.empty() ? (program / "vcls").string() : options.vcls);

    // A program folder of this page alone: the app under a name, the upload folder.
    char folder[] = "/tmp/kivra-test-XXXXXX";
    if (!mkdtemp(folder))
        throw Failure("cannot make a program folder in /tmp");
    m->savedCwd = fs::current_path();
    m->folder = folder;
    m->host.settings.programDir = m->mainDir();
    const std::string name = fs::path(options.app).stem().string();
    fs::create_directories(m->folder / "apps");
    fs::create_directories(m->folder / "upload");
    fs::copy_file(options.app, m->folder / "apps" / (name + ".dll"));

    if (!options.sqlite.empty())
        m->host.database = std::make_unique<SqliteConnection>(options.sqlite);
    m->activate();

    kivra::processing::Request get = m->request("GET");
    get.path = "/" + name;
    get.query = options.params;
    const int before = Screen()->FormCount();
    m->html = kivra::processing::GetResponse(get, name);
    for (int i = Screen()->FormCount() - 1; i >= before && !m->form; --i)
        if (Screen()->Forms(i)->ScreenSnap)
            m->form = Screen()->Forms(i);
    if (!m->form)
        throw Failure("the app " + options.app + " made no page: " + m->html.substr(0, 300));
    // What the page posts once it is shown: its client's screen, then that it is mounted.
    const std::string width = std::to_string(options.screenWidth);
    const std::string height = std::to_string(options.screenHeight);
    m->post(R"({"m":"onmouseup","i":{i},"os":3,"canvasid":"c1","fullurl":"http://127.0.0.1/)" + name
            + R"(","screenwidth":)" + width + R"(,"screenheight":)" + height + R"(,"innerwidth":)" + width
            + R"(,"innerheight":)" + height + R"(,"clientwidth":)" + width + R"(,"clientheight":)" + height
            + R"(,"availwidth":)" + width + R"(,"availheight":)" + height + R"(,"bodywidth":)" + width
            + R"(,"bodyheight":)" + height + R"(,"orientation":"0","devicepixelratio":1})");
    m->post(R"({"m":"mounted","i":{i}})");
}

Page::~Page() = default;

TForm& Page::form() const
{
    return m->live();
}

const std::string& Page::html() const
{
    return m->html;
}

namespace {

// The component reached from owner by name, "Form2.Button1" through the forms it owns.
TComponent* findIn(TComponent& owner, std::string_view name)
{
    TComponent* at = &owner;
    for (std::string_view rest = name;;) {
        const std::size_t dot = rest.find('.');
        TComponent* found = at->FindComponent(rest.substr(0, dot));
        if (dot == std::string_view::npos || !found)
            return found;
        at = found;
        rest = rest.substr(dot + 1);
    }
}

}  // namespace

TComponent& Page::component(std::string_view name) const
{
    TForm& form = m->live();
    // The dialog on top is where the user is.
    if (!m->dialogs.empty())
        if (TComponent* found = findIn(*m->dialogs.back(), name))
            return *found;
    if (TComponent* found = findIn(form, name))
        return *found;
    std::string names;
    listNames(form, "", names);
    throw Failure(form.Name() + " has no control named " + inQuotes(name) + " (it has " + names + ")");
}

namespace {

// The control a step names, if the page's user could reach it: no message box over the page,
// shown and enabled as the server checks before it runs any event.
struct Target {
    TComponent* component;
    std::string handle;
};

}  // namespace

// True when c belongs to dialog: owned by it or placed in it.
static bool inside(TComponent& c, const TForm& dialog)
{
    for (TComponent* owner = &c; owner; owner = owner->Owner())
        if (owner == &dialog)
            return true;
    if (auto* control = dynamic_cast<TControl*>(&c))
        for (TControl* parent = control; parent; parent = parent->Parent())
            if (parent == &dialog)
                return true;
    return false;
}

// dialogs: those shown, which cover the page but for its timers.
static Target reachable(const Page& page, const std::vector<MessageBox>& boxes, std::string_view name, const char* step,
                        bool timer = false)
{
    TComponent& c = page.component(name);
    if (!boxes.empty())
        throw Failure(std::string("cannot ") + step + " " + std::string(name) + ": the message box "
                      + inQuotes(boxes.front().text) + " is open over the page; answer it first");
    const std::vector<TForm*> dialogs = page.dialogs();
    if (!timer && !dialogs.empty() && !inside(c, *dialogs.back()))
        throw Failure(std::string("cannot ") + step + " " + std::string(name) + ": the dialog "
                      + dialogs.back()->Name() + " is shown over it; close the dialog first");
    TForm* form = formOf(c);
    if (!form)
        throw Failure(std::string(name) + " belongs to no form");
    if (const std::string why = kivra::processing::eventRefusal(*form, c); !why.empty())
        throw Failure(std::string("cannot ") + step + " " + std::string(name) + ": " + why);
    return {&c, std::to_string(form->Handle())};
}

// Posts the event name with value for the control, as its plug-in's element does.
static const std::string& postEvent(Page& page, const Target& target, std::string_view event, std::string_view value)
{
    return page.post(R"({"m":"event","i":)" + target.handle + R"(,"c":")" + kivra::sdk::pageName(*target.component)
                     + R"(","v":")" + jsEscape(value) + R"(","e":")" + std::string(event) + R"("})");
}

Page& Page::click(std::string_view name)
{
    const Target target = reachable(*this, m->boxes, name, "click");
    if (auto* box = dynamic_cast<TCheckBox*>(target.component))
        return check(name, !box->Checked);
    postEvent(*this, target, "onclick", "0");
    return *this;
}

Page& Page::dblClick(std::string_view name)
{
    const Target target = reachable(*this, m->boxes, name, "double-click");
    std::string value = "0";
    if (auto* list = dynamic_cast<TListBox*>(target.component))
        value = std::to_string(list->ItemIndex.get());
    postEvent(*this, target, "ondblclick", value);
    return *this;
}

Page& Page::type(std::string_view name, std::string_view text)
{
    const Target target = reachable(*this, m->boxes, name, "type into");
    if (auto* edit = dynamic_cast<TCustomEdit*>(target.component)) {
        if (edit->ReadOnly)
            throw Failure("cannot type into " + std::string(name) + ": it is read-only");
    } else if (!dynamic_cast<TSpinEdit*>(target.component) && !dynamic_cast<TDateTimePicker*>(target.component)) {
        throw Failure("cannot type into " + std::string(name) + ": it is no edit, memo, spin edit or date picker");
    }
    postEvent(*this, target, "onchange", text);
    return *this;
}

Page& Page::select(std::string_view name, std::string_view item)
{
    TComponent& c = component(name);
    const TStrings* items = nullptr;
    if (auto* list = dynamic_cast<TListBox*>(&c))
        items = &list->Items;
    else if (auto* combo = dynamic_cast<TComboBox*>(&c))
        items = &combo->Items;
    else if (auto* group = dynamic_cast<TRadioGroup*>(&c))
        items = &group->Items;
    if (items) {
        const int index = items->IndexOf(item);
        if (index < 0) {
            std::string shown;
            for (const std::string& line : items->Lines())
                shown += (shown.empty() ? "" : ", ") + inQuotes(line);
            throw Failure(std::string(name) + " has no item " + inQuotes(item) + " (it has " + shown + ")");
        }
        return select(name, index);
    }
    if (auto* pages = dynamic_cast<TPageControl*>(&c)) {
        std::string tabs;
        for (int i = 0; i < pages->PageCount(); ++i) {
            if (pages->Pages(i)->Caption.get() == item)
                return select(name, i);
            tabs += (tabs.empty() ? "" : ", ") + inQuotes(pages->Pages(i)->Caption.get());
        }
        throw Failure(std::string(name) + " has no tab " + inQuotes(item) + " (it has " + tabs + ")");
    }
    throw Failure("cannot select in " + std::string(name)
                  + ": it is no list box, combo box, radio group or page control");
}

Page& Page::select(std::string_view name, int index)
{
    const Target target = reachable(*this, m->boxes, name, "select in");
    int count = -1;
    if (auto* list = dynamic_cast<TListBox*>(target.component))
        count = list->Items.Count();
    else if (auto* combo = dynamic_cast<TComboBox*>(target.component))
        count = combo->Items.Count();
    else if (auto* group = dynamic_cast<TRadioGroup*>(target.component))
        count = group->Items.Count();
    else if (auto* pages = dynamic_cast<TPageControl*>(target.component))
        count = pages->PageCount();
    else
        throw Failure("cannot select in " + std::string(name)
                      + ": it is no list box, combo box, radio group or page control");
    if (index < 0 || index >= count)
        throw Failure("cannot select item " + std::to_string(index) + " of " + std::string(name) + ": it has "
                      + std::to_string(count));
    postEvent(*this, target, "onchange", std::to_string(index));
    return *this;
}

Page& Page::check(std::string_view name, bool checked)
{
    const Target target = reachable(*this, m->boxes, name, "check");
    if (dynamic_cast<TCheckBox*>(target.component))
        postEvent(*this, target, "onclick", checked ? "true" : "false");
    else if (dynamic_cast<TRadioButton*>(target.component) && checked)
        postEvent(*this, target, "onclick", "0");
    else
        throw Failure("cannot " + std::string(checked ? "check " : "uncheck ") + std::string(name)
                      + ": it is no check box" + (checked ? " or radio button" : ""));
    return *this;
}

// The node of tree reached by the texts in path, or a Failure naming the tree, the path and
// what the last level reached holds.
static TTreeNode& nodeAt(TTreeView& tree, std::string_view name, std::string_view path)
{
    TTreeNode* node = nullptr;
    std::string_view rest = path;
    while (true) {
        const std::size_t slash = rest.find('/');
        const std::string_view text = rest.substr(0, slash);
        const int count = node ? node->Count() : tree.Items.TopCount();
        TTreeNode* found = nullptr;
        std::string shown;
        for (int i = 0; i < count && !found; ++i) {
            TTreeNode* child = node ? node->Item(i) : tree.Items.TopItem(i);
            if (child->Text.get() == text)
                found = child;
            shown += (shown.empty() ? "" : ", ") + inQuotes(child->Text.get());
        }
        if (!found)
            throw Failure(std::string(name) + " has no node " + inQuotes(path) + " ("
                          + (node ? "under " + inQuotes(node->Text.get()) : std::string("at the top")) + " it has "
                          + (shown.empty() ? std::string("none") : shown) + ")");
        node = found;
        if (slash == std::string_view::npos)
            return *node;
        rest = rest.substr(slash + 1);
    }
}

// Opens every closed node above node, as the user clicks their arrows; a Failure when the app
// keeps one closed.
static void showNode(Page& page, const Target& target, TTreeNode& node, std::string_view name, std::string_view path)
{
    std::vector<TTreeNode*> above;
    for (TTreeNode* p = node.Parent(); p; p = p->Parent())
        above.insert(above.begin(), p);
    for (TTreeNode* p : above) {
        if (p->Expanded)
            continue;
        postEvent(page, target, "onexpand", std::to_string(p->ItemId()));
        if (!p->Expanded)
            throw Failure("cannot reach " + inQuotes(path) + " in " + std::string(name) + ": the app kept "
                          + inQuotes(p->Text.get()) + " closed");
    }
}

Page& Page::selectNode(std::string_view name, std::string_view path)
{
    const Target target = reachable(*this, m->boxes, name, "select in");
    auto* tree = dynamic_cast<TTreeView*>(target.component);
    if (!tree)
        throw Failure("cannot select a node in " + std::string(name) + ": it is no tree view");
    TTreeNode& node = nodeAt(*tree, name, path);
    showNode(*this, target, node, name, path);
    postEvent(*this, target, "onchange", std::to_string(node.ItemId()));
    return *this;
}

Page& Page::expandNode(std::string_view name, std::string_view path, bool expanded)
{
    const Target target = reachable(*this, m->boxes, name, expanded ? "expand in" : "collapse in");
    auto* tree = dynamic_cast<TTreeView*>(target.component);
    if (!tree)
        throw Failure("cannot " + std::string(expanded ? "expand" : "collapse") + " a node in " + std::string(name)
                      + ": it is no tree view");
    TTreeNode& node = nodeAt(*tree, name, path);
    if (!node.HasChildren())
        throw Failure("cannot " + std::string(expanded ? "expand " : "collapse ") + inQuotes(path) + " in "
                      + std::string(name) + ": it has no children");
    showNode(*this, target, node, name, path);
    postEvent(*this, target, expanded ? "onexpand" : "oncollapse", std::to_string(node.ItemId()));
    return *this;
}

Page& Page::checkItem(std::string_view name, std::string_view item, bool checked)
{
    auto* list = dynamic_cast<TCheckListBox*>(&component(name));
    if (!list)
        throw Failure("cannot check an item of " + std::string(name) + ": it is no check list box");
    const int index = list->Items.IndexOf(item);
    if (index < 0) {
        std::string shown;
        for (const std::string& line : list->Items.Lines())
            shown += (shown.empty() ? "" : ", ") + inQuotes(line);
        throw Failure(std::string(name) + " has no item " + inQuotes(item) + " (it has " + shown + ")");
    }
    return checkItem(name, index, checked);
}

Page& Page::checkItem(std::string_view name, int index, bool checked)
{
    const Target target = reachable(*this, m->boxes, name, checked ? "check in" : "uncheck in");
    auto* list = dynamic_cast<TCheckListBox*>(target.component);
    if (!list)
        throw Failure("cannot check an item of " + std::string(name) + ": it is no check list box");
    if (index < 0 || index >= list->Items.Count())
        throw Failure("cannot check item " + std::to_string(index) + " of " + std::string(name) + ": it has "
                      + std::to_string(list->Items.Count()));
    if (!list->ItemEnabled[index])
        throw Failure("cannot " + std::string(checked ? "check " : "uncheck ") + inQuotes(static_cast<const std::string&>(list->Items[index])) + " in "
                      + std::string(name) + ": the item is not enabled");
    postEvent(*this, target, "onclickcheck", std::to_string(index) + (checked ? ",1" : ",0"));
    return *this;
}

static TStringGrid& gridCell(const Page& page, std::string_view name, int col, int row)
{
    auto* grid = dynamic_cast<TStringGrid*>(&page.component(name));
    if (!grid)
        throw Failure(std::string(name) + " is no string grid");
    if (col < 0 || row < 0 || col >= grid->ColCount || row >= grid->RowCount)
        throw Failure(std::string(name) + " has no cell " + std::to_string(col) + "," + std::to_string(row)
                      + " (it has " + std::to_string(grid->ColCount.get()) + " columns, "
                      + std::to_string(grid->RowCount.get()) + " rows)");
    return *grid;
}

// The page posts a cell as "row,column" with the row counted among the table's rows, below
// the header row the grid's fixed rows make.
static std::string postedCell(const Page& page, std::string_view name, int col, int row)
{
    const TStringGrid& grid = gridCell(page, name, col, row);
    const int header = grid.FixedRows > 0 ? 1 : 0;
    if (row < header)
        throw Failure(std::string(name) + ": row " + std::to_string(row)
                      + " is its header, which the page shows as no cell");
    return std::to_string(row - header) + "," + std::to_string(col);
}

Page& Page::selectCell(std::string_view name, int col, int row)
{
    const std::string cell = postedCell(*this, name, col, row);
    postEvent(*this, reachable(*this, m->boxes, name, "select a cell of"), "onselectcell", cell);
    return *this;
}

Page& Page::dblClickCell(std::string_view name, int col, int row)
{
    const std::string cell = postedCell(*this, name, col, row);
    postEvent(*this, reachable(*this, m->boxes, name, "double-click a cell of"), "ondblclick", cell);
    return *this;
}

Page& Page::menu(std::string_view name, std::string_view path)
{
    auto* mainMenu = dynamic_cast<TMainMenu*>(&component(name));
    if (!mainMenu)
        throw Failure(std::string(name) + " is no main menu");
    std::string value;
    TMenuItem* item = mainMenu->Items();
    for (std::string_view rest = path; item;) {
        const std::size_t slash = rest.find('/');
        const std::string_view caption = rest.substr(0, slash);
        int found = -1;
        for (int i = 0; i < item->Count() && found < 0; ++i) {
            std::string shown = item->Items(i)->Caption;
            std::erase(shown, '&');
            if (shown == caption || item->Items(i)->Caption.get() == caption)
                found = i;
        }
        if (found < 0)
            throw Failure(std::string(name) + " has no item " + inQuotes(path) + " (no " + inQuotes(caption) + ")");
        if (!item->Items(found)->Enabled || !item->Items(found)->Visible)
            throw Failure("cannot choose " + inQuotes(path) + " in " + std::string(name) + ": " + inQuotes(caption)
                          + " is disabled or hidden");
        value += (value.empty() ? "" : "-") + std::to_string(found);
        item = item->Items(found);
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
    }
    postEvent(*this, reachable(*this, m->boxes, name, "open"), "onclick", value);
    return *this;
}

Page& Page::tick(std::string_view name)
{
    if (!dynamic_cast<TTimer*>(&component(name)))
        throw Failure(std::string(name) + " is no timer");
    const Target target = reachable(*this, m->boxes, name, "tick", true);
    auto* owner = formOf(*target.component);
    const bool embedded = owner && owner->Parent();
    // As the page's interval posts it: no event name, no value.
    post(R"({"m":"event","i":)" + target.handle + R"(,"c":")"
         + (embedded ? kivra::sdk::pageName(*target.component) : target.component->Name()) + R"("})");
    return *this;
}

namespace {

// The open dialog whose file chooser the last answer opened: kivraUpload(this,{handle:H,
// page:P,name:"N",accept:"A",max:M}); nothing when the answer opened none.
struct FileChooser {
    std::string handle;
    std::string page;
    std::string name;
    std::int64_t max = 0;
};

std::optional<FileChooser> fileChooserIn(const std::string& script)
{
    static const std::regex call(R"re(kivraUpload\(this,\{handle:(\d+),page:(\d+),name:"([^"]*)",accept:"[^"]*",max:(\d+)\}\))re");
    std::smatch found;
    if (!std::regex_search(script, found, call))
        return std::nullopt;
    return FileChooser{found[1], found[2], found[3], std::stoll(found[4])};
}

}  // namespace

Page& Page::upload(std::string_view fileName, std::string_view content)
{
    if (!m->boxes.empty())
        throw Failure("cannot upload " + std::string(fileName) + ": the message box " + inQuotes(m->boxes.front().text)
                      + " is open over the page; answer it first");
    // The file as the page sends it into the upload folder of the page clientid.
    const auto store = [&](const std::string& clientid) {
        const std::string boundary = "kivra-test-boundary";
        const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
            + std::string(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(content)
            + "\r\n--" + boundary + "--\r\n";
        kivra::processing::Request request = m->request("POST");
        request.path = "/upload";
        request.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"clientid", clientid}};
        request.body = body;
        request.contentLength = static_cast<std::int64_t>(body.size());
        m->activate();
        const kivra::processing::UploadAnswer stored = kivra::processing::ProcessPostedData_FileUpload(request);
        if (stored.status != 200)
            throw Failure("the upload of " + std::string(fileName) + " was refused with " + std::to_string(stored.status)
                          + ": " + stored.body);
    };
    if (const std::optional<FileChooser> chooser = fileChooserIn(script())) {
        // An open dialog's chooser: the page refuses a file over its limit before sending it,
        // else it sends the file and tells the dialog its name.
        const auto tell = [&](std::string_view event, const std::string& value) {
            post(R"({"m":"event","i":)" + chooser->handle + R"(,"c":")" + chooser->name + R"(","e":")"
                 + std::string(event) + R"(","v":")" + jsEscape(value) + "\"}");
        };
        if (chooser->max > 0 && static_cast<std::int64_t>(content.size()) > chooser->max) {
            tell("refused", std::to_string(content.size()) + ":" + std::string(fileName));
            return *this;
        }
        store(chooser->page);
        tell("uploaded", std::string(fileName));
        return *this;
    }
    const std::string handle = std::to_string(m->live().Handle());
    const std::string formName = kivra::sdk::pageName(*m->form);
    post(R"({"m":"event","i":)" + handle + R"(,"c":")" + formName + R"(","e":"onstartdock","v":"__start__"})");
    store(handle);
    post(R"({"m":"event","i":)" + handle + R"(,"c":")" + formName + R"(","e":"onenddock","v":"__success__"})");
    return *this;
}

namespace {

// The character a key types, as the page's keypress handler posts it (the key's code point, a
// carriage return for Enter); nothing for a key that types none or with
// Ctrl or Alt held, when the browser sends no keypress.
std::optional<char32_t> typedBy(std::uint16_t key, TShiftState shift)
{
    if (shift & (ssCtrl | ssAlt))
        return std::nullopt;
    const bool upper = shift & ssShift;
    if (key >= 'A' && key <= 'Z')
        return upper ? key : key - 'A' + 'a';
    if (key >= '0' && key <= '9')
        return upper ? std::u32string_view(U")!@#$%^&*(")[key - '0'] : key;
    if (key == ' ')
        return U' ';
    if (key == keyEnter)
        return U'\r';
    return std::nullopt;
}

}  // namespace

// True while name still reaches c: a handler of an earlier part of a key may have freed it,
// closing its dialog.
static bool stillNamed(const Page& page, std::string_view name, const TComponent* c)
{
    try {
        return &page.component(name) == c;
    } catch (const Failure&) {
        return false;
    }
}

// Enter or Esc pressed in the target (named name) reaching the forms around it; answers
// whether one of them took it, moving the focus away.
static bool formsTakeKey(Page& page, std::string_view name, const Target& target, std::uint16_t key)
{
    auto& control = dynamic_cast<TWinControl&>(*target.component);
    const bool enter = key == keyEnter;
    // The element of each form around the control holds a handler for Enter when the form has
    // a Default button and for Esc when it has a Cancel button; that of a form inside the page
    // keeps the key from the forms around it. Enter in a memo or a list is theirs.
    const bool enterIsTheControls = dynamic_cast<TMemo*>(&control) || dynamic_cast<TComboBox*>(&control)
        || dynamic_cast<TListBox*>(&control);
    bool took = false;
    for (TControl* parent = control.Parent(); parent; parent = parent->Parent()) {
        auto* form = dynamic_cast<TForm*>(parent);
        if (!form)
            continue;
        TButton* button = nullptr;
        for (int i = 0; i < form->ComponentCount() && !button; ++i)
            if (auto* b = dynamic_cast<TButton*>(form->Components(i)); b && (enter ? b->Default : b->Cancel))
                button = b;
        if (!button)
            continue;
        // Read first: the click may close the dialog and free it.
        const bool keepsTheKey = form->Parent() != nullptr;
        if (!(enter && enterIsTheControls)) {
            // The control is left first, so that what it holds reaches the server before the click.
            if (auto* edit = dynamic_cast<TCustomEdit*>(&control); edit && edit->OnExit) {
                postEvent(page, target, "onexit", "0");
                if (!stillNamed(page, name, &control))
                    return true;
            }
            // A disabled button takes no click, and the server refuses one on a hidden button.
            TForm* owner = formOf(*button);
            if (owner && kivra::processing::eventRefusal(*owner, *button).empty())
                postEvent(page, Target{button, std::to_string(owner->Handle())}, "onclick", "0");
            took = true;
        }
        if (keepsTheKey)
            return took;
        break;
    }
    // Esc that no form kept closes the dialog on top, as its close box does.
    if (!enter && !page.dialogs().empty()) {
        page.closeDialog(mrCancel);
        took = true;
    }
    return took;
}

Page& Page::press(std::string_view name, std::uint16_t key, TShiftState shift)
{
    const Target target = reachable(*this, m->boxes, name, "press a key in");
    auto* control = dynamic_cast<TWinControl*>(target.component);
    if (!control)
        throw Failure("cannot press a key in " + std::string(name) + ": it takes no focus");
    shift &= ssShift | ssAlt | ssCtrl;
    // Edits and memos post their keys; other controls take them in the page alone.
    const bool field = dynamic_cast<TCustomEdit*>(control) != nullptr;
    const std::string code = std::to_string(key) + "," + std::to_string(shift);
    if (field && control->OnKeyDown) {
        postEvent(*this, target, "onkeydown", code);
        if (!stillNamed(*this, name, control))
            return *this;
    }
    if (key == keyEnter && dynamic_cast<TButton*>(control)) {
        postEvent(*this, target, "onclick", "0");
        return *this;
    }
    // Once a form's key handler moved the focus away, the rest of the key goes elsewhere.
    if ((key == keyEnter || key == keyEscape) && formsTakeKey(*this, name, target, key))
        return *this;
    if (field && control->OnKeyPress)
        if (const std::optional<char32_t> typed = typedBy(key, shift)) {
            postEvent(*this, target, "onkeypress", std::to_string(static_cast<std::uint32_t>(*typed)));
            if (!stillNamed(*this, name, control))
                return *this;
        }
    if (field && control->OnKeyUp)
        postEvent(*this, target, "onkeyup", code);
    return *this;
}

Page& Page::resize(int width, int height)
{
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    post(R"({"m":"event","i":{i},"c":"_screen","os":3,"width":)" + w + R"(,"height":)" + h
         + R"(,"orientation":"0","innerwidth":)" + w + R"(,"innerheight":)" + h + R"(,"clientwidth":)" + w
         + R"(,"clientheight":)" + h + R"(,"bodywidth":)" + w + R"(,"bodyheight":)" + h + R"(,"devicepixelratio":1})");
    return *this;
}

Page& Page::answer(int modalResult)
{
    if (m->boxes.empty())
        throw Failure("no message box is open to answer with " + answerName(modalResult));
    MessageBox box = m->boxes.front();
    bool offered = false;
    std::string offers;
    for (int result : box.answers) {
        offered = offered || result == modalResult;
        offers += (offers.empty() ? "" : " or ") + answerName(result);
    }
    if (!offered)
        throw Failure("the message box " + inQuotes(box.text) + " offers " + offers + ", not "
                      + answerName(modalResult));
    m->boxes.erase(m->boxes.begin());
    // An input box posts its field with OK, and nothing with Cancel.
    if (box.input)
        post(R"({"m":"event","i":)" + std::to_string(box.handle) + R"(,"c":"_input","v":")"
             + jsEscape(modalResult == mrOk ? box.value : std::string()) + R"(","e":")" + std::to_string(box.dialog)
             + ":" + std::to_string(modalResult) + R"("})");
    else if (box.dialog)
        post(R"({"m":"event","i":)" + std::to_string(box.handle) + R"(,"c":"_dialog","v":")"
             + std::to_string(box.dialog) + R"(","e":")" + std::to_string(modalResult) + R"("})");
    return *this;
}

Page& Page::answerInput(std::string_view text)
{
    if (m->boxes.empty())
        throw Failure("no input box is open to answer with " + inQuotes(text));
    if (!m->boxes.front().input)
        throw Failure("the message box " + inQuotes(m->boxes.front().text) + " has no field to type "
                      + inQuotes(text) + " into");
    m->boxes.front().value = text;
    return answer(mrOk);
}

const std::vector<MessageBox>& Page::messageBoxes() const
{
    return m->boxes;
}

std::vector<TForm*> Page::dialogs() const
{
    return m->dialogs;
}

TForm& Page::dialog() const
{
    if (m->dialogs.empty())
        throw Failure("no dialog is shown over " + m->live().Name());
    return *m->dialogs.back();
}

Page& Page::closeDialog(int modalResult)
{
    TForm& shown = dialog();
    if (!m->boxes.empty())
        throw Failure("cannot close the dialog " + shown.Name() + ": the message box " + inQuotes(m->boxes.front().text)
                      + " is open over the page; answer it first");
    if (modalResult == mrCancel) {
        // The close box's event: posted by the page for the dialog, to the form that owns it.
        std::string handle;
        kivra::sdk::appendEventHandle(handle, shown);
        post(R"({"m":"event","i":)" + handle + R"(,"c":")" + kivra::sdk::pageName(shown)
             + R"(","e":"onmodalclose","v":"0"})");
        return *this;
    }
    // As a handler of the dialog that sets its ModalResult: the server closes the dialog once
    // the event's handlers have run, and answers what changed.
    TForm& page = m->live();
    m->activate();
    const kivra::pagegen::Snapshot before =
        kivra::pagegen::kyCollectSnapshot(kivra::pagegen::kyBeforeStateSource(page));
    kivra::processing::runAppCode(page, page, {shown.Name(), "close"}, [&] {
        shown.ModalResult = modalResult;
        kivra::hosting::CloseFinishedModals(page);
    });
    m->took(kivra::pagegen::ProcessAfter(page, before, kivra::processing::hostServices().requestSettings().page).value_or(std::string()));
    return *this;
}

const std::string& Page::post(std::string_view message)
{
    return m->post(message);
}

const std::string& Page::answer() const
{
    return m->answer;
}

std::string Page::script() const
{
    const Json json = Json::parseOrNull(m->answer);
    if (!json.isObject() || !json["m"].isString() || json["m"].str() != "update")
        return {};
    return json["o"].toText();
}

std::optional<std::string> Page::sent(std::string_view name, std::string_view item) const
{
    const std::string text = script();
    const std::string dataItem = kivra::sdk::pageName(component(name)) + "__" + std::string(item);
    // Set by a statement, or, in an answer that builds the page anew (as one that shows or
    // closes a dialog does), by a line of the page's data.
    const std::string statement = "this." + dataItem + "=";
    const std::string dataLine = "\n" + dataItem + ":";
    std::optional<std::string> value;
    std::size_t last = 0;
    for (const std::string* form : {&statement, &dataLine}) {
        for (std::size_t at = text.find(*form); at != std::string::npos; at = text.find(*form, at)) {
            // The last one the script runs is the one the page keeps.
            const std::size_t found = at;
            at += form->size();
            std::string read = scriptValue(text, at);
            if (!value || found > last) {
                value = std::move(read);
                last = found;
            }
        }
    }
    return value;
}

Page& Page::expectCaption(std::string_view name, std::string_view expected)
{
    auto* control = dynamic_cast<TControl*>(&component(name));
    if (!control)
        throw Failure(std::string(name) + " has no caption");
    if (control->Caption.get() != expected)
        throw Failure(std::string(name) + ": Caption is " + inQuotes(control->Caption.get()) + ", expected "
                      + inQuotes(expected));
    return *this;
}

Page& Page::expectText(std::string_view name, std::string_view expected)
{
    TComponent& c = component(name);
    std::string text;
    if (auto* edit = dynamic_cast<TEdit*>(&c))
        text = edit->Text;
    else if (auto* memo = dynamic_cast<TMemo*>(&c))
        text = memo->Text;
    else if (auto* combo = dynamic_cast<TComboBox*>(&c))
        text = combo->Text;
    else
        return expectCaption(name, expected);
    if (text != expected)
        throw Failure(std::string(name) + ": Text is " + inQuotes(text) + ", expected " + inQuotes(expected));
    return *this;
}

Page& Page::expectSent(std::string_view name, std::string_view item, std::string_view expected)
{
    const std::optional<std::string> value = sent(name, item);
    if (!value)
        throw Failure(std::string(name) + ": the last answer did not set its item " + inQuotes(item) + ", expected "
                      + inQuotes(expected) + " (the answer: " + m->answer.substr(0, 400) + ")");
    if (*value != expected)
        throw Failure(std::string(name) + ": the last answer set its item " + inQuotes(item) + " to " + inQuotes(*value)
                      + ", expected " + inQuotes(expected));
    return *this;
}

Page& Page::expectDialog(std::string_view name)
{
    if (m->dialogs.empty())
        throw Failure("no dialog is shown, expected " + std::string(name));
    if (!kivra::hosting::asciiEqualNoCase(m->dialogs.back()->Name(), name))
        throw Failure("the dialog shown is " + m->dialogs.back()->Name() + ", expected " + std::string(name));
    return *this;
}

Page& Page::expectNoDialog()
{
    if (!m->dialogs.empty())
        throw Failure("the dialog " + m->dialogs.back()->Name() + " is shown, expected none");
    return *this;
}

Page& Page::expectMessage(std::string_view text)
{
    if (m->boxes.empty())
        throw Failure("no message box is open, expected one saying " + inQuotes(text));
    if (m->boxes.front().text != text)
        throw Failure("the open message box says " + inQuotes(m->boxes.front().text) + ", expected " + inQuotes(text));
    return *this;
}

}  // namespace kivra::testing
