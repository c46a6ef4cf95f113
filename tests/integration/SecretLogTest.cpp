// With the log on, what a user types into a password edit stays out of it: a real server is
// sent the change as its page sends it, and its standard error (where the log goes without a
// display) holds the masked message and answer, never the value. With the log off, the lines
// written for failures hold no typed value at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

#include "HttpClient.h"
#include "ServerProcess.h"
#include "tests/fixtures/PageEscape.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;

TEST(SecretLogTest, APasswordTypedIntoAPageIsWrittenMasked)
{
    const std::string password = "Hunter2Zebra9";
    ServerProcess server(R"("log": 1)");
    fs::copy(fs::path(KIVRA_PROGRAM_DIR) / "vcls", server.path("vcls"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(KIVRA_GUARDED_APP, server.path("apps/guarded.dll"));
    server.start();

    const std::string page = HttpClient(server.port()).request("GET", "/guarded").body;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(page, match, std::regex(R"re(\{"m":"heart","i":(\d+)\})re"))) << page.substr(0, 200);
    // As the page posts it: the value escaped, then the whole message.
    const std::string message = R"({"m":"event","i":)" + match[1].str() + R"(,"c":"pin","v":")" + pageEscaped(password)
                                + R"(","e":"onchange"})";
    const HttpAnswer answer = HttpClient(server.port()).request("POST", "/kivra/post", pageEscaped(message));
    ASSERT_EQ(answer.status, 200);
    // The handler ran and the edit's text went back to the page.
    EXPECT_NE(answer.body.find("pin change;"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find(password), std::string::npos) << answer.body;

    EXPECT_EQ(server.terminate(), 0);
    const std::string log = server.errorOutput();
    EXPECT_EQ(log.find(password), std::string::npos) << log;
    EXPECT_NE(log.find(R"( -> PostedRawData : {"m":"event","i":)" + match[1].str() + R"(,"c":"pin","v":"***","e":"onchange"})"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"(pin__txt=***;)"), std::string::npos) << log;
}

// A page of the sign-in app on a real server: posts what its page posts.
class SignInPage {
public:
    explicit SignInPage(ServerProcess& server)
        : m_server(server)
    {
        const std::string page = HttpClient(server.port()).request("GET", "/signin").body;
        std::smatch match;
        if (std::regex_search(page, match, std::regex(R"re(\{"m":"heart","i":(\d+)\})re")))
            m_handle = match[1].str();
    }

    const std::string& handle() const { return m_handle; }
    // The user typed text into the edit and left it.
    void type(const std::string& edit, const std::string& text)
    {
        post(R"({"m":"event","i":)" + m_handle + R"(,"c":")" + edit + R"(","v":")" + pageEscaped(text)
             + R"(","e":"onchange"})");
    }
    void click(const std::string& button) { post(R"({"m":"event","i":)" + m_handle + R"(,"c":")" + button + R"("})"); }

private:
    void post(const std::string& message)
    {
        HttpClient(m_server.port()).request("POST", "/kivra/post", pageEscaped(message));
    }

    ServerProcess& m_server;
    std::string m_handle;
};

// Every path a typed value could take into the log: each case's value must be nowhere in the
// server's standard error, and the line that case makes must be there, so that the path ran.
TEST(SecretLogTest, TypedValuesStayOutOfTheLogOnEveryPath)
{
    struct Case {
        const char* name;
        bool log;
        std::function<void(SignInPage&)> steps;
        const char* value;  // what was typed, which the log must not hold
        const char* line;   // a line the case makes
    };
    const Case cases[] = {
        {.name = "a password posted again to an instance that is gone",
         .log = true,
         .steps = [](SignInPage& page) {
             page.click("Crash");
             page.type("pin", "GoneHunter2");
         },
         .value = "GoneHunter2",
         .line = R"(,"c":"pin","v":"***","e":"onchange"})"},
        {.name = "a handler that throws quoting the password it read",
         .log = true,
         .steps = [](SignInPage& page) { page.type("pin", "ThrowHunter2"); },
         .value = "ThrowHunter2",
         .line = "handler failed: app signin, form Form1, component Pin, event onchange: '***' is not a valid integer value"},
        {.name = "a click whose handler throws quoting the password edit's text",
         .log = true,
         .steps = [](SignInPage& page) {
             page.type("pin", "ClickHunter2");
             page.click("Check");
         },
         .value = "ClickHunter2",
         .line = "handler failed: app signin, form Form1, component Check, event event: '***' is not a valid integer value"},
        {.name = "a crash in the password edit's handler",
         .log = true,
         .steps = [](SignInPage& page) { page.type("pin", "crashHunter2"); },
         .value = "crashHunter2",
         .line = R"(,"c":"pin","v":"***","e":"onchange"})"},
        {.name = "a refused event carrying a password",
         .log = true,
         .steps = [](SignInPage& page) { page.type("oldpin", "RefusedHunter2"); },
         .value = "RefusedHunter2",
         .line = "event oldpin refused to instance"},
        {.name = "log off: a handler that throws quoting a plain edit's text",
         .log = false,
         .steps = [](SignInPage& page) { page.type("account", "PlainTyped77"); },
         .value = "PlainTyped77",
         .line = "handler failed: app signin, form Form1, component Account, event onchange: '***' is not a valid integer value"},
        {.name = "log off: a handler that throws quoting a password",
         .log = false,
         .steps = [](SignInPage& page) { page.type("pin", "OffHunter2"); },
         .value = "OffHunter2",
         .line = "component Pin, event onchange: '***' is not a valid integer value"},
        {.name = "log off: a crash in a plain edit's handler",
         .log = false,
         .steps = [](SignInPage& page) { page.type("account", "crashTyped77"); },
         .value = "crashTyped77",
         .line = R"(hosted code crashed with signal 11 on {"m":"event","i":)"},
    };
    // A server each: with the log off a failure's line is held to one a second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerProcess server(c.log ? R"("log": 1)" : "");
        fs::copy(fs::path(KIVRA_PROGRAM_DIR) / "vcls", server.path("vcls"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(KIVRA_SIGNIN_APP, server.path("apps/signin.dll"));
        server.start();
        SignInPage page(server);
        ASSERT_FALSE(page.handle().empty());
        c.steps(page);
        // Every line is written once the server has ended.
        EXPECT_EQ(server.terminate(), 0);
        const std::string output = server.errorOutput();
        EXPECT_EQ(output.find(c.value), std::string::npos) << output;
        EXPECT_NE(output.find(c.line), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace kivra::tests
