/*
 * Tests how app instances are created: a library that can't be used gets the error page, and a new
 * instance's form is registered with the facts of its request. It covers the page, init and
 * recreate routes, how lent database connections are given back, and the numbered step log with
 * its debug copy of the page. Each test drives requests through the LiveInstanceTest fixture's
 * call and open, finds the resulting form with newestInstance, and steers expiry through now. Form
 * counts, library load counts and captured log lines are the evidence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hosting/LibraryLoader.h"
#include "pagegen/Naming.h"
#include "processing/InstanceCreation.h"
#include "LiveInstances.h"

namespace kivra::processing {
namespace {

using kivra::hosting::LibraryLoader;
using kivra::hosting::Screen;
using kivra::hosting::TForm;
using kivra::pagegen::Json;
using kivra::pagegen::kyGetProp;
using kivra::tests::LogCapture;

// An init message as a page's start-up sends it; fields may be replaced or dropped.
std::string initMessage(const std::string& url, const std::string& orientation = "90", int os = 2,
                        const std::string& drop = {})
{
    // The base message carries the client's screen, window and body sizes and its pixel ratio;
    // url, os and orientation are then overwritten, and drop names one key to remove, as the
    // failed-creation test does with availwidth.
    Json message = Json::parse(R"({"m":"init","params":"x%3D1","ua":"UA","fullurl":"http://h/inst.ky?x=1",
        "screenwidth":412,"screenheight":915,"innerwidth":400,"innerheight":800,"clientwidth":390,
        "clientheight":790,"availwidth":412,"availheight":880,"bodywidth":390,"bodyheight":700,
        "devicepixelratio":2.625})");
    message.set("url", url);
    message.set("os", os);
    message.set("orientation", orientation);
    message.remove(drop);
    return message.write();
}

// Line ends (CR LF, CR, LF) made LF.
std::string lineFeedsOnly(const std::string& text)
{
    std::string out;
    // A CR followed by LF becomes one LF, and a lone CR also becomes LF: "a\r\nb" and "a\rb" both
    // give "a\nb". The debug copy can then be compared with the page whatever its line ends.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

using InstanceCreationTest = LiveInstanceTest;

// Init messages expect the error page inside the {"m":"html"} wrapper, and recreate messages
// expect it inside {"m":"recreate"}. Bare names such as "direct" or "ghost.ky" take the page route
// and expect the error page itself.
TEST_F(InstanceCreationTest, UnusableAppGivesTheErrorPageInTheRoutesWrapper)
{
    LogCapture log;
    const std::string error = host.settings.errorHtml;
    const std::string html = R"({"m":"html","o":")" + error + "\"}";
    const std::string recreate = R"({"m":"recreate","o":")" + error + "\"}";
    // Builds a recreate message for a handle that no longer exists, with the given page address as
    // fullurl.
    const auto onMouseUp = [](const char* fullUrl) {
        return withHandle(R"({"m":"onmouseup","i":@,"fullurl":")" + std::string(fullUrl) + "\"}", vanishedHandle());
    };
    const struct {
        std::string text;
        std::string answer;
    } cases[] = {
        {initMessage("direct.ky"), html},  // a library without kyLoad
        {"foreign", error},                // built against an older SDK version
        {"newer", error},                  // built against a newer SDK version
        {"nullversion", error},            // stamped with a null SDK version
        {"unstamped", error},              // carrying no SDK version
        {initMessage("ghost.ky"), html},   // no library
        {"direct", error},
        {"ghost.ky", error},
        {onMouseUp("http://h/x/direct.ky?x=1"), recreate},
        {onMouseUp("http://h/x/"), recreate},                // an empty app name
        {onMouseUp("http://h/ghost.ky?v=1.2"), recreate},    // the query is no part of the name
    };
    // No refused case may leave a form behind, so the form count is compared before and after all
    // cases.
    const int formsBefore = Screen()->FormCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(call(c.text), c.answer);
    }
    EXPECT_EQ(Screen()->FormCount(), formsBefore);
    // Each refused library must have its load given back, not merely stay unused by a form.
    for (const char* app : {"direct", "foreign", "newer", "nullversion", "unstamped"})
        EXPECT_FALSE(LibraryLoader::instance().inUse(folder.path("apps/" + std::string(app) + ".dll"))) << app;
    // Each refusal says which file and why.
    const auto logged = [&log](const std::string& part) {
        return std::any_of(log.lines.begin(), log.lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(logged("direct.dll refused: it has no kyLoad export"));
    // The refusal message quotes both the library's SDK stamp and this server's, so the expected
    // text is built from sdkVersion().
    EXPECT_TRUE(logged("foreign.dll refused: it was built with SDK 0.0+another, this server's is "
                       + std::string(kivra::hosting::sdkVersion())));
    EXPECT_TRUE(logged("newer.dll refused: it was built with SDK 999.0+newer, this server's is "
                       + std::string(kivra::hosting::sdkVersion())));
    EXPECT_TRUE(logged("nullversion.dll refused: it was built with SDK (none)"));
    EXPECT_TRUE(logged("unstamped.dll refused: it carries no SDK version"));
}

TEST_F(InstanceCreationTest, AppNameOfThePageAddress)
{
    const struct {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/demo.ky?x=1", "demo"},
        {"http://h/a/demo", "demo"},
        {"http://h/", ""},
        {"http://h/demo.ky?v=1.2", "demo.ky?v=1"},
        {"demo.ky", "demo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(appNameOfUrl(c.url), c.name) << c.url;
}

TEST_F(InstanceCreationTest, PageRequestRegistersTheInstanceWithItsFacts)
{
    // At 100.4 the instance's expiry becomes 700: the clock rounds to 100, plus the 600 seconds
    // the registry test also finds for the default setting.
    now = 100.4;
    // A page request for app inst with the query "a=%41b" and a cookie header; the query arrives
    // decoded as params "a=Ab".
    const std::string page = call("inst", "a=%41b", "a=1; b = 2");
    TForm* form = newestInstance();
    ASSERT_NE(form, nullptr);
    const std::string handle = std::to_string(form->Handle());
    EXPECT_EQ(page.find("[!handle!]"), std::string::npos);
    // Different first and last positions of the handle mean it appears at least twice in the page.
    EXPECT_NE(page.find(handle), page.rfind(handle));  // the handle appears more than once

    EXPECT_EQ(form->SnapBuffer, 700);
    EXPECT_NE(form->HelpContext, 0);
    // The library handle kept in HelpContext is also published as the DllHandle property, in
    // decimal text.
    EXPECT_EQ(kyGetProp(*form, "DllHandle"), std::to_string(form->HelpContext));
    EXPECT_EQ(form->ParentWindow, 77);
    EXPECT_TRUE(form->Visible);
    const Json hint = kyGetProps(*form);
    const struct {
        const char* key;
        const char* value;
    } facts[] = {{"m", "init"}, {"kyclass", "inst"}, {"params", "a=Ab"}, {"shuntflag", "3"}, {"gethtmlheight", "4242"}};
    for (const auto& f : facts)
        EXPECT_EQ(hint[f.key].toText(), f.value) << f.key;
    // Cookie pairs split on ';' and '=': the name is trimmed, but the value keeps its leading
    // space, so "b = 2" gives " 2".
    EXPECT_EQ(hint["_cookies"].write(), R"({"a":"1","b":" 2"})");
    // An app reading its form's Hint finds them all there.
    EXPECT_EQ(Json::parse(form->Hint.get()).write(), hint.write());

    // Each instance holds one load of its library.
    call("inst");
    // The second request for the same app adds a load instead of sharing the first one.
    EXPECT_EQ(LibraryLoader::instance().loadCount(folder.path("apps/inst.dll")), 2);
}

// The cases show "right" in the Record caption only for orientations 90 and -90; 180, 0 and
// "undefined" give "left".
TEST_F(InstanceCreationTest, InitRouteKeepsClientFactsAndReportsTheScreen)
{
    const struct {
        const char* orientation;
        int os;
        const char* record;
    } cases[] = {
        {"90", 2, "up right 4 412 915"},
        {"-90", 4, "up right 16 412 915"},
        {"180", 3, "up left 8 412 915"},
        {"0", 1, "up left 2 412 915"},
        {"undefined", 5, "up left 1 412 915"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        // Each case sends an init message and expects the {"m":"html"} answer, whose page must
        // carry the new form's handle.
        const Json answer = Json::parse(call(initMessage("inst.ky", c.orientation, c.os)));
        EXPECT_EQ(answer["m"].toText(), "html");
        TForm* form = newestInstance();
        ASSERT_NE(form, nullptr);
        EXPECT_NE(answer["o"].toText().find(std::to_string(form->Handle())), std::string::npos);
        EXPECT_EQ(captionOf(*form, "Record"), c.record);
        const Json hint = kyGetProps(*form);
        EXPECT_EQ(hint["ip"].toText(), "10.0.0.7");
        EXPECT_EQ(hint["os"].toText(), std::to_string(c.os));
        // The message's params "x%3D1" are stored decoded as "x=1".
        EXPECT_EQ(hint["params"].toText(), "x=1");
        EXPECT_EQ(hint["url"].toText(), "http://h/inst.ky?x=1");
        // The true size is the screen size times devicepixelratio: 412 × 2.625 = 1081.5 and 915 ×
        // 2.625 = 2401.875.
        EXPECT_EQ(hint["truewidth"].toText(), "1081.5");
        EXPECT_EQ(hint["trueheight"].toText(), "2401.875");
        EXPECT_EQ(hint["availheight"].toText(), "880");
    }
}

TEST_F(InstanceCreationTest, RecreateRouteTakesTheAppFromThePageAddress)
{
    const std::string message = withHandle(R"({"m":"onmouseup","i":@,"fullurl":"http://h/x/inst.ky?p=1",
        "screenwidth":800,"screenheight":600,"orientation":"0","clientwidth":780,"clientheight":560})",
                                           vanishedHandle());
    // The post carries its own query "q=1"; the recreated instance must take its params from
    // fullurl instead.
    const Json answer = Json::parse(call(message, "q=1"));
    EXPECT_EQ(answer["m"].toText(), "recreate");
    TForm* form = newestInstance();
    ASSERT_NE(form, nullptr);
    EXPECT_NE(answer["o"].toText().find(std::to_string(form->Handle())), std::string::npos);
    EXPECT_EQ(captionOf(*form, "Record"), "up left 2 800 600");  // no "os": code 1, Alt
    // The page's own query, not the post's.
    const Json hint = kyGetProps(*form);
    EXPECT_EQ(hint["params"].toText(), "p=1");
    EXPECT_EQ(hint["clientwidth"].toText(), "780");
    EXPECT_EQ(hint["orientation"].toText(), "0");
}

// A page brought back gets the app and the parameters of its own address, whatever its
// query holds, as the page route gave them; the bare root is the default app.
TEST_F(InstanceCreationTest, RecreateRouteKeepsTheAddressParameters)
{
    folder.library("apps/default.dll", KIVRA_FIXTURE_INSTANCE);
    const struct {
        const char* url;
        const char* query;
    } cases[] = {
        {"http://h/inst?x=1&q=%22", "x=1&q=%22"},
        {"http://h/inst.ky?x=%E4%B8%AD&y=a%20b#top", "x=%E4%B8%AD&y=a%20b"},
        {"http://h/inst#frag?x=1", ""},
        {"http://h/", ""},
        {"http://h/?x=1&q=%22", "x=1&q=%22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The page escapes the quoted address (escape(JSON.stringify(location.href))), so that
        // a "%22" of the query arrives as written; here the two characters that matter.
        std::string fullUrl;
        // Json::write quotes the address, then each '%' becomes "%25" and each '"' becomes "%22",
        // so the fullurl field is itself an escaped JSON string.
        for (const char ch : Json(std::string(c.url)).write())
            fullUrl += ch == '%' ? std::string("%25") : ch == '"' ? std::string("%22") : std::string(1, ch);
        const Json answer =
            Json::parse(call(withHandle(R"({"m":"onmouseup","i":@,"screenwidth":800,"screenheight":600,"orientation":"0",)"
                                                   R"("clientwidth":780,"clientheight":560,"fullurl":)" + fullUrl + "}",
                                               vanishedHandle())));
        EXPECT_EQ(answer["m"].toText(), "recreate");
        TForm* form = newestInstance();
        ASSERT_NE(form, nullptr);
        EXPECT_NE(answer["o"].toText().find(std::to_string(form->Handle())), std::string::npos);
        const std::string params = kyGetProps(*form)["params"].toText();
        // A page request with the expected query must give the same params as the recreate route.
        // The fragment case expects an empty query because the '?' comes after '#'.
        call("inst", c.query);
        EXPECT_EQ(params, kyGetProps(*newestInstance())["params"].toText());
    }
}

TEST_F(InstanceCreationTest, FailingKyLoadGivesTheErrorPageAndEndsOnlyThatRequest)
{
    // The moody app's behaviour is chosen by its query: "throw" makes kyLoad fail, and "lazy"
    // makes it create no form the first time.
    const std::string library = folder.path("apps/moody.dll");
    const int formsBefore = Screen()->FormCount();
    {
        // The constructor's failure is logged and answered with the error page.
        LogCapture log;
        EXPECT_EQ(call("moody", "throw"), host.settings.errorHtml);
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                            "handler failed: app moody, form -, component -, event create: kyLoad failed"),
                  log.lines.end());
    }
    // The failed creation leaves no form behind, and the library's load is given back.
    EXPECT_EQ(Screen()->FormCount(), formsBefore);
    EXPECT_FALSE(LibraryLoader::instance().inUse(library));

    // The next request creates its instance as usual.
    open("moody");
    EXPECT_EQ(Screen()->FormCount(), formsBefore + 1);
    EXPECT_EQ(LibraryLoader::instance().loadCount(library), 1);

    // A kyLoad that makes no form is called twice on the page route; on the init route the
    // request fails and gives its load back.
    {
        LogCapture log;
        // On the page route kyLoad is tried again after making no form, and the log counts the two
        // tries.
        EXPECT_NE(call("moody", "lazy"), host.settings.errorHtml);
        EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "0 fLoad 2 times."), log.lines.end());
    }
    Json lazyInit = Json::parse(initMessage("moody.ky"));
    lazyInit.set("params", "lazy");
    // On the init route a lazy kyLoad makes the request answer an empty string. Counts stay at +2
    // forms and 2 loads, from open and the lazy page request, so the init attempt kept nothing.
    EXPECT_EQ(call(lazyInit.write()), "");
    EXPECT_EQ(Screen()->FormCount(), formsBefore + 2);
    EXPECT_EQ(LibraryLoader::instance().loadCount(library), 2);
}

// Each database connection lent for a new instance is given back once: at once when no
// instance was made of it, else when its instance is released.
TEST_F(InstanceCreationTest, EveryLentConnectionIsGivenBackOnceItsInstanceIsGone)
{
    // Counts how often a handle appears among the returned connections; each must appear exactly
    // once by the end.
    const auto returnedCount = [&](void* handle) { return std::ranges::count(host.returned, handle); };
    // With lends set, the host lends one connection for each creation attempt, and the test
    // records them in host.lent.
    host.lends = true;
    TForm& kept = open("inst");
    ASSERT_EQ(host.lent.size(), 1u);
    void* keptHandle = host.lent.back();

    EXPECT_EQ(call("moody", "throw"), host.settings.errorHtml);  // kyLoad fails: no instance
    EXPECT_NE(call("moody", "lazy"), host.settings.errorHtml);  // the first kyLoad makes no form
    // Four loans: the kept instance, the throwing kyLoad, and two for the lazy page request's two
    // kyLoad calls. The second and third come back at once because no instance holds them.
    ASSERT_EQ(host.lent.size(), 4u);
    EXPECT_EQ(host.returned, (std::vector<void*>{host.lent[1], host.lent[2]}));
    EXPECT_EQ(returnedCount(keptHandle), 0);

    releaseInstance(&kept);
    EXPECT_EQ(returnedCount(keptHandle), 1);
    // Moving the clock far ahead lets the sweep release the lazy instance, which gives back the
    // fourth connection.
    now = 1e9;
    sweepInstances();
    for (void* handle : host.lent)
        EXPECT_EQ(returnedCount(handle), 1) << handle;
}

TEST_F(InstanceCreationTest, FormOfAFailedCreationIsSweptWithItsLibrary)
{
    const int formsBefore = Screen()->FormCount();
    // Dropping availwidth makes init creation answer an empty string, yet a form is left that only
    // the sweep removes.
    EXPECT_EQ(call(initMessage("inst.ky", "0", 1, "availwidth")), "");
    EXPECT_GT(Screen()->FormCount(), formsBefore);
    now = 1e9;
    sweepInstances();
    EXPECT_EQ(Screen()->FormCount(), formsBefore);
    EXPECT_FALSE(LibraryLoader::instance().inUse(folder.path("apps/inst.dll")));
}

TEST_F(InstanceCreationTest, NumberedStepsAndTheDebugCopy)
{
    // Log lines that both routes write in this order after their own entry line; only the closing
    // lines differ.
    const std::vector<std::string> steps = {
        " -> Start Load Apps dll", "0 Assigned fLoad.", "0 fLoad Success.", "1 kyCombineJson Success.",
        "2 kySetProp Success.", "3 kySetProp Success.", "4 Hide Form Success.", "5 kySetProp Success.",
        "6 oForm.Showed .", "7 Before kyFormToHtml.", "8 After kyFormToHtml.", "9 After StringReplace.",
        "10 After SaveToFile.", "11 Before joPara."};
    const struct {
        std::string text;
        const char* enter;
        std::vector<std::string> end;
    } cases[] = {
        {"inst", " -> Enter Create SEO HTML", {"12 After SendResp."}},
        {initMessage("inst.ky"), " -> Enter Init", {"12 Before SendResp.", "13 After SendResp."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enter);
        std::filesystem::remove(folder.path("_kytemp.html"));
        LogCapture log;
        const std::string answer = call(c.text);
        std::vector<std::string> expected = {c.enter};
        expected.insert(expected.end(), steps.begin(), steps.end());
        expected.insert(expected.end(), c.end.begin(), c.end.end());
        // Compares everything from the route's entry line to the end of the log, so earlier lines
        // of the fixture don't matter.
        const auto first = std::find(log.lines.begin(), log.lines.end(), c.enter);
        EXPECT_EQ(std::vector<std::string>(first, log.lines.end()), expected);

        // The page's lines, each ended by CR LF, after a byte-order mark; the handles the
        // page posts with are placeholders in the copy.
        const std::string page = c.text == "inst" ? answer : Json::parse(answer)["o"].toText();
        // The debug copy starts with a UTF-8 byte-order mark and ends with CR LF.
        const std::string copy = folder.read("_kytemp.html");
        EXPECT_EQ(copy.substr(0, 3), "\xEF\xBB\xBF");
        EXPECT_EQ(copy.substr(copy.size() - 2), "\r\n");
        std::set<std::string> handles;
        // Collects every handle the page posts with, from its "i":digits fields; the page must
        // hold at least one.
        static const std::regex posted(R"re("i":(\d+))re");
        for (auto it = std::sregex_iterator(page.begin(), page.end(), posted); it != std::sregex_iterator(); ++it)
            handles.insert((*it)[1].str());
        EXPECT_FALSE(handles.empty()) << page;
        std::string placeheld = page;
        for (const std::string& handle : handles) {
            EXPECT_EQ(copy.find(handle), std::string::npos) << handle;
            // The \b boundaries keep a handle from being replaced inside a longer number.
            placeheld = std::regex_replace(placeheld, std::regex("\\b" + handle + "\\b"), "[!handle!]");
        }
        // With the mark cut off and line ends made LF, the copy must equal the page with its
        // handles placeheld.
        EXPECT_EQ(lineFeedsOnly(copy.substr(3)), lineFeedsOnly(placeheld));
        // Every CR must begin a CR LF pair and every LF must end one; at an LF the pair is read
        // from the character before it.
        for (std::size_t i = 0; i < copy.size(); ++i) {
            if (copy[i] == '\r' || copy[i] == '\n') {
                ASSERT_EQ(copy.substr(copy[i] == '\r' ? i : i - 1, 2), "\r\n") << "a lone line end at " << i;
            }
        }
    }
    std::filesystem::remove(folder.path("_kytemp.html"));
    // After the loop, with no log being captured, a page request leaves no debug copy.
    call("inst");
    EXPECT_FALSE(std::filesystem::exists(folder.path("_kytemp.html")));
}

}  // namespace
}  // namespace kivra::processing
