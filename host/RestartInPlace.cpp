/*
 * Keeps the command line and the path of the running program at start, then on restart execs that
 * program again in this process, passing the listening socket's descriptor in an environment
 * variable. The successor reads the descriptor back with takeInheritedListener.
 * rememberCommandLine must run before restartInPlace, or the restart does nothing. keepListener
 * may be called from any thread, because the descriptor is held in an atomic.
 */
#include "host/RestartInPlace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kivra::host {

namespace {

constexpr const char* kListenVariable = "KIVRA_LISTEN_FD";

// g_argv points into these strings, so g_arguments must not change after rememberCommandLine has
// filled it.
std::vector<std::string> g_arguments;
std::vector<char*> g_argv;
std::string g_program;
std::atomic<int> g_listener{-1};

// The program file now at the path this process was started from; a file replaced since then
// is the one to start.
std::string programFile()
{
    char buffer[4096];
    // readlink does not add a terminating null, so its count gives the length; on Linux an
    // unlinked target ends in " (deleted)", which is stripped so the file now at that path is
    // started.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return "/proc/self/exe";
    std::string path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace

void rememberCommandLine(int argc, char** argv)
{
    g_arguments.assign(argv, argv + argc);
    for (std::string& argument : g_arguments)
        g_argv.push_back(argument.data());
    // execve needs the argument list to end with a null pointer.
    g_argv.push_back(nullptr);
    g_program = programFile();
}

void keepListener(int fd)
{
    g_listener.store(fd);
}

int takeInheritedListener(std::uint16_t port, std::uint32_t address)
{
    const char* text = std::getenv(kListenVariable);
    if (!text)
        return -1;
    int fd = -1;
    const std::string_view value(text);
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    ::unsetenv(kListenVariable);
    // Descriptors below 3 are the standard streams; F_GETFD fails when the descriptor is not open.
    if (error != std::errc() || fd < 3 || ::fcntl(fd, F_GETFD) < 0)
        return -1;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    int listening = 0;
    socklen_t optionLength = sizeof listening;
    // The socket is taken only if it is IPv4, bound to the requested port and address, and already
    // listening.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 || bound.sin_family != AF_INET
        || ntohs(bound.sin_port) != port || ntohl(bound.sin_addr.s_addr) != address
        || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) != 0 || !listening) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

namespace {

// Whether the environment entry ("NAME=value") sets the variable name.
bool sets(const char* entry, std::string_view name)
{
    // The name must be followed directly by '=': "KIVRA_LISTEN_FDX=1" does not match, and an empty
    // name never matches.
    return !name.empty() && std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

}  // namespace

void restartInPlace(const char* passOn)
{
    if (g_argv.empty())
        return;
    const int listener = g_listener.load();
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    static char assignment[64];
    if (listener >= 0) {
        ::fcntl(listener, F_SETFD, 0);
        // For fd 7, "7" is written first, then moved to offset 16, and the 15-character name and
        // '=' go in front: "KIVRA_LISTEN_FD=7".
        char* end = std::to_chars(assignment, assignment + 40, listener).ptr;
        *end = '\0';
        std::memmove(assignment + std::strlen(kListenVariable) + 1, assignment, static_cast<std::size_t>(end - assignment) + 1);
        std::memcpy(assignment, kListenVariable, std::strlen(kListenVariable));
        assignment[std::strlen(kListenVariable)] = '=';
    }
    // The environment without an older hand-over, with this one.
    static char* environment[4096];
    std::size_t count = 0;
    const std::string_view passedName = passOn ? std::string_view(passOn, std::strcspn(passOn, "=")) : std::string_view();
    // Three slots are kept free: one for the listener entry, one for passOn and one for the
    // closing null.
    for (char** entry = environ; *entry && count + 3 < std::size(environment); ++entry)
        if (!sets(*entry, kListenVariable) && !sets(*entry, passedName))
            environment[count++] = *entry;
    if (listener >= 0)
        environment[count++] = assignment;
    if (passOn)
        environment[count++] = const_cast<char*>(passOn);
    environment[count] = nullptr;
    // The new program starts with nothing blocked, whichever thread restarts it.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execve(g_program.c_str(), g_argv.data(), environment);
}

}  // namespace kivra::host
