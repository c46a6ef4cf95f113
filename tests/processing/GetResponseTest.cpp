#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pagegen/Globals.h"
#include "processing/EventDispatch.h"
#include "processing/GetResponse.h"
#include "ProgramFolder.h"

namespace kivra::processing {
namespace {

using kivra::tests::LogCapture;
using kivra::tests::ProgramFolder;

constexpr const char* kErrorPage = "<the error page>";
constexpr const char* kReloadUpdate = R"({"m":"update","o":"location.reload();"})";

// Counts the starts of the restart helper while it is the host's service.
struct RestartRecorder : HostServices {
    RestartRecorder() { setHostServices(this); }
    ~RestartRecorder() override { setHostServices(nullptr); }
    int starts = 0;
    bool startRestartHelper() override { return ++starts > 0; }
};

struct Case {
    const char* text;
    const char* query;
    const char* expected;
};

class GetResponseTest : public ::testing::Test {
protected:
    GetResponseTest()
    {
        for (const char* file : {"config.json", "dist/vue.js", "upload/a.png", "Dist/vue.js", "readme.TXT",
                                 "favicon.ico", "media/plan.kyz", "__restart", "apps/demo.dll"})
            folder.write(file);
        folder.library("apps/echo.dll", KIVRA_FIXTURE_DIRECT);
        folder.library("apps/sub/echo.dll", KIVRA_FIXTURE_DIRECT);
        folder.library("apps/noexport.dll", KIVRA_FIXTURE_APP);
    }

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
            const std::string expected = std::string_view(c.expected) == kErrorPage ? kivra::pagegen::gsErrorHtml : c.expected;
            EXPECT_EQ(answer(c.text, c.query), expected);
        }
    }

    ProgramFolder folder;
};

TEST_F(GetResponseTest, StaticFilesAndPaths)
{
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

TEST_F(GetResponseTest, EmptyPathServesIndexWhenPresent)
{
    folder.write("index.html");
    EXPECT_EQ(answer(""), "");
}

TEST_F(GetResponseTest, Messages)
{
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

TEST_F(GetResponseTest, RestartStartsTheHelperEvenOverAFileOfThatName)
{
    RestartRecorder recorder;
    const std::string result = answer("__restart");
    EXPECT_EQ(result, kRestartingAnswer);
    EXPECT_EQ(recorder.starts, 1);
}

TEST_F(GetResponseTest, RestartOnlyFromLoopbackOrListedAddresses)
{
    RestartRecorder recorder;
    kivra::pagegen::gjoConfig.set("restart_from", kivra::pagegen::Json::parse(R"(["10.0.0.7"])"));
    const struct {
        const char* peer;
        const char* forwardedFor;  // nullptr: no such header
        bool allowed;
    } cases[] = {
        {.peer = "127.0.0.1", .forwardedFor = nullptr, .allowed = true},
        {.peer = "127.8.9.1", .forwardedFor = nullptr, .allowed = true},
        {.peer = "::1", .forwardedFor = nullptr, .allowed = true},
        {.peer = "10.0.0.7", .forwardedFor = nullptr, .allowed = true},
        {.peer = "10.0.0.8", .forwardedFor = nullptr, .allowed = false},
        {.peer = "", .forwardedFor = nullptr, .allowed = false},
        // Behind a proxy on this machine every client seems to come from loopback.
        {.peer = "127.0.0.1", .forwardedFor = "203.0.113.5", .allowed = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peer);
        Request request;
        request.peerAddress = c.peer;
        if (c.forwardedFor)
            request.headers.emplace_back("X-Forwarded-For", c.forwardedFor);
        const int before = recorder.starts;
        EXPECT_EQ(restartAllowed(request), c.allowed);
        EXPECT_EQ(GetResponse(request, "__restart"), c.allowed ? kRestartingAnswer : "");
        EXPECT_EQ(recorder.starts - before, c.allowed ? 1 : 0);
    }
    kivra::pagegen::gjoConfig.remove("restart_from");
}

TEST_F(GetResponseTest, JsonInAGetPathIsNoMessage)
{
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
          " -> Except when kyProcessData"}},
    };
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        answer(c.text);
        EXPECT_EQ(log.lines, c.expected);
    }
}

TEST_F(GetResponseTest, QueryIsLoggedEscaped)
{
    LogCapture log;
    answer("shop", "a=1&b=ä");
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), " -> shop, Params : a%3D1%26b%3D%E4"), log.lines.end());
}

}  // namespace
}  // namespace kivra::processing
