// Hosted code that never returns or crashes where a lock may be held, against the real server:
// the watchdog starts the server again in its own process (same process id, same listening
// socket), other pages are answered again within handler_timeout and a few seconds, SIGTERM
// ends a stuck server within a second, and crashes leave nothing behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "HttpClient.h"
#include "ServerProcess.h"

namespace kivra::tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kHandlerTimeout = 2s;
// What the watchdog promises past handler_timeout: noticing, restarting, serving again.
constexpr auto kServingAgainBound = kHandlerTimeout + 5s;

std::string handleOf(const std::string& page)
{
    static const std::regex heartbeat(R"re(\{"m":"heart","i":(\d+)\})re");
    std::smatch match;
    return std::regex_search(page, match, heartbeat) ? match[1].str() : std::string();
}

class Server {
public:
    Server()
        : m_server(R"("handler_timeout":2)")
    {
        fs::copy(fs::path(KIVRA_PROGRAM_DIR) / "vcls", m_server.path("vcls"),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy_file(KIVRA_FIXTURE_APP, m_server.path("apps/form.dll"));
        fs::copy_file(KIVRA_HANG_APP, m_server.path("apps/hang.dll"));
        fs::copy_file(KIVRA_CRASH_APP, m_server.path("apps/crash.dll"));
        m_server.write("dist/a.txt", "hello");
        m_server.start();
    }

    ServerProcess& process() { return m_server; }
    HttpAnswer call(const std::string& method, const std::string& target, const std::string& body = {})
    {
        HttpClient client(m_server.port());
        return client.request(method, target, body);
    }
    std::string page(const std::string& app) { return handleOf(call("GET", "/" + app).body); }
    std::string click(const std::string& handle, const std::string& component)
    {
        return call("POST", "/kivra/post", R"({"m":"event","i":)" + handle + R"(,"c":")" + component + R"(","e":"onclick"})")
            .body;
    }
    // A click whose answer never comes: sent on a thread of its own, whose connection the
    // restart closes.
    void clickAndLeave(const std::string& handle, const std::string& component)
    {
        std::thread([port = m_server.port(), handle, component] {
            try {
                HttpClient client(port);
                client.request("POST", "/kivra/post",
                               R"({"m":"event","i":)" + handle + R"(,"c":")" + component + R"(","e":"onclick"})");
            } catch (const std::exception&) {
                // The connection ends with the old program.
            }
        }).detach();
    }
    // A new page whose click is answered: the server serves again.
    bool serves()
    {
        try {
            const std::string handle = page("form");
            return !handle.empty() && click(handle, "Button1").find("Clicked") != std::string::npos;
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    ServerProcess m_server;
};

const struct {
    const char* name;
    const char* button;
} kStuckHandlers[] = {
    {.name = "a handler that sleeps", .button = "Button1"},
    {.name = "a handler that loops with every signal blocked", .button = "Button2"},
};

TEST(Watchdog, AStuckHandlerIsLoggedAndOtherPagesAreAnsweredAgainInTime)
{
    for (const auto& c : kStuckHandlers) {
        SCOPED_TRACE(c.name);
        Server server;
        const pid_t pid = server.process().pid();
        const std::string other = server.page("form");
        const std::string hang = server.page("hang");
        ASSERT_FALSE(hang.empty());
        const auto clicked = Clock::now();
        server.clickAndLeave(hang, c.button);
        std::this_thread::sleep_for(200ms);
        // Asked while the handler is stuck: the request waits in the listening socket's queue
        // and is answered by the restarted program.
        while (!server.serves() && Clock::now() - clicked < kServingAgainBound + 5s)
            std::this_thread::sleep_for(100ms);
        const auto servedAfter = Clock::now() - clicked;
        const auto servedMs = std::chrono::duration_cast<std::chrono::milliseconds>(servedAfter).count();
        EXPECT_LT(servedAfter, kServingAgainBound) << servedMs << " ms";
        std::printf("%s: served again %lld ms after the click (handler_timeout 2000 ms)\n", c.name,
                    static_cast<long long>(servedMs));
        EXPECT_EQ(server.process().pid(), pid);
        EXPECT_TRUE(server.process().running());
        const std::string log = server.process().errorOutput();
        EXPECT_NE(log.find("app hang.dll, form Form1, component " + std::string(c.button) + ", event onclick"),
                  std::string::npos)
            << log;
        // The other page's instance went with the old program; its page is told to recreate it.
        EXPECT_NE(server.click(other, "Button1").find("onmouseup"), std::string::npos);
    }
}

TEST(Watchdog, SigtermDuringAStuckHandlerEndsTheServerWithinASecond)
{
    for (const auto& c : kStuckHandlers) {
        SCOPED_TRACE(c.name);
        Server server;
        const std::string hang = server.page("hang");
        server.clickAndLeave(hang, c.button);
        std::this_thread::sleep_for(500ms);
        const auto asked = Clock::now();
        EXPECT_EQ(server.process().terminate(), 0);
        const auto took = Clock::now() - asked;
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        EXPECT_LT(took, 1s) << tookMs << " ms";
        std::printf("%s: ended %lld ms after SIGTERM\n", c.name, static_cast<long long>(tookMs));
    }
}

TEST(Watchdog, ACrashInTheCLibraryRestartsTheServerOnceItsAnswerLeft)
{
    Server server;
    const pid_t pid = server.process().pid();
    const std::string handle = server.page("crash");
    const auto clicked = Clock::now();
    // The crashed page is told to recreate its instance before the restart.
    EXPECT_NE(server.click(handle, "Button4").find("onmouseup"), std::string::npos);
    while (server.process().errorOutput().find("starting the server again once") == std::string::npos
           && Clock::now() - clicked < 5s)
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1s);
    while (!server.serves() && Clock::now() - clicked < 10s)
        std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(server.serves());
    EXPECT_EQ(server.process().pid(), pid);
    EXPECT_NE(server.process().errorOutput().find("may have left a lock held"), std::string::npos)
        << server.process().errorOutput();
}

// The page comes back with a fresh instance and carries over what waited, but not the
// message that ended the instance: sent again, it would end each fresh one in turn.
TEST(Watchdog, AMessageWhoseHandlerCrashedIsNotToBeSentAgain)
{
    Server server;
    for (const char* button : {"Button1", "Button3"}) {
        SCOPED_TRACE(button);
        const std::string handle = server.page("crash");
        const auto numbered = [&](const char* n) {
            return server.call("POST", "/kivra/post",
                               R"({"m":"event","i":)" + handle + R"(,"c":")" + button + R"(","e":"onclick","q":)" + n + "}")
                .body;
        };
        const std::string ended = numbered("1");
        EXPECT_TRUE(ended.starts_with(R"({"m":"no form","ended":true,"failed":")")) << ended;
        // Any later message of the page only finds the instance gone.
        EXPECT_EQ(numbered("2"), R"({"m":"no form"})");
    }
    EXPECT_TRUE(server.serves());
}

int restartsIn(const std::string& log)
{
    int count = 0;
    for (std::size_t at = log.find("starting the server again"); at != std::string::npos;
         at = log.find("starting the server again", at + 1))
        ++count;
    return count;
}

// abort() and std::terminate pass through the C library and the C++ runtime, which cannot be
// trusted afterwards: the crashed message is answered as ended and failed, the server starts
// again in place once the answer has left, other pages come back, and the message sent again
// is not run again.
TEST(Watchdog, AnAbortOrTerminateInAHandlerIsAnsweredAndTheServerStartsAgainInPlace)
{
    Server server;
    const pid_t pid = server.process().pid();
    const struct {
        const char* name;
        const char* button;
        const char* where;
    } cases[] = {
        {.name = "abort()", .button = "Button5", .where = "abort() of hosted code"},
        {.name = "std::terminate()", .button = "Button6", .where = "std::terminate of hosted code"},
        {.name = "a destructor that throws while an exception unwinds", .button = "Button7",
         .where = "std::terminate of hosted code"},
        {.name = "a failed assertion", .button = "Button8", .where = "abort() of hosted code"},
    };
    int restarts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string other = server.page("form");
        const std::string handle = server.page("crash");
        ASSERT_FALSE(handle.empty());
        const std::string message = R"({"m":"event","i":)" + handle + R"(,"c":")" + c.button + R"(","e":"onclick","q":1})";
        const std::string answer = server.call("POST", "/kivra/post", message).body;
        EXPECT_TRUE(answer.starts_with(R"({"m":"no form","ended":true,"failed":")")) << answer;
        ++restarts;
        // The restart has come when the other page's instance is gone with the old program: its
        // page is told to recreate it.
        const auto crashed = Clock::now();
        const auto recreated = [&] {
            try {
                return server.click(other, "Button1").find("onmouseup") != std::string::npos;
            } catch (const std::exception&) {
                return false;
            }
        };
        while (!recreated() && Clock::now() - crashed < 60s)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(recreated());
        EXPECT_TRUE(server.serves());
        const std::string log = server.process().errorOutput();
        EXPECT_EQ(restartsIn(log), restarts) << log;
        EXPECT_NE(log.find(c.where), std::string::npos) << log;
        EXPECT_EQ(server.process().pid(), pid);
        // The crashed message sent again is not run again.
        const std::string again = server.call("POST", "/kivra/post", message).body;
        EXPECT_TRUE(again.starts_with(R"({"m":"no form","ended":true,"failed":")")) << again;
        EXPECT_EQ(restartsIn(server.process().errorOutput()), restarts);
    }
    EXPECT_EQ(server.process().terminate(), 0) << server.process().errorOutput();
}

TEST(Watchdog, ACrashInADirectCallLeavesNothingBehind)
{
    Server server;
    for (int i = 0; i < 3; ++i) {
        server.call("GET", "/crash.dll?crash");
        EXPECT_NE(server.call("GET", "/crash.dll?fine").body.find("direct fine"), std::string::npos);
    }
    // Nothing holds the library any more: a newer version put beside it takes its place at the
    // next page, which only a library no instance or call holds lets happen. (The system may
    // keep its code mapped; what counts is the server's hold.)
    std::this_thread::sleep_for(1100ms);
    // File times count in two-second steps: a version file must be at least a step newer than
    // the main file, as it is when an operator drops one in later, to count as newer.
    const fs::path mainFile = server.process().path("apps/crash.dll");
    fs::last_write_time(mainFile, fs::last_write_time(mainFile) - std::chrono::minutes(1));
    fs::copy_file(KIVRA_FIXTURE_APP, server.process().path("apps/crash__1.dll"));
    const auto replaced = [&server] {
        return fs::file_size(server.process().path("apps/crash.dll")) == fs::file_size(KIVRA_FIXTURE_APP);
    };
    // The folder's change is noticed once it has settled.
    for (int attempt = 0; attempt < 10 && !replaced(); ++attempt) {
        server.call("GET", "/crash");
        if (!replaced())
            std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(replaced());
    EXPECT_TRUE(server.serves());
    EXPECT_EQ(server.process().errorOutput().find("starting the server again"), std::string::npos)
        << server.process().errorOutput();
}

// A half-built form cannot be freed: the server starts again once, and refuses the library
// until its file changes, so that requests for it cannot restart the server again and again.
TEST(Watchdog, ACrashInKyLoadRestartsTheServerOnceAndTheLibraryIsRefusedUntilItChanges)
{
    Server server;
    const pid_t pid = server.process().pid();
    const auto restarts = [&server] {
        const std::string log = server.process().errorOutput();
        int count = 0;
        for (std::size_t at = log.find("starting the server again once"); at != std::string::npos;
             at = log.find("starting the server again once", at + 1))
            ++count;
        return count;
    };
    server.call("GET", "/crash?crashload");
    const auto crashed = Clock::now();
    // The restart comes a moment after the answer.
    std::this_thread::sleep_for(1s);
    while (!server.serves() && Clock::now() - crashed < 10s)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(restarts(), 1) << server.process().errorOutput();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(handleOf(server.call("GET", "/crash?crashload").body).empty());
    EXPECT_NE(server.process().errorOutput().find("its kyLoad crashed"), std::string::npos);
    // A new build of the app (here the file touched) is loaded again.
    fs::last_write_time(server.process().path("apps/crash.dll"), fs::file_time_type::clock::now());
    EXPECT_FALSE(server.page("crash").empty());
    EXPECT_TRUE(server.serves());
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(server.process().pid(), pid);
    // The orderly exit walks the form list: a half-built form left on it would crash it.
    EXPECT_EQ(server.process().terminate(), 0) << server.process().errorOutput();
}

// The datagrams systemd would get, on a socket of the test's own named by NOTIFY_SOCKET.
TEST(Watchdog, SystemdIsToldTheServerIsReadyAliveAndStopping)
{
    char folder[] = "/tmp/kivra-notify-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string socketPath = std::string(folder) + "/notify";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    timeval bound{0, 200000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    ::setenv("WATCHDOG_USEC", "400000", 1);
    std::string heard;
    {
        Server server;
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        const auto until = Clock::now() + 2s;
        char datagram[256];
        while (Clock::now() < until)
            if (const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0); n > 0)
                heard.append(datagram, static_cast<std::size_t>(n)).append(";");
        EXPECT_EQ(server.process().terminate(), 0);
        for (int i = 0; i < 5; ++i)
            if (const ssize_t n = ::recv(fd, datagram, sizeof datagram, 0); n > 0)
                heard.append(datagram, static_cast<std::size_t>(n)).append(";");
    }
    ::close(fd);
    fs::remove_all(folder);
    EXPECT_NE(heard.find("READY=1;"), std::string::npos) << heard;
    // Every 100 ms at most (a quarter of the interval), from the main loop's 250 ms timer.
    std::size_t alive = 0;
    for (std::size_t at = heard.find("WATCHDOG=1;"); at != std::string::npos; at = heard.find("WATCHDOG=1;", at + 1))
        ++alive;
    EXPECT_GE(alive, 4u) << heard;
    EXPECT_TRUE(heard.ends_with("STOPPING=1;")) << heard;
}

}  // namespace
}  // namespace kivra::tests
