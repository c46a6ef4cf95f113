// An app written to find what the server knows of its page in its form's Hint: a real server
// serves its page for an address with parameters, and a click on its button shows them, read
// from the Hint inside the handler.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;

TEST(HintFactsTest, AClickHandlerFindsThePagesParametersInItsFormsHint)
{
    ServerProcess server;
    fs::copy(fs::path(KIVRA_PROGRAM_DIR) / "vcls", server.path("vcls"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(KIVRA_HINTPROBE_APP, server.path("apps/probe.dll"));
    server.start();

    const struct {
        const char* address;
        const char* shown;  // the parameters as the handler read them
    } cases[] = {
        {.address = "/probe", .shown = "[]"},
        {.address = "/probe?a=1&b=two", .shown = "[a=1&b=two]"},
        {.address = "/probe?name=%41nn%20Lee", .shown = "[name=Ann Lee]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string page = HttpClient(server.port()).request("GET", c.address).body;
        std::smatch handle;
        ASSERT_TRUE(std::regex_search(page, handle, std::regex(R"re(\{"m":"heart","i":(\d+)\})re")))
            << page.substr(0, 300);
        const HttpAnswer answer = HttpClient(server.port())
                                      .request("POST", "/kivra/post",
                                               R"({"m":"event","i":)" + handle[1].str() + R"(,"c":"Button1"})");
        ASSERT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find(std::string(R"(params__cap=\")") + c.shown + R"(\")"), std::string::npos)
            << answer.body;
        EXPECT_NE(answer.body.find(R"(facts__cap=\"probe button1\")"), std::string::npos) << answer.body;
    }
}

}  // namespace
}  // namespace kivra::tests
