// kysaux restarts the real server: the process that was serving ends, and a new one started
// with the same program and command line serves again on the same port.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

extern char** environ;

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ending, restarting and starting take a second or two; this only bounds a broken restart.
constexpr auto kRestartBound = 60s;

bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kRestartBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string fileText(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The processes whose parent is this one and whose program is named name.
std::vector<pid_t> childrenNamed(const std::string& name)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = fileText(entry.path() / "stat");
        // "pid (comm) state ppid ...": the name may hold blanks, so split at the last ')'.
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        const pid_t parent = std::stoi(stat.substr(stat.find(' ', close + 2) + 1));
        if (comm == name && parent == ::getpid())
            found.push_back(std::stoi(stat.substr(0, open)));
    }
    return found;
}

// This test receives the orphans of its server (kysaux once the server has ended, then the
// server kysaux started), so it can reap them and end the new server by its id.
class Subreaper {
public:
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper()
    {
        for (const pid_t server : childrenNamed("kivra-server")) {
            ::kill(server, SIGTERM);
            if (!waitFor([server] { return ::waitpid(server, nullptr, WNOHANG) == server; })) {
                ::kill(server, SIGKILL);
                ::waitpid(server, nullptr, 0);
            }
        }
        for (const pid_t helper : childrenNamed("kysaux"))
            ::waitpid(helper, nullptr, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

TEST(RestartTest, RestartRequestBringsTheServerBackWithItsCommandLine)
{
    Subreaper subreaper;
    ServerProcess server;
    fs::copy_file(KIVRA_KYSAUX, server.path("kysaux"));
    // The port comes from the command line, not from config.json: only a restart with the
    // same arguments comes back there.
    const std::uint16_t port = freeLoopbackPort();
    ASSERT_NE(port, server.port());
    server.launch({}, {std::to_string(port)});
    ASSERT_TRUE(waitFor([port] { return acceptsConnections(port); })) << server.errorOutput();
    const pid_t first = server.pid();
    const std::string firstCommandLine = fileText("/proc/" + std::to_string(first) + "/cmdline");

    EXPECT_EQ(HttpClient(port).request("GET", "/__restart").body, "   ---   restarting   ---");
    ASSERT_TRUE(waitFor([&server] { return !server.running(); })) << "the first server did not end";

    std::vector<pid_t> restarted;
    ASSERT_TRUE(waitFor([&restarted] { return !(restarted = childrenNamed("kivra-server")).empty(); }))
        << server.errorOutput();
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_NE(restarted[0], first);
    EXPECT_EQ(fileText("/proc/" + std::to_string(restarted[0]) + "/cmdline"), firstCommandLine);
    ASSERT_TRUE(waitFor([port] { return acceptsConnections(port); })) << server.errorOutput();
    EXPECT_EQ(HttpClient(port).request("GET", "/api.dll?ping").body, "pong") << server.errorOutput();
}

TEST(RestartTest, HelperLeavesAParentThatIsNoServerAlone)
{
    // Started from here, kysaux has this test program as its parent: were it to end its
    // parent unchecked, this test would die of it.
    std::string program = KIVRA_KYSAUX;
    char* arguments[] = {program.data(), nullptr};
    pid_t helper = -1;
    ASSERT_EQ(::posix_spawn(&helper, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace kivra::tests
