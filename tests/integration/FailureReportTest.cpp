// A real server without a display tells why things failed: which plug-ins of its folder it
// refused at start and why, which plug-in keys pages asked for in vain, and the reason of a
// request that failed; on its standard error (with the log off or on) and in /kivra/metrics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A plug-in folder with one good plug-in and three libraries it must refuse: one that is no
// shared object, one built against another SDK, and an app, which has none of a plug-in's
// exports. The fixture app's page asks for its buttons' plug-in, which is not there.
void preparePluginFolder(const ServerProcess& server)
{
    fs::copy_file(KIVRA_FIXTURE_KYTFIXTURE, server.path("vcls/kytfixture.dll"));
    fs::copy_file(KIVRA_FIXTURE_KYTFOREIGN, server.path("vcls/kytforeign.dll"));
    fs::copy_file(KIVRA_FIXTURE_APP, server.path("vcls/kytapp.dll"));
    server.write("vcls/broken.dll", "not a library");
    fs::copy_file(KIVRA_FIXTURE_APP, server.path("apps/fixture.dll"));
}

TEST(FailureReportTest, RefusedPluginsAndKeysAskedForInVainAreOnStandardErrorAndInTheMetrics)
{
    struct Case {
        const char* what;
        const char* config;
        std::size_t loadedLines;  // a plug-in taken is a line of the log only
    };
    const Case cases[] = {{"log off", "", 0}, {"log on", R"("log": 1)", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerProcess server(c.config);
        preparePluginFolder(server);
        server.start();
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(HttpClient(server.port()).request("GET", "/fixture").status, 200);
        const std::string metrics = HttpClient(server.port()).request("GET", "/kivra/metrics").body;
        const std::string errors = server.errorOutput();

        const std::string loaderError = server.path("vcls/broken.dll") + ": file too short";
        const std::vector<std::string> told = {
            "Control plug-in broken.dll refused: it does not load: " + loaderError,
            "Control plug-in kytapp.dll refused: it has no kyGetHead export",
            "Control plug-in kytforeign.dll refused: it was built with SDK 0.0+another, this server's is 0.",
            "No control plug-in kytbutton.dll: the components a page has under that key are left out",
        };
        for (const std::string& line : told)
            EXPECT_EQ(occurrences(errors, line), 1u) << line << "\n" << errors;
        EXPECT_EQ(occurrences(errors, "kytfixture.dll"), c.loadedLines) << errors;
        EXPECT_EQ(occurrences(errors, " -> Control plug-in kytfixture.dll loaded\n"), c.loadedLines) << errors;

        const std::vector<std::string> figures = {
            "\nkivra_plugins{state=\"loaded\"} 1\n",
            "\nkivra_plugins{state=\"refused\"} 3\n",
            "\nkivra_plugin_refused{key=\"broken.dll\",reason=\"it does not load: " + loaderError + "\"} 1\n",
            "\nkivra_plugin_refused{key=\"kytapp.dll\",reason=\"it has no kyGetHead export\"} 1\n",
            "\nkivra_plugin_refused{key=\"kytforeign.dll\",reason=\"it was built with SDK 0.0+another, this server's is 0.",
            "\nkivra_plugin_missing{key=\"kytbutton.dll\"} 1\n",
        };
        for (const std::string& figure : figures)
            EXPECT_EQ(occurrences(metrics, figure), 1u) << figure << "\n" << metrics;
    }
}

// The answer stays as it was (empty); the reason is told, once in a second however often the
// client repeats the request.
TEST(FailureReportTest, AFailedRequestSaysWhyOnceASecond)
{
    ServerProcess server;
    server.start();
    for (int i = 0; i < 5; ++i) {
        const HttpAnswer answer = HttpClient(server.port()).request("POST", "/kivra/post", R"({"m":"heart"})");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "");
    }
    const std::string errors = server.errorOutput();
    EXPECT_EQ(occurrences(errors, "kivra-server:  -> Except when kyProcessData: null cannot be read as a number\n"), 1u)
        << errors;
}

}  // namespace
}  // namespace kivra::tests
