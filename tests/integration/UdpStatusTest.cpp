// The status message of a real server, {"port":P,"processid":ID} on UDP port 3027 at every
// maintenance tick: on the loopback broadcast address, and, inside a private network
// namespace, on 255.255.255.255, where a server without a "broadcast" setting sends it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ServerProcess.h"

extern char** environ;

namespace kivra::tests {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kStatusPort = 3027;
// The first tick comes ten seconds after the start; this only bounds a broken server.
constexpr auto kStatusBound = 45s;

std::string statusText(std::uint16_t port, pid_t pid)
{
    return R"({"port":)" + std::to_string(port) + R"(,"processid":)" + std::to_string(pid) + "}";
}

// A socket on the status port beside every other listener of it (the servers of other test
// runs on this machine announce themselves there too).
class StatusReceiver {
public:
    explicit StatusReceiver(const char* address)
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        timeval tick{1, 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kStatusPort);
        ::inet_pton(AF_INET, address, &local.sin_addr);
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error(std::string("cannot listen on the status port at ") + address);
    }
    ~StatusReceiver() { ::close(m_socket); }
    StatusReceiver(const StatusReceiver&) = delete;
    StatusReceiver& operator=(const StatusReceiver&) = delete;

    // The first datagram that names process pid; empty when none came within the bound.
    std::string waitFor(pid_t pid)
    {
        const std::string mark = R"("processid":)" + std::to_string(pid) + "}";
        const auto deadline = std::chrono::steady_clock::now() + kStatusBound;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            const ssize_t size = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (size > 0 && std::string(buffer, static_cast<std::size_t>(size)).ends_with(mark))
                return std::string(buffer, static_cast<std::size_t>(size));
        }
        return {};
    }

private:
    int m_socket = -1;
};

TEST(UdpStatusTest, ServerAnnouncesItsPortAndProcessOnTheLoopbackBroadcast)
{
    StatusReceiver receiver("127.255.255.255");
    ServerProcess server;
    server.start();
    EXPECT_EQ(receiver.waitFor(server.pid()), statusText(server.port(), server.pid()));
}

// Runs a command to its end; raises when it fails.
void run(std::vector<std::string> command)
{
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int status = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command[0] + " " + command[1] + " " + command[2]);
}

// A network namespace of this test with both ends of a veth pair inside it: whatever is sent
// there, to any address, never leaves it. Removed with everything in it at the end.
class PrivateNetwork {
public:
    PrivateNetwork()
        : m_name("kivra-test-" + std::to_string(::getpid()))
    {
        run({"ip", "netns", "add", m_name});
        m_created = true;
        run({"ip", "-n", m_name, "link", "add", "kv0", "type", "veth", "peer", "name", "kv1"});
        run({"ip", "-n", m_name, "address", "add", "192.0.2.1/24", "dev", "kv0"});
        run({"ip", "-n", m_name, "address", "add", "192.0.2.2/24", "dev", "kv1"});
        for (const char* device : {"lo", "kv0", "kv1"})
            run({"ip", "-n", m_name, "link", "set", device, "up"});
        // The limited broadcast address goes out by the default route.
        run({"ip", "-n", m_name, "route", "add", "default", "dev", "kv0"});
    }
    ~PrivateNetwork()
    {
        if (m_created)
            run({"ip", "netns", "delete", m_name});
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    const std::string& name() const { return m_name; }

    // Runs make on a thread that has entered the namespace; a socket made there stays there.
    template <class Make>
    auto inside(Make make)
    {
        decltype(make()) made;
        std::string failure;
        std::thread([&] {
            const int fd = ::open(("/run/netns/" + m_name).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
                failure = "cannot enter the namespace " + m_name;
            } else {
                made = make();
            }
            if (fd >= 0)
                ::close(fd);
        }).join();
        if (!failure.empty())
            throw std::runtime_error(failure);
        return made;
    }

private:
    std::string m_name;
    bool m_created = false;
};

bool ipAvailable()
{
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (::access((std::string(folder) + "ip").c_str(), X_OK) == 0)
            return true;
    return false;
}

TEST(UdpStatusTest, ServerBroadcastsToEveryoneByDefaultInsideAPrivateNetwork)
{
    if (::geteuid() != 0 || !ipAvailable())
        GTEST_SKIP() << "needs root and the ip command to make a private network namespace";
    PrivateNetwork network;
    auto receiver = network.inside([] { return std::make_unique<StatusReceiver>("0.0.0.0"); });

    ServerProcess server;
    // No "broadcast" setting: the server takes 255.255.255.255, which only this namespace sees.
    server.write("config.json", R"({"port":)" + std::to_string(server.port()) +
                                    R"(,"third":"","connectionstring":"","listen":"127.0.0.1","nightrestart":0})");
    server.launch({"ip", "netns", "exec", network.name()});
    EXPECT_EQ(receiver->waitFor(server.pid()), statusText(server.port(), server.pid()));
    server.terminate();
}

}  // namespace
}  // namespace kivra::tests
