#include "host/HttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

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

}  // namespace

THttpServer::THttpServer(QObject* owner)
    : QObject(owner)
{
    connect(&m_server, &QTcpServer::newConnection, this, &THttpServer::acceptConnections);
    // Qt stops accepting when accept() fails for want of descriptors; waiting a moment
    // instead of retrying at once keeps the server from spinning on a full table.
    connect(&m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { pauseAccepting(); });
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPauseMs);
    connect(&m_resume, &QTimer::timeout, this, [this] { m_server.resumeAccepting(); });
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
}

void THttpServer::Stop()
{
    m_server.close();
}

void THttpServer::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_starved = false;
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
    m_server.pauseAccepting();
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
    if (m_resume.isActive()) {
        m_resume.stop();
        m_server.resumeAccepting();
    }
}

}  // namespace kivra::host
