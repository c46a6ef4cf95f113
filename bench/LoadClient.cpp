// kivra-load: the load client of the benchmarks. Keep-alive connections on loopback, one
// request in flight on each, driven by one epoll loop. In the instance modes every connection
// first opens its own app page and from then on speaks for that one instance, as a browser
// page does; wrk's scripts see threads, not connections, so they cannot bind that way.
//
//   kivra-load --port P [--connections C] [--duration S] [--warmup S] [--verify] MODE
//   MODE: get PATH | event | heart | create N
//
// --pid PID adds the processor time that process spent per answer (user and system, all its
// threads), a figure that other load on the machine disturbs far less than a rate.
//
// --handles FILE keeps the instances of the instance modes across runs: the handles listed
// there are spoken for first, and the file is rewritten with the handles of this run.
//
// Prints one line of key=value figures; exits non-zero when the run could not be made.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/ResponseReader.h"
#include "tests/fixtures/PageEscape.h"

namespace kivra::bench {

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { Get, Event, Heart, Create };

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    int connections = 1;
    double duration = 5;
    double warmup = 1;
    // Give up on a run that has not finished after this many seconds.
    double timeout = 300;
    Mode mode = Mode::Get;
    std::string path;
    std::string pagePath = "/demo";
    std::string component = "button1";
    std::string handlesFile;
    long count = 0;
    bool verify = false;
    int pid = 0;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "kivra-load: %s\nusage: kivra-load --port P [--host A] [--connections C] [--duration S]"
                 " [--warmup S] [--timeout S] [--page PATH] [--component NAME] [--handles FILE] [--pid PID] [--verify]"
                 " get PATH | event | heart | create N\n",
                 why);
    std::exit(2);
}

double number(const char* text, const char* what)
{
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!*text || *end || value < 0)
        usage(what);
    return value;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    int i = 1;
    auto next = [&](const char* what) -> const char* {
        if (i + 1 >= argc)
            usage(what);
        return argv[++i];
    };
    for (; i < argc && std::string_view(argv[i]).starts_with("--"); ++i) {
        const std::string_view flag = argv[i];
        if (flag == "--port")
            options.port = static_cast<int>(number(next("--port needs a value"), "bad port"));
        else if (flag == "--host")
            options.host = next("--host needs a value");
        else if (flag == "--connections")
            options.connections = static_cast<int>(number(next("--connections needs a value"), "bad count"));
        else if (flag == "--duration")
            options.duration = number(next("--duration needs a value"), "bad duration");
        else if (flag == "--warmup")
            options.warmup = number(next("--warmup needs a value"), "bad warm-up");
        else if (flag == "--timeout")
            options.timeout = number(next("--timeout needs a value"), "bad timeout");
        else if (flag == "--page")
            options.pagePath = next("--page needs a value");
        else if (flag == "--component")
            options.component = next("--component needs a value");
        else if (flag == "--handles")
            options.handlesFile = next("--handles needs a file");
        else if (flag == "--pid")
            options.pid = static_cast<int>(number(next("--pid needs a value"), "bad pid"));
        else if (flag == "--verify")
            options.verify = true;
        else
            usage("unknown option");
    }
    if (i >= argc)
        usage("no mode");
    const std::string_view mode = argv[i++];
    if (mode == "get") {
        options.mode = Mode::Get;
        if (i >= argc)
            usage("get needs a path");
        options.path = argv[i++];
    } else if (mode == "event") {
        options.mode = Mode::Event;
    } else if (mode == "heart") {
        options.mode = Mode::Heart;
    } else if (mode == "create") {
        options.mode = Mode::Create;
        if (i >= argc)
            usage("create needs a count");
        options.count = static_cast<long>(number(argv[i++], "bad count"));
    } else {
        usage("unknown mode");
    }
    if (i != argc)
        usage("too many arguments");
    if (options.port <= 0 || options.port > 65535 || options.connections < 1)
        usage("a port and at least one connection are needed");
    return options;
}

// The number after a marker such as "clientid:" in a page; nothing when absent.
std::optional<std::int64_t> numberAfter(std::string_view text, std::string_view marker)
{
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    const char* first = text.data() + at + marker.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end == first)
        return std::nullopt;
    return value;
}

