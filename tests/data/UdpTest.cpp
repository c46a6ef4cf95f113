#include "data/Udp.h"

#include <unistd.h>

#include <QByteArray>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

#include "TestSupport.h"

namespace kivra::data::test {
namespace {

// Everything here stays on this machine: the loopback broadcast address.
constexpr const char* kLoopbackBroadcast = "127.255.255.255";

struct Received {
    std::string ip, text;
};

class UdpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = freeUdpPort();
    }
    void TearDown() override { UdpStop(); }

    void startListening(int sendPort, const TUDPProcessFunction& extra = {})
    {
        UdpStart(sendPort, port,
                 [this, extra](const std::string& ip, const std::string& text) {
                     received.push_back({ip, text});
                     if (extra)
                         extra(ip, text);
                 },
                 kLoopbackBroadcast);
    }

    void sendRaw(const QByteArray& bytes)
    {
        QUdpSocket sender;
        sender.writeDatagram(bytes, QHostAddress(kLoopbackBroadcast), static_cast<quint16>(port));
    }

    // Waits (with a generous guard, not a speed limit) until count datagrams arrived.
    bool waitFor(std::size_t count)
    {
        return QTest::qWaitFor([&] { return received.size() >= count; }, 10000);
    }

    int port = 0;
    std::vector<Received> received;
};

TEST_F(UdpTest, ReceivedTextStopsAtZeroByteAndBufferSize)
{
    const struct {
        const char* name;
        QByteArray datagram;
        std::string text;
    } cases[] = {
        {"plain", "hello", "hello"},
        {"zero byte", QByteArray("hello\0world", 11), "hello"},
        {"zero byte first", QByteArray("\0x", 2), ""},
        {"empty", QByteArray(), ""},
        {"longer than the buffer", QByteArray(5000, 'x'), std::string(kUdpBufferSize, 'x')},
        {"exactly the buffer", QByteArray(kUdpBufferSize, 'y'), std::string(kUdpBufferSize, 'y')},
    };
    startListening(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        sendRaw(c.datagram);
        ASSERT_TRUE(waitFor(1));
        EXPECT_EQ(received[0].text, c.text);
        EXPECT_EQ(received[0].ip, "127.0.0.1");
    }
}

TEST_F(UdpTest, StatusMessageIsHeardByEverySocketOnThePort)
{
    QUdpSocket other;  // another server on this machine, bound to the same port
    ASSERT_TRUE(other.bind(QHostAddress(kLoopbackBroadcast), static_cast<quint16>(port),
                           QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    startListening(port);

    const std::string status = udpStatusText(8081, ::getpid());
    EXPECT_EQ(status, "{\"port\":8081,\"processid\":" + std::to_string(::getpid()) + "}");
    EXPECT_EQ(UdpSend(status, kLoopbackBroadcast), 0);

    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(received[0].text, status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.hasPendingDatagrams(); }, 10000));
    QByteArray heard(static_cast<int>(other.pendingDatagramSize()), '\0');
    other.readDatagram(heard.data(), heard.size());
    EXPECT_EQ(heard.toStdString(), status);
}

TEST_F(UdpTest, FailingCallbackAndBadTargetDoNotStopTheChannel)
{
    startListening(port, [](const std::string&, const std::string& text) {
        if (text == "first")
            throw std::runtime_error("receiver failed");
    });
    EXPECT_EQ(UdpSend("lost", "not an address"), 0);
    UdpSend("first", kLoopbackBroadcast);
    UdpSend("second", kLoopbackBroadcast);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(received[0].text, "first");
    EXPECT_EQ(received[1].text, "second");
}

}  // namespace
}  // namespace kivra::data::test
