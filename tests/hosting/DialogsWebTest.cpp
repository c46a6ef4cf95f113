// Dialog forms shown with ShowModal and closed by their ModalResult, and the web calls an app
// makes for its page: what each queues for the page, and what each refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosting/Downloads.h"
#include "hosting/Naming.h"
#include "hosting/Sdk.h"

namespace {

namespace fs = std::filesystem;

// A page: its form with a dialog form it owns, the dialog's OK button, and the page's
// events running (the page's form is the active one).
struct Page {
    // The form is declared first, so it is destroyed last and frees the dialog and button it owns.
    // The scope declared after it ends first.
    std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
    TForm* dialog = new TForm(form.get());
    TButton* ok = new TButton(dialog);
    ActiveFormScope active{form.get()};

    Page()
    {
        form->SetName("Form1");
        dialog->SetName("EditForm");
        ok->SetParent(dialog);
        ok->ModalResult = mrOk;
        // Marks the page as built, so later changes to its forms make PageStale true; a page that
        // was never built is never stale.
        form->PageBuilt();
    }
};

TEST(Dialogs, AButtonsModalResultClosesItsDialogOnceTheEventRan)
{
    struct Case {
        const char* what;
        std::function<void(Page&)> during;  // what the event does after the click
        std::vector<TModalResult> results;
    };
    // Each case sets what the click handler does to the dialog's ModalResult. mrNone clears the
    // result the button set, so nothing closes, while any other value replaces it.
    const Case cases[] = {
        {"OK", [](Page&) {}, {mrOk}},
        {"OnClick takes the result back", [](Page& p) { p.dialog->ModalResult = mrNone; }, {}},
        {"a handler sets another result", [](Page& p) { p.dialog->ModalResult = mrAbort; }, {mrAbort}},
    };
    for (const Case& c : cases) {
        Page p;
        std::vector<TModalResult> results;
        // ShowModal parents the dialog to the page's form and marks the page stale, since a first
        // dialog changes the forms the page holds.
        ShowModal(p.dialog, [&](TModalResult r) { results.push_back(r); });
        EXPECT_TRUE(p.dialog->ModalShowing()) << c.what;
        EXPECT_TRUE(p.form->PageStale()) << c.what << ": a first dialog rebuilds its page";
        EXPECT_EQ(p.dialog->Parent(), p.form.get()) << c.what;
        // The handler runs inside Click after the button has set the dialog's result, so the
        // case's change overrides mrOk.
        p.ok->OnClick = [&](TObject*) { c.during(p); };
        p.ok->Click();
        EXPECT_TRUE(results.empty()) << c.what << ": closing waits for the event's end";
        // Results are delivered only here, not during Click, which lets an event change the result
        // before the dialog closes. A dialog that stays open also stays visible.
        CloseFinishedModals(*p.form);
        EXPECT_EQ(results, c.results) << c.what;
        EXPECT_EQ(p.dialog->ModalShowing(), c.results.empty()) << c.what;
        EXPECT_EQ(static_cast<bool>(p.dialog->Visible), c.results.empty()) << c.what;
    }
}

TEST(Dialogs, TheCloseHandlerMayFreeItsDialogAndShowAnother)
{
    Page p;
    TForm* second = new TForm(p.form.get());
    second->SetName("Second");
    int closed = 0;
    // The handler deletes its own dialog and shows another while CloseFinishedModals is still
    // running. The call must neither touch the freed form nor lose the new one.
    ShowModal(p.dialog, [&](TModalResult) {
        ++closed;
        EXPECT_EQ(Screen()->ActiveForm(), p.form.get()) << "the handler runs as the page's own";
        delete p.dialog;
        ShowModal(second, [&](TModalResult) { ++closed; });
    });
    // Marked built again, so that freeing the dialog inside the handler shows up as a change of
    // the page.
    p.form->PageBuilt();
    p.ok->Click();
    // One dialog closes per call, because the second dialog was just shown and has no result until
    // the next call.
    EXPECT_EQ(CloseFinishedModals(*p.form), 1);
    EXPECT_TRUE(p.form->PageStale()) << "a freed form leaves its page";
    EXPECT_TRUE(second->ModalShowing());
    second->ModalResult = mrCancel;
    EXPECT_EQ(CloseFinishedModals(*p.form), 1);
    EXPECT_EQ(closed, 2);
}

TEST(Dialogs, ADialogShownAgainAfterOkStaysOpenUntilItsNewResult)
{
    Page p;
    std::vector<std::pair<int, TModalResult>> results;
    ShowModal(p.dialog, [&](TModalResult r) { results.emplace_back(1, r); });
    p.ok->Click();
    EXPECT_EQ(CloseFinishedModals(*p.form), 1);
    ShowModal(p.dialog, [&](TModalResult r) { results.emplace_back(2, r); });
    // The earlier mrOk belonged to the first showing. Showing again starts with no result, so
    // nothing closes until a new one is set.
    EXPECT_EQ(CloseFinishedModals(*p.form), 0) << "the OK of the first showing closes nothing now";
    EXPECT_TRUE(p.dialog->ModalShowing());
    p.dialog->ModalResult = mrCancel;
    EXPECT_EQ(CloseFinishedModals(*p.form), 1);
    EXPECT_EQ(results, (std::vector<std::pair<int, TModalResult>>{{1, mrOk}, {2, mrCancel}}));
}

TEST(Dialogs, APageIsCoveredByItsOpenBoxesAndTheDialogShownLast)
{
    Page p;
    TForm* second = new TForm(p.form.get());
    second->SetName("Second");
    // PageCover reports what lies over the page: whether an answer box is open, and the most
    // recently shown dialog that is still open.
    const auto cover = [&p] { return PageCover(*p.form); };
    EXPECT_FALSE(cover().Box);
    EXPECT_EQ(cover().Dialog, nullptr);
    ShowModal(p.dialog, nullptr);
    EXPECT_EQ(cover().Dialog, p.dialog);
    ShowModal(second, nullptr);
    EXPECT_EQ(cover().Dialog, second) << "the dialog shown last lies on top";
    second->ModalResult = mrOk;
    CloseFinishedModals(*p.form);
    EXPECT_EQ(cover().Dialog, p.dialog);

    std::vector<TModalResult> answers;
    // ExpectAnswer opens a box that accepts only the listed results and returns its id. Answer
    // succeeds once, for that id and a listed result, and passes the result to the callback.
    const int box = p.dialog->ExpectAnswer([&](TModalResult r) { answers.push_back(r); }, {mrYes, mrNo});
    EXPECT_TRUE(cover().Box);
    EXPECT_FALSE(p.dialog->Answer(box, mrOk)) << "not a button of the box";
    EXPECT_FALSE(p.dialog->Answer(box + 1, mrYes)) << "no such box";
    EXPECT_TRUE(cover().Box);
    EXPECT_TRUE(p.dialog->Answer(box, mrNo));
    EXPECT_FALSE(p.dialog->Answer(box, mrNo)) << "answered already";
    EXPECT_EQ(answers, std::vector<TModalResult>{mrNo});
    EXPECT_FALSE(cover().Box);

    // A form freed while it covers its page covers nothing after.
    ShowModal(second, nullptr);
    // Deleting a dialog while it shows removes it from the cover and leaves the earlier one on
    // top. DropModals then drops the one still open and returns 1.
    delete second;
    EXPECT_EQ(cover().Dialog, p.dialog);
    EXPECT_EQ(DropModals(*p.form), 1);
    EXPECT_EQ(cover().Dialog, nullptr);
}

TEST(Dialogs, ShowModalRefusesWhatCannotBeAPagesDialog)
{
    Page p;
    TForm stranger(nullptr);
    // Only a form owned by a form of the active page may be shown, and never the page's form
    // itself or a form already showing.
    EXPECT_THROW(ShowModal(&stranger, nullptr), std::logic_error) << "owned by no form of the page";
    EXPECT_THROW(ShowModal(p.form.get(), nullptr), std::logic_error) << "the page's own form";
    ShowModal(p.dialog, nullptr);
    EXPECT_THROW(ShowModal(p.dialog, nullptr), std::logic_error) << "shown already";
    EXPECT_EQ(DropModals(*p.form), 1) << "the page went away";
    EXPECT_FALSE(p.dialog->ModalShowing());
    Screen()->SetActiveForm(nullptr);
    // With no active form there is no page to attach to; the active form is set back afterwards
    // for the rest of the Page's life.
    EXPECT_THROW(ShowModal(p.dialog, nullptr), std::logic_error) << "outside an event";
    Screen()->SetActiveForm(p.form.get());
}

TEST(Dialogs, APageWhoseFormsChangeIsStaleOnlyOnceBuilt)
{
    TForm page(nullptr);
    auto* sub = new TForm(&page);
    sub->SetParent(&page);
    EXPECT_FALSE(page.PageStale()) << "never built";
    page.PageBuilt();
    sub->Hide();
    sub->Show();
    // Hiding and showing leave the page fresh; only changing which forms the page contains, here
    // by unparenting the sub-form, makes it stale.
    EXPECT_FALSE(page.PageStale()) << "showing and hiding changes nothing of the page's forms";
    sub->SetParent(nullptr);
    EXPECT_TRUE(page.PageStale());
}

TEST(Web, NavigateTakesTheServersPathsAndHttpAddressesOnly)
{
    Page p;
    // Plain paths, paths with a query, and http or https addresses in any letter case pass, and a
    // colon after a slash is not read as a scheme.
    for (const char* url : {"orders", "/orders?id=4", "https://example.org/x", "HTTP://example.org", "a/b:c"})
        EXPECT_NO_THROW(Navigate(url)) << url;
    for (const char* url : {"javascript:alert(1)", " javascript:x", "data:text/html,x", "orders\nx", "vbscript:x"})
        EXPECT_THROW(Navigate(url), std::invalid_argument) << url;
    // Navigate queues its script in the form's HelpFile, and none of the refused URLs reached it.
    EXPECT_EQ(p.form->HelpFile.get().find("javascript"), std::string::npos);
}

TEST(Web, SetCookieRefusesWhatACookieCannotCarryAndClientInfoReadsTheRest)
{
    Page p;
    // kySetProp and kySetCookies fill in what the page's request would carry, so ClientInfo has
    // something to read.
    kySetProp(*p.form, "ip", "10.1.2.3");
    kySetProp(*p.form, "params", "customer=Ada%20L&x&y=1+2");
    kySetCookies(*p.form, "theme=dark");
    EXPECT_TRUE(SetCookie("lang", "nb-NO", 30));
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"bad name", "v"}, {"", "v"}, {"n", "a\r\nb"}, {"n", "a;b"}, {"n", "a\"b"}, {"n", std::string(1, '\0')}})
        EXPECT_FALSE(SetCookie(name, value)) << name << "=" << value;
    const TClientInfo client = ClientInfo();
    EXPECT_EQ(client.Address, "10.1.2.3");
    // Params are split on & and decoded: %20 and + both become spaces, and a name with no = maps
    // to an empty string.
    EXPECT_EQ(client.Params, (std::map<std::string, std::string>{{"customer", "Ada L"}, {"x", ""}, {"y", "1 2"}}));
    // Cookies merge those the page sent with those set during this event.
    EXPECT_EQ(client.Cookies, (std::map<std::string, std::string>{{"lang", "nb-NO"}, {"theme", "dark"}}));
    // The accepted cookie is also queued as script for the page, with 30 passed as its third
    // argument.
    EXPECT_NE(p.form->HelpFile.get().find("kivraSetCookie(\"lang\",\"nb-NO\",30);"), std::string::npos);
}