// User and system processor seconds of a process so far; negative when it cannot be read.
double cpuSeconds(int pid)
{
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return -1;
    char text[1024];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    // The fields after the command name, which may hold spaces, start past the last ')'.
    const char* rest = std::strrchr(text, ')');
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    if (!rest || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Connection {
    int fd = -1;
    std::string request;
    std::size_t written = 0;
    bool waiting = false;
    bool wantsWrite = false;
    Clock::time_point sentAt;
    ResponseReader reader;
    // The instance this connection speaks for; unset until its page has arrived.
    std::optional<std::int64_t> handle;
    int shuntflag = 0;
    // The click count the instance last reported, once one has been seen.
    std::optional<std::int64_t> clicks;
    bool openingPage = false;
    long answers = 0;
};

class LoadRun {
public:
    explicit LoadRun(Options options)
        : m_options(std::move(options))
    {
        m_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0)
            throw std::runtime_error("epoll_create1 failed");
        m_connections.resize(static_cast<std::size_t>(m_options.connections));
        m_latencies.reserve(1 << 20);
    }

    ~LoadRun()
    {
        for (Connection& c : m_connections)
            if (c.fd >= 0)
                ::close(c.fd);
        ::close(m_epoll);
    }

    int run();

private:
    void loadHandles();
    void saveHandles() const;
    bool instanceMode() const { return m_options.mode == Mode::Event || m_options.mode == Mode::Heart; }
    std::string hostHeader() const { return m_options.host + ":" + std::to_string(m_options.port); }
    std::string getRequest(const std::string& path) const;
    std::string postRequest(const Connection& c, const std::string& body) const;
    std::string workRequest(const Connection& c) const;

    void open(Connection& c);
    void reopen(Connection& c);
    void send(Connection& c, std::string request, bool keepBody);
    void sendNext(Connection& c);
    void flush(Connection& c);
    void readFrom(Connection& c);
    void finished(Connection& c);
    void check(Connection& c);
    void watch(Connection& c, bool write);
    template <class Done>
    void loop(Clock::time_point until, Done done);
    void rampUp(Clock::time_point deadline);
    bool allOpened() const;
    bool allCreated() const;
    void report(double seconds) const;
    // Processor microseconds of the watched process per answer between two readings.
    double cpuMicros(double before, double after, long answers) const;

    Options m_options;
    int m_epoll = -1;
    std::vector<Connection> m_connections;
    bool m_running = true;
    bool m_measuring = false;
    Clock::time_point m_measureFrom;
    Clock::time_point m_measureUntil;
    std::vector<std::uint32_t> m_latencies;
    long m_completed = 0;
    long m_errors = 0;
    long m_wrong = 0;
    long m_issued = 0;
    long m_created = 0;
    double m_cpuMicros = 0;
    std::uint64_t m_bytes = 0;
    // The bodies of the answers measured.
    std::uint64_t m_answerBytes = 0;
    std::unordered_set<std::int64_t> m_handles;
};

std::string LoadRun::getRequest(const std::string& path) const
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader()
           + "\r\nAccept: text/html,application/xhtml+xml,*/*\r\nUser-Agent: kivra-load\r\n\r\n";
}

// The headers the page's axios posts carry.
std::string LoadRun::postRequest(const Connection& c, const std::string& body) const
{
    return "POST /kivra/post HTTP/1.1\r\nHost: " + hostHeader()
           + "\r\nAccept: application/json, text/plain, */*\r\nContent-Type: application/x-www-form-urlencoded"
             "\r\nshuntflag: "
           + std::to_string(c.shuntflag) + "\r\nUser-Agent: kivra-load\r\nContent-Length: "
           + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string LoadRun::workRequest(const Connection& c) const
{
    switch (m_options.mode) {
    case Mode::Get:
        return getRequest(m_options.path);
    case Mode::Create:
        return getRequest(m_options.pagePath);
    case Mode::Heart:
        // The heartbeat goes out as the page writes it, unescaped.
        return postRequest(c, "{\"m\":\"heart\",\"i\":" + std::to_string(*c.handle) + "}");
    case Mode::Event:
        break;
    }
    // A button click as the page's kyevent method posts it.
    return postRequest(c, kivra::tests::pageEscaped("{\"m\":\"event\",\"i\":" + std::to_string(*c.handle) + ",\"c\":\""
                                        + m_options.component + "\",\"v\":\"0\",\"e\":\"onclick\"}"));
}

void LoadRun::watch(Connection& c, bool write)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (write ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
    event.data.ptr = &c;
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &event) != 0)
        throw std::runtime_error("epoll_ctl failed");
    c.wantsWrite = write;
}

void LoadRun::open(Connection& c)
{
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c.fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1)
        throw std::runtime_error("the host must be an IPv4 address");
    // Loopback connects at once; the socket turns non-blocking after.
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to " + hostHeader() + ": " + std::strerror(errno));
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int flags = fcntl(c.fd, F_GETFL);
    fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.ptr = &c;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &event) != 0)
        throw std::runtime_error("epoll_ctl failed");
    c.wantsWrite = false;
}

// A connection the server ended: a fresh one keeps speaking for the same instance.
void LoadRun::reopen(Connection& c)
{
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.fd = -1;
    c.waiting = false;
    if (m_running)
        open(c);
}

