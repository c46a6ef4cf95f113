/*
 * Tests GetResponse, which turns a request's path or JSON message text into an answer string,
 * against a fixture program folder. The folder holds plain files, a config, a file named like the
 * restart page, an apps library that does not load, and echo libraries. Tables of cases cover
 * static files and paths that climb out of the folder, JSON messages and their key forms, direct
 * library calls, the restart page and who may reach it, client addresses behind proxies, HEAD
 * requests, which must run no hosted code, and the log lines each route writes. Tests that need
 * host settings or restart counts create a RestartRecorder and set its settings case by case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pagegen/Globals.h"
#include "processing/ClientAddress.h"
#include "processing/EventDispatch.h"
#include "processing/GetResponse.h"
#include "processing/InstanceRegistry.h"
#include "processing/OperatorAccess.h"
#include "ProgramFolder.h"

namespace kivra::processing {
namespace {

using kivra::tests::LogCapture;
using kivra::tests::ProgramFolder;

// A marker only: expectAnswers swaps it for RequestSettings().errorHtml before comparing. Cases
// therefore need not know the configured error HTML.
constexpr const char* kErrorPage = "<the error page>";
// The answer every accepted heart message expects, whichever key spelling the case uses.
constexpr const char* kReloadUpdate = R"({"m":"update","o":"location.reload();"})";

// Counts the starts of the restart helper while it is the host's service.
struct RestartRecorder : kivra::tests::TestHost {
    // Number of helper starts. Tests read the difference before and after a request, because one
    // recorder serves many cases.
    int starts = 0;
    // Reports success on each call: the count starts at zero, so after the increment it is
    // positive.
    bool startRestartHelper() override { return ++starts > 0; }
};

// A list of addresses as config.json may write it, one address or several; none for nullptr.
std::vector<std::string> addressesOf(const char* json)
{
    // A null text gives a default Json, which is neither string nor array, so the list stays
    // empty. A string gives one entry, and an array gives one entry per element, in order.
    std::vector<std::string> list;
    const kivra::pagegen::Json value = json ? kivra::pagegen::Json::parse(json) : kivra::pagegen::Json();
    if (value.isString())
        list.push_back(value.str());
    for (std::size_t i = 0; value.isArray() && i < value.count(); ++i)
        list.push_back(value[i].str());
    return list;
}

// One path or message text, the query string sent with it, and the exact answer expected.
struct Case {
    const char* text;
    const char* query;
    const char* expected;
};

class GetResponseTest : public ::testing::Test {
protected:
    // Besides plain files, the folder holds names that differ only in case (Dist, TXT) for the
    // case rules, and a file named __restart to show that the restart route wins over it.
    // apps/demo.dll is written as plain content, so it cannot load.
    GetResponseTest()
    {
        for (const char* file : {"config.json", "dist/vue.js", "upload/a.png", "Dist/vue.js", "readme.TXT",
                                 "favicon.ico", "media/plan.kyz", "__restart", "apps/demo.dll"})
            folder.write(file);
        // The same library is placed at apps and at apps/sub, so direct calls can name a library
        // one folder down.
        folder.library("apps/echo.dll", KIVRA_FIXTURE_DIRECT);
        folder.library("apps/sub/echo.dll", KIVRA_FIXTURE_DIRECT);
        folder.library("apps/noexport.dll", KIVRA_FIXTURE_APP);
    }

    // The request comes from loopback, with the method left at Request's default. With that
    // default, JSON text is read as a message, whereas an explicit GET or HEAD treats it as a
    // path.
    std::string answer(const char* text, const char* query = "")
    {
        Request request;
        request.query = query;
        request.peerAddress = "127.0.0.1";
        return GetResponse(request, text);
    }

    void expectAnswers(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            // kErrorPage is compared by content, through string_view, so any case spelling that
            // text expects the configured error HTML.
            const std::string expected = std::string_view(c.expected) == kErrorPage ? RequestSettings().errorHtml : c.expected;
            EXPECT_EQ(answer(c.text, c.query), expected);
        }
    }

    ProgramFolder folder;
};

TEST_F(GetResponseTest, StaticFilesAndPaths)
{
    // A dot-dot step that lands on config.json is refused like config.json itself. An empty path
    // with no index.html asks for an app named default, which does not exist, and a path
    // containing .ky anywhere is routed to the app pages rather than served.
    expectAnswers({
        {"config.json", "", "404"},
        {"dist/vue.js", "", ""},
        {"upload/a.png", "", ""},
        {"Dist/vue.js", "", "404"},  // open folders are case-sensitive
        {"dist/../config.json", "", "404"},
        {"readme.TXT", "", ""},      // open extensions are not
        {"favicon.ico", "", ""},
        {"", "", kErrorPage},  // no index.html: the app "default", which does not exist
        {"demo", "", kErrorPage},  // an app library that does not load
        {"shop", "", ""},
        {"Demo.KY", "", kErrorPage},
        {"media/plan.kyz", "", kErrorPage},  // ".ky" anywhere asks for an app page
        {"../apps/demo.ky", "", kErrorPage},
        {"dist/iblog_show", "", kRefreshPage},
        {R"({"m":"reload","x":"iblog_show"})", "", kRefreshPage},
    });
}

// Once index.html exists, the empty path is served as that file (empty answer) instead of falling
// to the app route.
TEST_F(GetResponseTest, EmptyPathServesIndexWhenPresent)
{
    folder.write("index.html");
    EXPECT_EQ(answer(""), "");
}

TEST_F(GetResponseTest, Messages)
{
    // The short keys m and i are read in either letter case, and i may be a number or a numeric
    // string. The message name itself is case-sensitive, and the long key cid counts only when
    // mode is present. Text that is not an object, lacks a string m, or fails to parse gives an
    // empty answer.
    expectAnswers({
        {R"({"m":"reload"})", "", R"(this.Label1__cap="Kivrareload";)"},
        {"%7B%22m%22%3A%22reload%22%7D", "", R"(this.Label1__cap="Kivrareload";)"},  // escaped as a whole
        {R"({"m":"onbeforeunload"})", "", ""},
        {R"({"m":"wechat"})", "", ""},
        {R"({"m":"Event","i":5})", "", ""},
        {R"({"i":5})", "", ""},
        {R"({"m":5})", "", ""},
        {R"([1,2])", "", ""},
        {R"({"m":"heart","i":5})", "", kReloadUpdate},
        {R"({"M":"heart","I":5})", "", kReloadUpdate},
        {R"({"m":"heart","i":"5"})", "", kReloadUpdate},
        {R"({"m":"Heart","i":5})", "", ""},
        {R"({"mode":"heart","cid":5})", "", kReloadUpdate},
        {R"({"m":"heart","cid":5})", "", ""},  // long keys without "mode" stay long
        {R"({"m":"mounted","i":5})", "", R"({"m":"no form"})"},
        {R"({"m":"event","i":5,"c":"Button1"})", "", kVanishedEventAnswer},
        {R"({"m":"event","c":"Button1"})", "", ""},
        {R"({"m":"interaction","i":5,"t":"x"})", "", ""},
        {R"({"m":"onmouseup","i":5})", "", ""},
        {R"({"m":"init","url":"demo.ky"})", "", ""},
        {R"({"m":"heart","i":)", "", ""},  // not JSON: a path without an app
    });
}

TEST_F(GetResponseTest, DirectCalls)
{
    // A library name must stay under apps. Names that climb out with dot-dot, or that are
    // absolute, get "no library", and so does a different letter case in a .dll path. A missing
    // name or data, a library that throws, or one without the export gives an empty answer. A .dll
    // path passes the raw query through, and a .wx path wraps it in a data object.
    expectAnswers({
        {R"({"m":"direct","n":"echo","data":"ping"})", "", "ping"},
        {R"({"m":"direct","n":"sub/echo","data":"below apps"})", "", "below apps"},
        {R"({"m":"direct","n":"missing","data":"x"})", "", "no library"},
        {R"({"m":"direct","n":"../apps/echo","data":"x"})", "", "no library"},
        {R"({"m":"direct","n":"sub/../../apps/echo","data":"x"})", "", "no library"},
        {R"({"m":"direct","n":"/etc/echo","data":"x"})", "", "no library"},
        {R"({"m":"direct","data":"x"})", "", ""},
        {R"({"m":"direct","n":"echo"})", "", ""},
        {R"({"m":"direct","n":"echo","data":"throw"})", "", ""},
        {R"({"m":"direct","n":"noexport","data":"x"})", "", ""},
        {"echo.dll", "x=1", "x=1"},
        {"sub/echo.dll", "a+b%20c", "a+b%20c"},  // the query string as received
        {"ECHO.DLL", "x=1", "no library"},       // file names keep their case
        {"sub/../../echo.dll", "x=1", "no library"},
        {"echo.wx", "code=5", R"({"data":"code=5"})"},
        {"missing.wx", "code=5", "no library"},
    });
}

// The constructor wrote a real file named __restart. The answer must still be the restart answer,
// with the helper started exactly once.
TEST_F(GetResponseTest, RestartStartsTheHelperEvenOverAFileOfThatName)
{
    RestartRecorder recorder;
    const std::string result = answer("__restart");
    EXPECT_EQ(result, kRestartingAnswer);
    EXPECT_EQ(recorder.starts, 1);
}

TEST_F(GetResponseTest, OperatorPagesOnlyFromLoopbackOrListedAddresses)
{
    RestartRecorder recorder;
    const struct {
        // Each address field is JSON text, either a single string or an array, turned into a list
        // by addressesOf.
        const char* restartFrom;  // config.json's value, as JSON; nullptr: no such key
        const char* metricsFrom;
        const char* peer;
        std::vector<std::pair<std::string, std::string>> headers;
        bool restart;
        bool metrics;
    } cases[] = {
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {}, .restart = true, .metrics = true},
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = nullptr, .peer = "127.8.9.1", .headers = {}, .restart = true, .metrics = true},
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = nullptr, .peer = "::1", .headers = {}, .restart = true, .metrics = true},
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = nullptr, .peer = "10.0.0.7", .headers = {}, .restart = true, .metrics = false},
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = nullptr, .peer = "10.0.0.8", .headers = {}, .restart = false, .metrics = false},
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = nullptr, .peer = "", .headers = {}, .restart = false, .metrics = false},
        // Each key is its own: the metrics page is not the restart's.
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = R"(["10.0.0.9"])", .peer = "10.0.0.9", .headers = {}, .restart = false, .metrics = true},
        // Listed addresses are whole addresses, not beginnings, as a list or on their own.
        {.restartFrom = R"(["10.0.0.1"])", .metricsFrom = R"(["10.0.0.1"])", .peer = "10.0.0.10", .headers = {}, .restart = false, .metrics = false},
        {.restartFrom = R"("10.0.0.1")", .metricsFrom = R"("10.0.0.1")", .peer = "10.0.0.10", .headers = {}, .restart = false, .metrics = false},
        {.restartFrom = R"("10.0.0.1")", .metricsFrom = R"("10.0.0.1")", .peer = "10.0.0.1", .headers = {}, .restart = true, .metrics = true},
        {.restartFrom = R"(["10.0.0.10"])", .metricsFrom = R"(["10.0.0.10"])", .peer = "10.0.0.1", .headers = {}, .restart = false, .metrics = false},
        // Behind a proxy on this machine every client seems to come from loopback: any header
        // by which a proxy names a client, even an empty one, makes the request a stranger's.
        {.restartFrom = nullptr, .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {{"X-Forwarded-For", "203.0.113.5"}}, .restart = false, .metrics = false},
        {.restartFrom = nullptr, .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {{"X-Forwarded-For", ""}}, .restart = false, .metrics = false},
        {.restartFrom = nullptr, .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {{"forwarded", "for=203.0.113.5"}}, .restart = false, .metrics = false},
        {.restartFrom = nullptr, .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {{"Forwarded", ""}}, .restart = false, .metrics = false},
        {.restartFrom = nullptr, .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {{"X-Real-IP", "203.0.113.5"}}, .restart = false, .metrics = false},
        {.restartFrom = R"(["10.0.0.7"])", .metricsFrom = R"(["10.0.0.7"])", .peer = "10.0.0.7", .headers = {{"X-Real-IP", ""}}, .restart = false, .metrics = false},
        {.restartFrom = nullptr, .metricsFrom = nullptr, .peer = "127.0.0.1", .headers = {{"X-Forwarded-Host", "x"}}, .restart = true, .metrics = true},
    };
    // One recorder serves every case, so each case replaces both lists and counts starts relative
    // to before.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + (c.headers.empty() ? "" : c.headers[0].first));
        recorder.settings.restartFrom = addressesOf(c.restartFrom);
        recorder.settings.metricsFrom = addressesOf(c.metricsFrom);
        Request request;
        request.peerAddress = c.peer;
        request.headers = c.headers;
        const int before = recorder.starts;
        EXPECT_EQ(restartAllowed(request), c.restart);
        EXPECT_EQ(metricsAllowed(request), c.metrics);
        // When restart is refused the answer is empty, even though a file named __restart exists
        // in the folder.
        EXPECT_EQ(GetResponse(request, "__restart"), c.restart ? kRestartingAnswer : "");
        EXPECT_EQ(recorder.starts - before, c.restart ? 1 : 0);
    }
}

// Per-client limits count by the client's address: the peer, or the client a trusted proxy
// names; what any other peer writes in those headers is not believed.
TEST_F(GetResponseTest, ClientAddressIsForwardedOnlyByTrustedProxies)
{
    RestartRecorder proxies;
    const struct {
        // Each case sets only the trusted list. The peer is passed to clientAddress directly
        // rather than through the request.
        const char* trusted;  // "trusted_proxies" as JSON; nullptr: no such key
        const char* peer;
        std::vector<std::pair<std::string, std::string>> headers;
        const char* client;
    } cases[] = {
        {.trusted = nullptr, .peer = "127.0.0.1", .headers = {{"X-Forwarded-For", "203.0.113.5"}}, .client = "127.0.0.1"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.3", .headers = {{"X-Forwarded-For", "203.0.113.5"}}, .client = "10.0.0.3"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.20", .headers = {{"X-Forwarded-For", "203.0.113.5"}}, .client = "10.0.0.20"},
        {.trusted = R"("10.0.0.2")", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "203.0.113.5"}}, .client = "203.0.113.5"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {}, .client = "10.0.0.2"},
        // A client may start the list with anything; the proxy appends the peer it saw.
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "1.2.3.4, 203.0.113.5"}}, .client = "203.0.113.5"},
        {.trusted = R"(["10.0.0.2", "10.0.0.4"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "1.2.3.4,203.0.113.5 , 10.0.0.4"}}, .client = "203.0.113.5"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "1.2.3.4"}, {"X-Forwarded-For", "203.0.113.5"}}, .client = "203.0.113.5"},
        {.trusted = R"(["10.0.0.2", "10.0.0.4"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "10.0.0.4"}}, .client = "10.0.0.4"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "2001:db8::1"}}, .client = "2001:db8::1"},
        // Nothing usable named: the peer stays the client.
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", ""}}, .client = "10.0.0.2"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Forwarded-For", "1.2.3.4, unknown"}}, .client = "10.0.0.2"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"Forwarded", "for=203.0.113.5"}}, .client = "10.0.0.2"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Real-IP", " 203.0.113.7 "}}, .client = "203.0.113.7"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.2", .headers = {{"X-Real-IP", "203.0.113.7"}, {"X-Forwarded-For", "203.0.113.5"}}, .client = "203.0.113.5"},
        {.trusted = R"(["10.0.0.2"])", .peer = "10.0.0.3", .headers = {{"X-Real-IP", "203.0.113.7"}}, .client = "10.0.0.3"},
    };
    // The table requires this reading. X-Forwarded-For is used only when the peer is trusted. Its
    // entries, from every such header in order, are read from the right, skipping trusted ones and
    // trimming spaces. An unusable rightmost entry falls back to the peer. X-Real-IP counts only
    // without X-Forwarded-For, and Forwarded is never used.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + (c.headers.empty() ? "" : c.headers[0].second));
        // Replaced per case, so no earlier case's list stays in effect.
        proxies.settings.trustedProxies = addressesOf(c.trusted);
        Request request;
        request.headers = c.headers;
        EXPECT_EQ(clientAddress(request, c.peer), c.client);
    }
}

// A HEAD is answered as its GET would be, but no app, library or restart runs for it.
TEST_F(GetResponseTest, HeadRunsNoHostedCode)
{
    // App pages, libraries and the restart answer kAnswerNotGenerated instead of running. An app
    // that does not exist and static files answer as a GET would.
    RestartRecorder recorder;
    const struct {
        const char* text;
        const char* query;
        std::string expected;
    } cases[] = {
        {"demo", "", std::string(kAnswerNotGenerated)},
        {"Demo.KY", "", std::string(kAnswerNotGenerated)},
        {"missing.ky", "", std::string(kAnswerNotGenerated)},
        {"echo.dll", "x=1", std::string(kAnswerNotGenerated)},
        {"echo.wx", "code=5", std::string(kAnswerNotGenerated)},
        {"__restart", "", std::string(kAnswerNotGenerated)},
        {"missingapp", "", ""},
        {"dist/vue.js", "", ""},
        {"config.json", "", kStaticRefusal},
        {"iblog_show", "", kRefreshPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Request request;
        request.method = "HEAD";
        request.query = c.query;
        request.peerAddress = "127.0.0.1";
        EXPECT_EQ(GetResponse(request, c.text), c.expected);
    }
    // No helper start and no app instance may result from any HEAD case above.
    EXPECT_EQ(recorder.starts, 0);
    EXPECT_EQ(instanceCount(), 0);
}

TEST_F(GetResponseTest, JsonInAGetPathIsNoMessage)
{
    // JSON text in the path of a GET or HEAD, escaped or not, is not read as a message. Only the
    // POST below gets the reload answer.
    for (const char* method : {"GET", "HEAD"}) {
        SCOPED_TRACE(method);
        Request request;
        request.method = method;
        EXPECT_EQ(GetResponse(request, R"({"m":"reload"})"), "");
        EXPECT_EQ(GetResponse(request, "%7B%22m%22%3A%22reload%22%7D"), "");
    }
    Request post;
    post.method = "POST";
    EXPECT_EQ(GetResponse(post, R"({"m":"reload"})"), R"(this.Label1__cap="Kivrareload";)");
}

TEST_F(GetResponseTest, LogLinesTellTheRoute)
{
    struct LogCase {
        const char* text;
        std::vector<std::string> expected;
    };
    // The refusal line names the library by its canonical path, so the expected line is built from
    // the resolved path of the fixture file.
    const std::string demoFile = std::filesystem::canonical(folder.path("apps/demo.dll")).string();
    const std::vector<LogCase> cases = {
        {"favicon.ico",
         {" -> Enter GetResponse Function", " -> favicon.ico, Params : ", " -> get favicon.ico",
          " -> Exist without response"}},
        {"shop",
         {" -> Enter GetResponse Function", " -> shop, Params : ", "-> get app but not exists",
          " -> Exist without response"}},
        // apps/demo.dll is no library: the page route says why it is not used.
        {"demo",
         {" -> Enter GetResponse Function", " -> demo, Params : ", "-> get app", " -> Enter Create SEO HTML",
          " -> Start Load Apps dll",
          " -> App library " + demoFile + " refused: it does not load: " + demoFile + ": file too short",
          "11 Before joPara.", "12 After SendResp."}},
        {"__restart", {" -> Enter GetResponse Function", " -> kysaux not found", " -> Exit with restart"}},
        {R"({"m":"heart"})",
         {" -> Enter GetResponse Function", R"( -> {"m":"heart"}, Params : )", " -> is JSON", " -> Get Json",
          " -> Except when kyProcessData: null cannot be read as a number"}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh capture per case, so the lines compared come from this one answer only.
        LogCapture log;
        answer(c.text);
        EXPECT_EQ(log.lines, c.expected);
    }
}

TEST_F(GetResponseTest, QueryIsLoggedEscaped)
{
    LogCapture log;
    // The query contains an equals sign, an ampersand and a non-ASCII letter. The Params line must
    // show it escaped, not as received.
    answer("shop", "a=1&b=ä");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), " -> shop, Params : a%3D1%26b%3D%E4"), log.lines.end());
}

}  // namespace
}  // namespace kivra::processing
