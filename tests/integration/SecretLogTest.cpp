// With the log on, what a user types into a password edit stays out of it: a real server is
// sent the change as its page sends it, and its standard error (where the log goes without a
// display) holds the masked message and answer, never the value.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace kivra::tests
