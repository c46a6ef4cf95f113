#include "host/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/HttpConnection.h"
#include "host/Metrics.h"
#include "host/RestartInPlace.h"
#include "pagegen/Log.h"

namespace kivra::host {

namespace {

// Out of descriptors, accepting rests this long before it tries again (or until a
// connection closes and frees one).
constexpr int kAcceptPauseMs = 250;
constexpr int kAcceptBatch = 64;
// Events taken from the set per round; more wait for the next round of the Qt loop.
constexpr int kEventBatch = 128;
constexpr int kSweepMs = 1000;

std::int64_t monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

std::string peerText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

}  // namespace

THttpServer::THttpServer(QObject* owner, const processing::Limits& limits)
    : QObject(owner)
    , m_limits(limits)
    , m_readBuffer(std::make_unique<char[]>(kReadBufferSize))
    , m_pendingBodies(limits)
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPauseMs);
    connect(&m_resume, &QTimer::timeout, this, [this] { watchListener(true); });
    m_sweep.setInterval(kSweepMs);
    connect(&m_sweep, &QTimer::timeout, this, &THttpServer::sweep);
}

THttpServer::~THttpServer()
{
    m_notifier.reset();
    closeListener();
    // Open connections end with the listener; an upload cut off removes its partial file.
    m_readAgain.clear();
    while (!m_connections.empty())
        m_connections.back()->abort();
    freeFinished();
    m_epoll = {};
}

quint16 THttpServer::serverPort() const
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!m_listener || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void THttpServer::Start()
{
    if (m_listener)
        return;
    bool numeric = false;
    const uint port = Port.toUInt(&numeric);
    if (!numeric || port > 65535)
        throw std::runtime_error("invalid port " + Port.toStdString());
    QHostAddress parsed;
    // The listener speaks IPv4 only.
    if (!parsed.setAddress(Addr) || parsed.protocol() != QAbstractSocket::IPv4Protocol)
        throw std::runtime_error("invalid listening address " + Addr.toStdString());
    if (!m_epoll) {
        m_epoll = processing::FileDescriptor(::epoll_create1(EPOLL_CLOEXEC));
        if (!m_epoll)
            throw std::runtime_error(std::string("epoll: ") + std::strerror(errno));
        m_notifier = std::make_unique<QSocketNotifier>(m_epoll.get(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &THttpServer::onEvents);
    }
    // A server started again in its own process goes on with the socket its predecessor listened
    // on, whose queue held the connections that came in between.
    if (processing::FileDescriptor inherited(takeInheritedListener(static_cast<std::uint16_t>(port), parsed.toIPv4Address()));
        inherited)
        return adoptListener(std::move(inherited));
    processing::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int fd = listener.get();
    if (!listener)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Every answer leaves in whole writes (a header with its body, or a header marked as having
    // more and then its file), so nothing is gained by holding back a last short segment until
    // the peer acknowledges the ones before it. Accepted connections inherit the option.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(parsed.toIPv4Address());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd, ListenBacklog) != 0) {
        const int error = errno;
        throw std::runtime_error(error == EADDRINUSE ? "The bound address is already in use"
                                                     : std::string("listen: ") + std::strerror(error));
    }
    adoptListener(std::move(listener));
}

void THttpServer::adoptListener(processing::FileDescriptor listener)
{
    m_listener = std::move(listener);
    keepListener(m_listener.get());
    // A client that resets its connection while a file is sent to it must not end the
    // server: the write reports the error instead.
    ::signal(SIGPIPE, SIG_IGN);
    // The listener is level-triggered: a batch of accepts may leave connections waiting.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, m_listener.get(), &event);
    m_files = std::make_unique<StaticFileCache>(DocDir.toStdString(), DefaultDoc.toStdString(),
                                                UploadDir.toStdString());
    updateNow();
    m_sweep.start();
}

void THttpServer::Stop()
{
    m_resume.stop();
    closeListener();
}

void THttpServer::closeListener()
{
    if (!m_listener)
        return;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_listener.get(), nullptr);
    keepListener(-1);
    m_listener = {};
}

void THttpServer::updateNow()
{
    m_now = monotonicMs();
}

// The answers of a round leave together once every request of the round has been served.
// Sent one by one, each would wake the client between two requests of the same round, and
// on a busy server that wake-up costs as much as building a small answer; a quiet server's
// rounds hold one request, whose answer leaves at once as before.
template <class Serve>
void THttpServer::round(Serve serve)
{
    // A round inside a handler (an app's dialog runs the loop) sends what it collected,
    // and the round around it goes on collecting.
    const bool outer = std::exchange(m_collecting, true);
    serve();
    m_collecting = false;
    sendCollected();
    m_collecting = outer;
    freeFinished();
}