void LoadRun::send(Connection& c, std::string request, bool keepBody)
{
    c.request = std::move(request);
    c.written = 0;
    c.waiting = true;
    c.reader.start(keepBody);
    c.sentAt = Clock::now();
    flush(c);
}

void LoadRun::sendNext(Connection& c)
{
    if (!m_running)
        return;
    if (instanceMode() && !c.handle) {
        c.openingPage = true;
        send(c, getRequest(m_options.pagePath), true);
        return;
    }
    c.openingPage = false;
    if (m_options.mode == Mode::Create) {
        if (m_issued >= m_options.count)
            return;
        ++m_issued;
    }
    // Answers to posts are small and kept alike for every server, checked or not.
    const bool keepBody = m_options.mode != Mode::Get || m_options.verify;
    send(c, workRequest(c), keepBody);
}

void LoadRun::flush(Connection& c)
{
    while (c.written < c.request.size()) {
        const ssize_t n = ::send(c.fd, c.request.data() + c.written, c.request.size() - c.written, MSG_NOSIGNAL);
        if (n > 0) {
            c.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!c.wantsWrite)
                watch(c, true);
            return;
        }
        // The peer went away: the read side sees it and reopens.
        return;
    }
    if (c.wantsWrite)
        watch(c, false);
}

// Verifies an answer when asked: each click must have counted once on this instance.
void LoadRun::check(Connection& c)
{
    const ResponseReader& r = c.reader;
    bool right = r.status() == 200;
    if (right && m_options.mode == Mode::Event) {
        const auto reported = numberAfter(r.body(), "Clicked ");
        right = reported && (!c.clicks || *reported == *c.clicks + 1);
        if (reported)
            c.clicks = reported;
    } else if (right && m_options.mode == Mode::Heart) {
        right = r.body() == R"({"m":"ok"})";
    }
    if (!right)
        ++m_wrong;
}

void LoadRun::finished(Connection& c)
{
    const auto now = Clock::now();
    c.waiting = false;
    ++c.answers;
    m_bytes += c.reader.bodyBytes();
    if (c.openingPage || m_options.mode == Mode::Create) {
        const auto handle = numberAfter(c.reader.body(), "clientid:");
        if (c.reader.status() != 200 || !handle || (m_options.verify && !m_handles.insert(*handle).second)) {
            // A page without a fresh instance of its own: the run cannot go on honestly.
            ++m_wrong;
            if (c.openingPage) {
                std::fprintf(stderr, "kivra-load: %s gave no instance handle (status %d)\n",
                             m_options.pagePath.c_str(), c.reader.status());
                std::exit(1);
            }
        }
        if (c.openingPage) {
            c.handle = handle;
            c.shuntflag = static_cast<int>(numberAfter(c.reader.body(), "shuntflag:").value_or(0));
        } else {
            ++m_created;
        }
        return;
    }
    if (m_options.verify)
        check(c);
    if (m_measuring && now >= m_measureFrom && now < m_measureUntil) {
        ++m_completed;
        m_answerBytes += c.reader.bodyBytes();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - c.sentAt).count();
        m_latencies.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(micros, UINT32_MAX)));
    }
}

void LoadRun::readFrom(Connection& c)
{
    char buffer[256 * 1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // Closed or failed with an answer still owed: count it and go on with a new connection.
            if (c.waiting)
                ++m_errors;
            const bool wasOpening = c.openingPage;
            const bool owed = c.waiting;
            reopen(c);
            if (m_running && (owed || wasOpening))
                sendNext(c);
            return;
        }
        std::string_view data(buffer, static_cast<std::size_t>(n));
        while (!data.empty()) {
            if (!c.waiting) {
                ++m_errors;
                reopen(c);
                sendNext(c);
                return;
            }
            const auto result = c.reader.feed(data);
            if (result == ResponseReader::Result::NeedMore)
                break;
            if (result == ResponseReader::Result::Malformed) {
                ++m_errors;
                reopen(c);
                sendNext(c);
                return;
            }
            const bool closes = c.reader.closes();
            finished(c);
            if (closes) {
                reopen(c);
                sendNext(c);
                return;
            }
            sendNext(c);
        }
    }
}

bool LoadRun::allOpened() const
{
    return std::all_of(m_connections.begin(), m_connections.end(), [](const Connection& c) { return c.handle.has_value(); });
}

bool LoadRun::allCreated() const
{
    return m_created + m_wrong >= m_options.count;
}

template <class Done>
void LoadRun::loop(Clock::time_point until, Done done)
{
    epoll_event events[256];
    while (!done()) {
        const auto now = Clock::now();
        if (now >= until)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        const int n = epoll_wait(m_epoll, events, 256, static_cast<int>(std::min<std::int64_t>(left + 1, 50)));
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("epoll_wait failed");
        for (int i = 0; i < n; ++i) {
            auto& c = *static_cast<Connection*>(events[i].data.ptr);
            if (events[i].events & EPOLLOUT)
                flush(c);
            if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))
                readFrom(c);
        }
    }
}

