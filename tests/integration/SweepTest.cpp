// Instances of a real server whose "expire" is a few seconds: the maintenance tick (every
// ten seconds) frees them and their library loads, and the caption count drops.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three ticks and some: the instances expire within one, the next one frees them.
constexpr auto kSweepBound = 45s;

std::string post(ServerProcess& server, const std::string& message)
{
    HttpClient client(server.port());
    return client.request("POST", "/kivra/post", message).body;
}

std::string eventFor(const std::string& handle)
{
    return R"({"m":"event","i":)" + handle + R"(,"c":"Nothing"})";
}

// An event for a vanished instance has its page report itself again (the recreate route).
bool isVanishedEventAnswer(const std::string& answer)
{
    return answer.starts_with(R"({"m":"update",)") && answer.find(R"(\"m\":\"onmouseup\")") != std::string::npos;
}

// The instance handle a page carries in its heartbeat.
std::string handleOf(const std::string& page)
{
    static const std::regex heartbeat(R"re(\{"m":"heart","i":(\d+)\})re");
    std::smatch match;
    return std::regex_search(page, match, heartbeat) ? match[1].str() : std::string();
}

// The instance counts the console's caption showed, in order.
std::vector<int> captionCounts(const ServerProcess& server)
{
    static const std::regex caption(R"(Kivra --- Count : (\d+))");
    std::vector<int> counts;
    std::istringstream lines(server.errorOutput());
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, caption))
            counts.push_back(std::stoi(match[1].str()));
    }
    return counts;
}

template <class Done>
bool waitFor(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + kSweepBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(250ms);
    }
    return true;
}

TEST(SweepTest, ExpiredInstancesAreFreedWithTheirLibraries)
{
    ServerProcess server(R"("expire":3)");
    const std::string mainFile = server.path("apps/sweep.dll");
    const std::string versionFile = server.path("apps/sweep__1.dll");
    fs::copy_file(KIVRA_FIXTURE_APP, mainFile);
    fs::last_write_time(mainFile, fs::file_time_type::clock::now() - 1h);
    ::setenv("QT_LOGGING_RULES", "kivra.console.info=true", 1);
    server.start();
    ::unsetenv("QT_LOGGING_RULES");

    std::vector<std::string> handles;
    for (int page = 0; page < 2; ++page) {
        HttpClient client(server.port());
        handles.push_back(handleOf(client.request("GET", "/sweep").body));
    }
    // A newer version dropped in while the main file is in use is loaded itself, and kept.
    fs::copy_file(KIVRA_FIXTURE_APP, versionFile);
    {
        HttpClient client(server.port());
        handles.push_back(handleOf(client.request("GET", "/sweep").body));
    }
    EXPECT_TRUE(fs::exists(versionFile));
    for (const std::string& handle : handles) {
        ASSERT_FALSE(handle.empty());
        EXPECT_EQ(post(server, eventFor(handle)), "") << "a live instance without that component";
    }

    // Gone: an event for the handle answers as for a vanished instance.
    const bool swept = waitFor([&] {
        for (const std::string& handle : handles)
            if (!isVanishedEventAnswer(post(server, eventFor(handle))))
                return false;
        return true;
    });
    ASSERT_TRUE(swept) << server.errorOutput();
    ASSERT_TRUE(waitFor([&] {
        const auto counts = captionCounts(server);
        return !counts.empty() && counts.back() == 0;
    })) << server.errorOutput();
    const auto counts = captionCounts(server);
    EXPECT_NE(std::find(counts.begin(), counts.end(), 3), counts.end()) << server.errorOutput();

    // No load of either file is left: the next page replaces the main file by the version.
    HttpClient client(server.port());
    EXPECT_FALSE(handleOf(client.request("GET", "/sweep").body).empty());
    EXPECT_FALSE(fs::exists(versionFile));
}

}  // namespace
}  // namespace kivra::tests
