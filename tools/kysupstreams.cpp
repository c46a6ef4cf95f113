// kysupstreams: keeps nginx's list of Kivra servers in step with the servers that announce
// themselves. Every server sends {"port":P,"processid":ID} to its "broadcast" address on UDP
// port 3027 every ten seconds; this tool listens there, adds each server it hears to the
// upstream file, drops one silent for longer than the silence (30 s), and, only when the
// file's text changed, writes it anew and tells nginx to reload (SIGHUP to the process in
// nginx's pid file).
//
//   kysupstreams --upstreams FILE [--broadcast ADDR] [--port 3027] [--base-port 8080]
//                [--allow ADDR[/BITS]]... [--silence S] [--max-servers N] [--nginx-pid FILE]
//   kysupstreams --upstreams FILE [--base-port 8080] --server ADDR:PORT... --once
//
// Only senders inside an allowed network are taken (default 127.0.0.0/8): anyone else on the
// segment could otherwise steer the pages' traffic to a machine of their choosing.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/Upstreams.h"

namespace {

namespace fs = std::filesystem;
using namespace kivra::tools;

// Set by the SIGTERM and SIGINT handler and read by the main loop; volatile sig_atomic_t makes
// that write from a signal handler well defined.
volatile sig_atomic_t g_stop = 0;

struct Options {
    std::string upstreams;
    std::string broadcast = "255.255.255.255";
    int port = 3027;
    int basePort = 8080;
    std::vector<Network> allowed;
    int silence = 30;
    std::size_t maxServers = 64;
    std::string nginxPid;
    std::vector<Server> fixed;
    bool once = false;
};

// Every bad argument ends here with the reason and the usage, and the process exits with 2,
// distinct from the exit 1 used for failures at run time.
[[noreturn]] void usage(const std::string& why)
{
    std::fprintf(stderr,
                 "kysupstreams: %s\n"
                 "usage: kysupstreams --upstreams FILE [--broadcast ADDR] [--port N] [--base-port N] [--allow ADDR[/BITS]]...\n"
                 "                    [--silence S] [--max-servers N] [--nginx-pid FILE]\n"
                 "       kysupstreams --upstreams FILE [--base-port N] --server ADDR:PORT... --once\n",
                 why.c_str());
    std::exit(2);
}

// Parses a whole decimal number within low..high or exits: "80x" fails the end check, and "70000"
// fails the range for a port.
int number(std::string_view text, int low, int high, const char* what)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        usage(std::string("bad ") + what + ": " + std::string(text));
    return value;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Takes the next argument as the flag's value and moves i past it, so the for loop does
        // not read it as a flag.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                usage(std::string(flag) + " needs a value");
            return argv[++i];
        };
        if (flag == "--upstreams") {
            options.upstreams = value();
        } else if (flag == "--broadcast") {
            options.broadcast = value();
            if (!parseAddress(options.broadcast))
                usage("bad address: " + options.broadcast);
        } else if (flag == "--port") {
            options.port = number(value(), 1, 65535, "port");
        } else if (flag == "--base-port") {
            // A base port of 0 is accepted, and upstreamFile then makes no shunt groups.
            options.basePort = number(value(), 0, 65535, "base port");
        } else if (flag == "--allow") {
            const std::string_view text = value();
            const auto network = parseNetwork(text);
            if (!network)
                usage("bad network: " + std::string(text));
            options.allowed.push_back(*network);
        } else if (flag == "--silence") {
            options.silence = number(value(), 1, 86400, "silence");
        } else if (flag == "--max-servers") {
            options.maxServers = static_cast<std::size_t>(number(value(), 1, 4096, "server count"));
        } else if (flag == "--nginx-pid") {
            options.nginxPid = value();
        } else if (flag == "--server") {
            const std::string_view text = value();
            const std::size_t colon = text.rfind(':');
            const auto ip = colon == std::string_view::npos ? std::nullopt : parseAddress(text.substr(0, colon));
            if (!ip)
                usage("bad server: " + std::string(text));
            // When there is no colon, the usage call above has already exited, so colon is valid
            // here.
            options.fixed.push_back({*ip, number(text.substr(colon + 1), 1, 65535, "server port")});
        } else if (flag == "--once") {
            options.once = true;
        } else {
            usage("unknown option " + std::string(flag));
        }
    }
    if (options.upstreams.empty())
        usage("--upstreams is needed");
    // --once and at least one --server must come together; either one without the other is
    // refused.
    if (options.once != !options.fixed.empty())
        usage("--server and --once go together");
    if (options.allowed.empty())
        options.allowed.push_back(*parseNetwork("127.0.0.0/8"));
    return options;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the file when its text differs; answers whether it did. The new text replaces the
// old one whole (rename), so nginx never reads half a file.
bool writeIfChanged(const std::string& path, const std::string& text)
{
    // A missing file always counts as changed, so the first run writes it.
    if (fs::exists(path) && readFile(path) == text)
        return false;
    // The temporary file lies beside the target, so the rename stays on one file system and
    // replaces the file in one step.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the text, and only after that does the stream state show whether the
        // whole write succeeded.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temporary);
    }
    // fs::rename throws on failure, which ends the program through the handler in main.
    fs::rename(temporary, path);
    return true;
}

