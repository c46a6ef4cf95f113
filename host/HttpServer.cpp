#include "host/HttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <stdexcept>
#include <string>
#include <utility>

#include "host/HttpConnection.h"
#include "pagegen/Log.h"

namespace kivra::host {

namespace {

// Out of descriptors, accepting rests this long before it tries again (or until a
// connection closes and frees one).
constexpr int kAcceptPauseMs = 250;
constexpr int kAcceptBatch = 64;

}  // namespace

THttpServer::THttpServer(QObject* owner)
    : QObject(owner)
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPauseMs);
    connect(&m_resume, &QTimer::timeout, this, [this] {
        if (m_accept)
            m_accept->setEnabled(true);
    });
}

// Open connections are children and end with the listener.
THttpServer::~THttpServer() = default;

void THttpServer::Start()
{
    if (m_server.isListening())
        return;
    bool numeric = false;
    const uint port = Port.toUInt(&numeric);
    if (!numeric || port > 65535)
        throw std::runtime_error("invalid port " + Port.toStdString());
    QHostAddress address;
    // The listener speaks IPv4 only.
    if (!address.setAddress(Addr) || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw std::runtime_error("invalid listening address " + Addr.toStdString());
    m_server.setListenBacklogSize(ListenBacklog);
    if (!m_server.listen(address, static_cast<quint16>(port)))
        throw std::runtime_error(m_server.errorString().toStdString());
    // Accepting is done here: Qt's own loop retries an accept that failed for want of
    // descriptors at once, and so spins a core for as long as the table stays full.
    m_server.pauseAccepting();
    m_accept = std::make_unique<QSocketNotifier>(m_server.socketDescriptor(), QSocketNotifier::Read);
    connect(m_accept.get(), &QSocketNotifier::activated, this, &THttpServer::acceptConnections);
}

void THttpServer::Stop()
{
    m_resume.stop();
    m_accept.reset();
    m_server.close();
}

void THttpServer::acceptConnections()
{
    // A bounded batch, so that a burst of connects does not hold up requests in progress.
    for (int i = 0; i < kAcceptBatch && m_accept; ++i) {
        const int fd = ::accept4(static_cast<int>(m_server.socketDescriptor()), nullptr, nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                pauseAccepting();
            return;
        }
        m_starved = false;
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        if (m_open >= MaxConnections)
            refuse(socket);
        else
            new TKYHttpConnection(*this, socket);
    }
}

void THttpServer::refuse(QTcpSocket* socket)
{
    if (!m_full)
        kivra::pagegen::logNotice("max_connections (" + std::to_string(MaxConnections)
                                  + ") reached: new connections get 503");
    m_full = true;
    ++m_refused;
    static const QByteArray answer = "HTTP/1.1 503 Service Unavailable\r\nServer: Kivra Server\r\n"
                                     "Content-Type: text/html\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    socket->setParent(this);
    socket->write(answer);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never reads its answer is cut off.
    QTimer::singleShot(KeepAliveTimeSec * 1000, socket, &QTcpSocket::abort);
    socket->disconnectFromHost();
}

void THttpServer::pauseAccepting()
{
    if (!std::exchange(m_starved, true))
        kivra::pagegen::logNotice("out of descriptors with " + std::to_string(m_open)
                                  + " connections open: accepting pauses");
    m_accept->setEnabled(false);
    m_resume.start();
}

void THttpServer::connectionClosed()
{
    --m_open;
    if (m_full && m_open < MaxConnections) {
        m_full = false;
        kivra::pagegen::logNotice("connections below max_connections again; " + std::to_string(m_refused)
                                  + " refused");
        m_refused = 0;
    }
    // A descriptor has just been freed.
    if (m_resume.isActive() && m_accept) {
        m_resume.stop();
        m_accept->setEnabled(true);
    }
}

}  // namespace kivra::host