void THttpServer::sendAtRoundEnd(TKYHttpConnection& connection)
{
    m_collected.push_back(&connection);
}

void THttpServer::sendCollected()
{
    // A connection that has sent may serve the next request it already holds, and send again.
    while (!m_collected.empty()) {
        std::vector<TKYHttpConnection*> collected;
        collected.swap(m_collected);
        for (TKYHttpConnection* connection : collected)
            connection->sendCollected();
    }
}

void THttpServer::onEvents()
{
    updateNow();
    round([this] {
        epoll_event events[kEventBatch];
        const int count = ::epoll_wait(m_epoll.get(), events, kEventBatch, 0);
        for (int i = 0; i < count; ++i) {
            auto* connection = static_cast<TKYHttpConnection*>(events[i].data.ptr);
            if (!connection)
                acceptConnections();
            else
                connection->onEvents(events[i].events);
        }
    });
}

void THttpServer::acceptConnections()
{
    // A bounded batch, so that a burst of connects does not hold up requests in progress.
    for (int i = 0; i < kAcceptBatch && m_listener; ++i) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting();
            return;
        }
        m_starved = false;
        const bool refused = m_open >= m_limits.maxConnections;
        if (!refused)
            ++m_open;
        auto connection = std::make_unique<TKYHttpConnection>(*this, fd, peerText(address), !refused);
        TKYHttpConnection& added = *connection;
        added.m_slot = m_connections.size();
        m_connections.push_back(std::move(connection));
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.ptr = &added;
        if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
            added.abort();
            continue;
        }
        if (refused) {
            if (!m_full)
                kivra::pagegen::logNotice("max_connections (" + std::to_string(m_limits.maxConnections)
                                          + ") reached: new connections get 503");
            m_full = true;
            ++m_refused;
            added.refuse();
        } else {
            added.start();
        }
    }
}

void THttpServer::pauseAccepting()
{
    if (!std::exchange(m_starved, true))
        kivra::pagegen::logNotice("out of descriptors with " + std::to_string(m_open)
                                  + " connections open: accepting pauses");
    watchListener(false);
    m_resume.start();
}

void THttpServer::watchListener(bool accepting)
{
    if (!m_listener)
        return;
    epoll_event event{};
    event.events = accepting ? std::uint32_t{EPOLLIN} : 0;
    event.data.ptr = nullptr;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_MOD, m_listener.get(), &event);
}

void THttpServer::finished(TKYHttpConnection& connection)
{
    if (connection.m_counted) {
        --m_open;
        if (m_full && m_open < m_limits.maxConnections) {
            m_full = false;
            kivra::pagegen::logNotice("connections below max_connections again; " + std::to_string(m_refused)
                                      + " refused");
            m_refused = 0;
        }
    }
    // A descriptor has just been freed.
    if (m_resume.isActive()) {
        m_resume.stop();
        watchListener(true);
    }
    std::erase(m_readAgain, &connection);
    std::erase(m_collected, &connection);
    const std::size_t slot = connection.m_slot;
    std::swap(m_connections[slot], m_connections.back());
    m_connections[slot]->m_slot = slot;
    m_finished.push_back(std::move(m_connections.back()));
    m_connections.pop_back();
}

void THttpServer::freeFinished()
{
    // One still in a handler further up the stack (an app's dialog runs the loop) stays
    // until that handler has returned.
    std::erase_if(m_finished, [](const std::unique_ptr<TKYHttpConnection>& connection) { return !connection->serving(); });
}

void THttpServer::readAgain(TKYHttpConnection& connection)
{
    if (std::find(m_readAgain.begin(), m_readAgain.end(), &connection) == m_readAgain.end())
        m_readAgain.push_back(&connection);
    if (!std::exchange(m_readAgainQueued, true))
        QMetaObject::invokeMethod(this, &THttpServer::serveAgain, Qt::QueuedConnection);
}

void THttpServer::serveAgain()
{
    m_readAgainQueued = false;
    updateNow();
    round([this] {
        std::vector<TKYHttpConnection*> waiting;
        waiting.swap(m_readAgain);
        for (TKYHttpConnection* connection : waiting)
            connection->onEvents(EPOLLIN);
    });
}

void THttpServer::sweep()
{
    updateNow();
    // Backwards: a connection that ends leaves its place to the last one.
    for (std::size_t i = m_connections.size(); i-- > 0;) {
        if (i < m_connections.size())
            m_connections[i]->checkDeadline();
    }
    freeFinished();
    // Refusals held back in the second that ended are told now, not at the next refusal.
    kivra::pagegen::flushRefusalCounts();
    if (!m_listener && m_connections.empty())
        m_sweep.stop();
}

}  // namespace kivra::host