void reloadNginx(const std::string& pidFile)
{
    // No nginx yet: it reads the file when it starts.
    if (pidFile.empty() || !fs::exists(pidFile))
        return;
    const std::string text = readFile(pidFile);
    long pid = 0;
    // from_chars stops at the first non-digit, so the newline that ends a pid file does no harm.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // A pid of 1 or below is refused: kill treats 0 and negative pids as groups of processes, and
    // 1 is the init process.
    if (error != std::errc() || pid <= 1 || ::kill(static_cast<pid_t>(pid), SIGHUP) != 0) {
        std::fprintf(stderr, "kysupstreams: cannot reload nginx (pid file %s)\n", pidFile.c_str());
        return;
    }
    std::fprintf(stderr, "kysupstreams: nginx %ld reloaded\n", pid);
}

int openSocket(const Options& options)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The servers on this machine listen on the same port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(options.port));
    // The socket is bound to the broadcast address rather than to any address, so only datagrams
    // sent to that address on this port arrive.
    local.sin_addr.s_addr = htonl(*parseAddress(options.broadcast));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("cannot listen on " + options.broadcast + ":" + std::to_string(options.port) + ": " +
                                 std::strerror(errno));
    return fd;
}

void publish(const Options& options, const UpstreamTable& table)
{
    // Only a changed text makes nginx reload; publishing the same servers again does nothing.
    if (writeIfChanged(options.upstreams, upstreamFile(table.servers(), options.basePort)))
        reloadNginx(options.nginxPid);
}

int run(const Options& options)
{
    if (options.once) {
        // Sorting gives the same text for the same servers in any command-line order, and it
        // matches the order the table would give.
        auto servers = options.fixed;
        std::sort(servers.begin(), servers.end());
        // nginx is not signalled in this mode, whether or not the file changed.
        writeIfChanged(options.upstreams, upstreamFile(servers, options.basePort));
        return 0;
    }
    struct sigaction stop{};
    // A lambda without captures converts to the plain function pointer that sa_handler needs. A
    // caught signal makes poll return EINTR, and the loop condition then sees g_stop.
    stop.sa_handler = [](int) { g_stop = 1; };
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);

    const int fd = openSocket(options);
    UpstreamTable table(options.allowed, std::chrono::seconds(options.silence), options.maxServers);
    // Publishing the empty table first means the file exists, with its down placeholder, before
    // any server is heard.
    publish(options, table);
    std::fprintf(stderr, "kysupstreams: listening on %s:%d, writing %s\n", options.broadcast.c_str(), options.port,
                 options.upstreams.c_str());
    while (!g_stop) {
        pollfd waiting{fd, POLLIN, 0};
        // The one-second timeout wakes the loop even when no datagrams arrive, so silent servers
        // still expire about on time.
        const int ready = ::poll(&waiting, 1, 1000);
        // On EINTR, ready is negative, so no datagram is read and the loop goes straight on to
        // expiry and the stop check.
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        // One timestamp serves every datagram of this wakeup and the expiry that follows them.
        const auto now = Clock::now();
        bool changed = false;
        // Drains every waiting datagram; with MSG_DONTWAIT, recvfrom fails once the queue is
        // empty, which ends the loop.
        while (ready > 0) {
            // A longer datagram is cut at 2048 bytes, and the cut JSON text is then refused.
            char buffer[2048];
            sockaddr_in from{};
            socklen_t fromSize = sizeof from;
            const ssize_t size = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &fromSize);
            if (size < 0)
                break;
            const std::uint32_t ip = ntohl(from.sin_addr.s_addr);
            // The text ends at the first NUL byte, if any, within what was received.
            const std::string_view text(buffer, strnlen(buffer, static_cast<std::size_t>(size)));
            switch (table.heard(ip, text, now)) {
            case UpstreamTable::Heard::Added:
                // announcedPort already succeeded inside heard for this same text, so
                // dereferencing it again holds.
                std::fprintf(stderr, "kysupstreams: heard %s:%d\n", addressText(ip).c_str(), *announcedPort(text));
                changed = true;
                break;
            // A server left out is logged each time it announces itself, and is added once a slot
            // frees.
            case UpstreamTable::Heard::Full:
                std::fprintf(stderr, "kysupstreams: %s:%d left out: already %zu servers (--max-servers)\n",
                             addressText(ip).c_str(), *announcedPort(text), options.maxServers);
                break;
            case UpstreamTable::Heard::Known:
            case UpstreamTable::Heard::Refused:
                break;
            }
        }
        // Dropped servers change the file just as added ones do.
        for (const Server& server : table.expire(now)) {
            std::fprintf(stderr, "kysupstreams: %s:%d fell silent\n", addressText(server.ip).c_str(), server.port);
            changed = true;
        }
        // Known and refused datagrams never set changed, so a steady set of servers leaves the
        // file and nginx alone.
        if (changed)
            publish(options, table);
    }
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        // Errors from socket, bind, poll, writing or renaming end the program with 1; bad
        // arguments have already exited with 2 in usage.
        return run(parseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kysupstreams: %s\n", error.what());
        return 1;
    }
}