TEST(Web, ADownloadIsTakenOnceAndAMissingFileIsNoneAtAll)
{
    Page p;
    std::vector<std::string> notices;
    // Notices are collected; the upload-folder function is left empty, as this test uploads
    // nothing.
    SetWebHost({[&](const std::string& line) { notices.push_back(line); }, {}});
    EXPECT_TRUE(SendBytes("a,b\r\n", "x.csv", "text/csv"));
    const std::string& script = p.form->HelpFile;
    const std::size_t at = script.find("/kivra/download/");
    ASSERT_NE(at, std::string::npos);
    // The token follows the 16 characters of "/kivra/download/" and is 32 characters long.
    const std::string token = script.substr(at + 16, 32);
    const auto download = TakeDownload(token);
    ASSERT_TRUE(download);
    EXPECT_EQ(download->bytes, "a,b\r\n");
    EXPECT_EQ(download->name, "x.csv");
    // TakeDownload removes the entry, so a second take with the same token finds nothing.
    EXPECT_FALSE(TakeDownload(token)) << "taken once";
    // A missing file queues no download, returns false and raises exactly one notice.
    EXPECT_FALSE(SendFile("/nonexistent/report.pdf", "report.pdf"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("no such file"), std::string::npos);
    SetWebHost({});
}

// A page's downloads are its own: its newer ones push out its oldest, never another page's;
// one address's bytes are bounded; a HEAD's look leaves a download; they end with their page.
TEST(Web, DownloadsAreHeldPerPageAndAddressAndEndWithTheirPage)
{
    std::vector<std::string> refused;
    // A page keeps at most 2 downloads, an address at most 10 bytes, and the whole store at most
    // 100 bytes; each refusal is reported through the callback.
    SetDownloadBounds({.perPage = 2, .perClientBytes = 10, .allBytes = 100,
                       .refused = [&](const std::string& line) { refused.push_back(line); }});
    const auto offer = [](TForm& form, const std::string& bytes) {
        // HelpFile is cleared before each offer, so the token found is the one just queued.
        form.HelpFile = "";
        EXPECT_TRUE(SendBytes(bytes, "x.bin", "")) << bytes;
        const std::string script = form.HelpFile;
        return script.substr(script.find("/kivra/download/") + 16, 32);
    };
    Page other;
    kySetProp(*other.form, "ip", "10.0.0.2");
    const std::string others = offer(*other.form, "o");
    Page own;
    kySetProp(*own.form, "ip", "10.0.0.1");
    const std::string first = offer(*own.form, "1");
    const std::string second = offer(*own.form, "22");
    const std::string third = offer(*own.form, "333");
    // This page offers 1, 22 and 333, and the third pushes out the first. That leaves 2 + 3 bytes
    // here plus 1 from the other page, 6 in all.
    EXPECT_FALSE(TakeDownload(first)) << "the page's own oldest went for its third";
    EXPECT_EQ(DownloadBytesHeld(), 1 + 2 + 3);
    // Even with its oldest pushed out, the address would hold 3 + 8 = 11 bytes, which is over 10,
    // so the offer is refused and reported.
    EXPECT_FALSE(SendBytes("88888888", "x.bin", "")) << "the address's 10 bytes, its oldest gone or not";
    EXPECT_TRUE(TakeDownload(second)) << "a refused download takes nothing away";
    // With second taken, only third's 3 bytes remain for this address, so 7 more reach exactly 10
    // and are accepted.
    const std::string fourth = offer(*own.form, "4444444");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("downloads_per_client_mb"), std::string::npos) << refused[0];

    // PeekDownload reports only the size, here 3, and leaves the download in place.
    const auto head = PeekDownload(third);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->bytes, 3);
    EXPECT_EQ(TakeDownload(third)->bytes, "333") << "a look leaves it";
    // Forgetting by this page's handle drops fourth only. The other page's download stays until it
    // is taken, and after that nothing is held.
    ForgetDownloads(own.form->Handle());
    EXPECT_FALSE(TakeDownload(fourth)) << "gone with its page";
    EXPECT_EQ(TakeDownload(others)->bytes, "o");
    EXPECT_EQ(DownloadBytesHeld(), 0);
    SetDownloadBounds({});
}