// Connections open one at a time, each after the one before has had its first answer, as a
// crowd of pages arrives; a burst of connects at once would measure the listener's accept
// queue instead (the kernel drops connects past it and the client retries a second later).
void LoadRun::rampUp(Clock::time_point deadline)
{
    for (Connection& c : m_connections) {
        open(c);
        sendNext(c);
        loop(deadline, [&c] { return c.answers > 0 || !c.waiting; });
    }
}

void LoadRun::report(double seconds) const
{
    std::vector<std::uint32_t> sorted = m_latencies;
    auto percentile = [&](double p) -> double {
        if (sorted.empty())
            return 0;
        const auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
        return sorted[at] / 1000.0;
    };
    if (m_options.mode == Mode::Create) {
        std::printf("pages=%ld seconds=%.3f pages_per_s=%.1f cpu_us=%.1f errors=%ld wrong=%ld bytes=%llu\n", m_created,
                    seconds, seconds > 0 ? static_cast<double>(m_created) / seconds : 0.0, m_cpuMicros, m_errors,
                    m_wrong, static_cast<unsigned long long>(m_bytes));
        return;
    }
    const double p50 = percentile(0.50);
    const double p99 = percentile(0.99);
    std::printf("requests=%ld seconds=%.3f rps=%.1f p50_ms=%.3f p99_ms=%.3f cpu_us=%.1f errors=%ld wrong=%ld instances=%zu"
                " answer_bytes=%.1f\n",
                m_completed, seconds, static_cast<double>(m_completed) / seconds, p50, p99, m_cpuMicros, m_errors, m_wrong,
                instanceMode() ? m_connections.size() : std::size_t{0},
                m_completed > 0 ? static_cast<double>(m_answerBytes) / static_cast<double>(m_completed) : 0.0);
}

void LoadRun::loadHandles()
{
    if (m_options.handlesFile.empty())
        return;
    std::FILE* file = std::fopen(m_options.handlesFile.c_str(), "r");
    if (!file)
        return;
    long long handle = 0;
    int shuntflag = 0;
    for (Connection& c : m_connections) {
        if (std::fscanf(file, "%lld %d", &handle, &shuntflag) != 2)
            break;
        c.handle = handle;
        c.shuntflag = shuntflag;
    }
    std::fclose(file);
}

void LoadRun::saveHandles() const
{
    if (m_options.handlesFile.empty())
        return;
    std::FILE* file = std::fopen(m_options.handlesFile.c_str(), "w");
    if (!file)
        throw std::runtime_error("cannot write " + m_options.handlesFile);
    for (const Connection& c : m_connections)
        std::fprintf(file, "%lld %d\n", static_cast<long long>(*c.handle), c.shuntflag);
    std::fclose(file);
}

double LoadRun::cpuMicros(double before, double after, long answers) const
{
    if (before < 0 || after < 0 || answers <= 0)
        return 0;
    return (after - before) * 1e6 / static_cast<double>(answers);
}

int LoadRun::run()
{
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.timeout));

    const int pid = m_options.pid;
    if (m_options.mode == Mode::Create) {
        const double cpuBefore = pid ? cpuSeconds(pid) : -1;
        rampUp(deadline);
        loop(deadline, [this] { return allCreated(); });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        m_cpuMicros = cpuMicros(cpuBefore, pid ? cpuSeconds(pid) : -1, m_created);
        m_running = false;
        report(seconds);
        return allCreated() && m_wrong == 0 ? 0 : 1;
    }

    // Every connection opens its own instance before any figure is taken.
    if (instanceMode())
        loadHandles();
    rampUp(deadline);
    if (instanceMode()) {
        if (!allOpened()) {
            std::fprintf(stderr, "kivra-load: the instances did not open in time\n");
            return 1;
        }
        saveHandles();
    }
    const auto from = Clock::now();
    m_measureFrom = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.warmup));
    m_measureUntil = m_measureFrom + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.duration));
    m_measuring = true;
    loop(m_measureFrom, [] { return false; });
    const double cpuBefore = pid ? cpuSeconds(pid) : -1;
    loop(m_measureUntil, [] { return false; });
    m_cpuMicros = cpuMicros(cpuBefore, pid ? cpuSeconds(pid) : -1, m_completed);
    m_running = false;
    report(std::chrono::duration<double>(m_measureUntil - m_measureFrom).count());
    return m_completed > 0 ? 0 : 1;
}

}  // namespace

}  // namespace kivra::bench

int main(int argc, char** argv)
{
    try {
        kivra::bench::LoadRun run(kivra::bench::parseOptions(argc, argv));
        return run.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kivra-load: %s\n", error.what());
        return 1;
    }
}
