#include "host/HttpServer.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <stdexcept>

#include "host/HttpConnection.h"

namespace kivra::host {

THttpServer::THttpServer(QObject* owner)
    : QObject(owner)
{
    connect(&m_server, &QTcpServer::newConnection, this, &THttpServer::acceptConnections);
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
    while (QTcpSocket* socket = m_server.nextPendingConnection())
        new TKYHttpConnection(*this, socket);
}

}  // namespace kivra::host