TEST(Web, AnUploadOverItsDialogsLimitIsRemovedAndRefused)
{
    Page p;
    // Naming the folder by process id keeps parallel test processes apart.
    const fs::path folder = fs::temp_directory_path() / ("kivra-upload-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::vector<std::string> notices;
    SetWebHost({[&](const std::string& line) { notices.push_back(line); }, [&] { return folder.string() + "/"; }});
    auto* dialog = new TOpenDialog(p.form.get());
    dialog->MaxSize = 10;
    std::string uploaded;
    std::string refused;
    dialog->OnUpload = [&](TObject*, const std::string& path, const std::string& name) { uploaded = name + " " + path; };
    dialog->OnRefused = [&](TObject*, const std::string& name, const std::string&) { refused = name; };
    // small.txt is exactly MaxSize at 10 bytes and is accepted, while big.txt at 11 bytes is
    // refused.
    for (const auto& [stored, size] : std::vector<std::pair<std::string, int>>{{"small.txt", 10}, {"big.txt", 11}}) {
        std::ofstream(folder / stored) << std::string(static_cast<std::size_t>(size), 'x');
        // __upload names the stored file in the upload folder and __uploadsource names what the
        // client sent; Uploaded reads both.
        kySetProp(*p.form, "__upload", stored);
        kySetProp(*p.form, "__uploadsource", "client " + stored);
        dialog->Uploaded();
    }
    EXPECT_EQ(uploaded, "client small.txt " + folder.string() + "/small.txt");
    EXPECT_EQ(refused, "client big.txt");
    // The refused file is deleted and gives one notice, while the accepted one reaches OnUpload
    // with its full path.
    EXPECT_FALSE(fs::exists(folder / "big.txt"));
    EXPECT_EQ(notices.size(), 1u);
    SetWebHost({});
    fs::remove_all(folder);
}

}  // namespace
