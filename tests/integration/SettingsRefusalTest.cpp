// The real server refuses a settings file that is there but wrong: it ends at once with the
// file, the key and the reason on standard error, before it listens or broadcasts. Each refused
// start runs inside a private network namespace of its own, so that a server that did start
// anyway could reach nothing outside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;

// The status a refused settings file ends the server with.
constexpr int kRefusedSettings = 78;

bool canUseNamespaces()
{
    return ::geteuid() == 0 && std::system("command -v unshare >/dev/null && command -v setpriv >/dev/null") == 0;
}

// The command's exit status and what it wrote to both outputs.
struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// What every server of these tests is given besides the case's own members: loopback only.
const std::string kSafe = R"("third":"","connectionstring":"","broadcast":"127.255.255.255","listen":"127.0.0.1")";

struct RefusedFile {
    const char* name;
    std::string text;
    const char* key;     // named in the refusal; empty for the file as a whole
    const char* reason;  // part of the refusal
    bool unreadable = false;
};

const std::vector<RefusedFile>& refusedFiles()
{
    static const std::vector<RefusedFile> cases = {
        {.name = "not JSON", .text = R"({"port":8081,"listen":"127.0.0.1")", .key = "", .reason = "is not JSON"},
        {.name = "an array", .text = R"([{"port":8081}])", .key = "", .reason = "is not a JSON object but an array"},
        {.name = "port as text", .text = "{" + kSafe + R"(,"port":"x"})", .key = "port", .reason = "not a number"},
        {.name = "port beyond range", .text = "{" + kSafe + R"(,"port":70000})", .key = "port", .reason = "out of range"},
        {.name = "expire below one", .text = "{" + kSafe + R"(,"expire":-1})", .key = "expire", .reason = "out of range"},
        {.name = "listen not an address",
         .text = R"({"third":"","connectionstring":"","broadcast":"127.255.255.255","listen":"nowhere"})",
         .key = "listen",
         .reason = "not an IPv4 address"},
        {.name = "broadcast short",
         .text = R"({"third":"","connectionstring":"","listen":"127.0.0.1","broadcast":"1.2.3"})",
         .key = "broadcast",
         .reason = "not an IPv4 address"},
        {.name = "empty file", .text = "", .key = "", .reason = "is empty"},
        {.name = "unreadable file",
         .text = "{" + kSafe + "}",
         .key = "",
         .reason = "cannot be read: Permission denied",
         .unreadable = true},
    };
    return cases;
}

TEST(SettingsRefusal, AWrongFileEndsTheServerBeforeItListens)
{
    if (!canUseNamespaces())
        GTEST_SKIP() << "needs root, unshare and setpriv for a private network namespace";
    for (const RefusedFile& c : refusedFiles()) {
        SCOPED_TRACE(c.name);
        ServerProcess server;
        server.write("config.json", c.text);
        std::vector<std::string> launcher = {"unshare", "--net"};
        if (c.unreadable) {
            // Root reads any file: the server runs as nobody, who may enter the folder but not
            // read the file.
            fs::permissions(fs::path(server.path("")), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            fs::permissions(server.path("config.json"), fs::perms::none);
            launcher.insert(launcher.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        }
        server.launch(launcher);
        EXPECT_EQ(server.waitForExit(), kRefusedSettings);
        const std::string errors = server.errorOutput();
        std::string expected = "refused: " + fs::canonical(server.path("config.json")).string() + ": ";
        if (*c.key)
            expected += std::string("\"") + c.key + "\": ";
        EXPECT_NE(errors.find(expected), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.reason), std::string::npos) << errors;
        EXPECT_NE(errors.find("the server does not start"), std::string::npos) << errors;
    }
}

TEST(SettingsRefusal, UnknownAndRepeatedKeysAreWarnedAboutAndTheServerStarts)
{
    ServerProcess server(R"("prot":9,"nightrestart":1,"nightrestart":0)");
    server.start();
    EXPECT_TRUE(acceptsConnections(server.port()));
    const std::string errors = server.errorOutput();
    EXPECT_NE(errors.find(R"(warning: )" + fs::canonical(server.path("config.json")).string()
                          + R"(: "prot": unknown key, ignored; did you mean "port"?)"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(R"("nightrestart": repeated; the last value is used)"), std::string::npos) << errors;
}

TEST(SettingsRefusal, CheckConfigSaysOkOrWhatIsWrong)
{
    ServerProcess server;
    const std::string exe = server.path("kivra-server");
    server.write("wrong.json", R"({"port":"x","colour":1})");
    server.write("right.json", "{" + kSafe + R"(,"port":8081,"colour":1})");
    const struct {
        const char* name;
        std::string arguments;
        int status;
        std::vector<std::string> said;
    } cases[] = {
        {.name = "the program folder's file", .arguments = "", .status = 0, .said = {"ok\n"}},
        {.name = "a right file with an unknown key",
         .arguments = server.path("right.json"),
         .status = 0,
         .said = {R"("colour": unknown key)", "ok\n"}},
        {.name = "a wrong file",
         .arguments = server.path("wrong.json"),
         .status = kRefusedSettings,
         .said = {R"(refused: )" + server.path("wrong.json") + R"(: "port": not a number: "x")", R"("colour": unknown key)"}},
        {.name = "no such file", .arguments = server.path("none.json"), .status = kRefusedSettings, .said = {"no such file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = runCommand(exe + " --check-config " + c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        for (const std::string& text : c.said)
            EXPECT_NE(result.output.find(text), std::string::npos) << result.output;
        if (c.status != 0) {
            EXPECT_EQ(result.output.find("ok\n"), std::string::npos) << result.output;
        }
    }
}

}  // namespace
}  // namespace kivra::tests
