#include "data/Udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <QHostAddress>
#include <QUdpSocket>

#include "pagegen/Json.h"
#include "pagegen/Log.h"

namespace kivra::data {

namespace {

constexpr auto kShared = QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

// Owns the two sockets for the life of the process (the hidden holder window of the design).
struct UdpChannel {
    QUdpSocket listener;
    QUdpSocket sender;
    TUDPProcessFunction DataProcess;
    int sendPort = 0;
    // A send failed, and no send has succeeded since.
    bool failing = false;

    UdpChannel() { QObject::connect(&listener, &QUdpSocket::readyRead, &listener, [this] { receive(); }); }

    void receive()
    {
        while (listener.hasPendingDatagrams()) {
            char buffer[kUdpBufferSize];
            QHostAddress from;
            const qint64 size = listener.readDatagram(buffer, sizeof buffer, &from);
            std::string ip;
            std::string text;
            if (size >= 0) {
                // The text ends at the first zero byte, as a C string sent whole would.
                text.assign(buffer, strnlen(buffer, static_cast<std::size_t>(size)));
                bool isIPv4 = false;
                const quint32 address = from.toIPv4Address(&isIPv4);
                if (isIPv4)
                    ip = QHostAddress(address).toString().toStdString();
            }
            try {
                if (DataProcess)
                    DataProcess(ip, text);
            } catch (...) {
                // A failing receiver must not take the channel down.
            }
            if (size < 0)
                break;
        }
    }
};

std::unique_ptr<UdpChannel>& channel()
{
    static std::unique_ptr<UdpChannel> instance;
    return instance;
}

void bindOrThrow(QUdpSocket& socket, const QHostAddress& address, int port)
{
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    if (!socket.bind(address, static_cast<quint16>(port), kShared))
        throw std::runtime_error("UDP bind to port " + std::to_string(port) + ": " +
                                 socket.errorString().toStdString());
}

}  // namespace

void UdpStart(int ASendPort, int AListenPort, TUDPProcessFunction ACallback, const std::string& listenAddress)
{
    auto& udp = channel();
    if (!udp)
        udp = std::make_unique<UdpChannel>();
    udp->DataProcess = std::move(ACallback);
    if (AListenPort > 0)
        bindOrThrow(udp->listener, QHostAddress(QString::fromStdString(listenAddress)), AListenPort);
    if (ASendPort > 0) {
        bindOrThrow(udp->sender, QHostAddress(QHostAddress::AnyIPv4), 0);
        udp->sendPort = ASendPort;
    }
}

int UdpSend(const std::string& AText, const std::string& broadcast)
{
    const auto& udp = channel();
    if (!udp || udp->sendPort <= 0)
        return 0;
    // A failed send loses only this datagram, the next tick sends a fresh one; a failure that
    // lasts (a network gone, a target no route leads to) is told once a minute with its cause.
    const std::string target = broadcast + ":" + std::to_string(udp->sendPort);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(udp->sendPort));
    std::string failure;
    if (inet_pton(AF_INET, broadcast.c_str(), &to.sin_addr) != 1) {
        failure = "the target is no IPv4 address";
    } else if (::sendto(static_cast<int>(udp->sender.socketDescriptor()), AText.data(), AText.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        const int error = errno;
        failure = std::string(std::strerror(error)) + " (errno " + std::to_string(error) + ")";
    }
    if (!failure.empty()) {
        udp->failing = true;
        pagegen::logFailureEachMinute("udp-send", "UDP datagram to " + target + " not sent: " + failure);
    } else if (udp->failing) {
        udp->failing = false;
        const long heldBack = pagegen::takeHeldBackFailures("udp-send");
        pagegen::logFailureEachMinute("udp-sent", "UDP datagrams to " + target + " are sent again"
                                                      + (heldBack > 0 ? "; " + std::to_string(heldBack)
                                                                            + " more had failed since the last line"
                                                                      : std::string()));
    }
    return 0;
}

void UdpStop()
{
    channel().reset();
}

std::string udpStatusText(int port, long long processId)
{
    pagegen::Json status = pagegen::Json::object();
    status.set("port", port);
    status.set("processid", static_cast<std::int64_t>(processId));
    return status.write();
}

}  // namespace kivra::data
