// The Qt UDP client on loopback, the test playing the PLC and a stranger. Real time: the connect,
// the datagrams and the errors come through the socket's signals, so the test runs the event
// loop while it waits for them.

#include "link/errors.h"
#include "link/qt_udp_port.h"
#include "support/plcsim_handle.h"
#include "support/wait_until.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <optional>

using namespace plc;

namespace {

// Connects port to host:port and waits for the outcome: the error text, empty when connected.
QString ConnectPort(UdpPort& port, const QString& host, quint16 peerPort)
{
    std::optional<QString> outcome;
    bool inCall = true;
    port.ConnectTo(host, peerPort, [&](const QString& error) {
        EXPECT_FALSE(inCall) << "done was called from inside ConnectTo";
        outcome = error;
    });
    inCall = false;
    EXPECT_TRUE(WaitUntil([&] { return outcome.has_value(); }, 10000));
    return outcome.value_or(QStringLiteral("no outcome"));
}

class QtUdpPortOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plc.bind(QHostAddress(uniqueLoopbackAddress()), 0));
        port->onReadyRead = [this] { ++readyReads; };
        port->onError = [this](const QString& error) { errors.append(error); };
        ASSERT_EQ(ConnectPort(*port, plc.localAddress().toString(), plc.localPort()), QString());
        ASSERT_TRUE(port->IsConnected());
    }

    // Takes the port's request and returns the sender's address and port.
    std::pair<QHostAddress, quint16> TakeRequest(const QByteArray& expected)
    {
        EXPECT_TRUE(WaitUntil([&] { return plc.hasPendingDatagrams(); }, 2000));
        QByteArray datagram(64, '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        datagram.truncate(plc.readDatagram(datagram.data(), datagram.size(), &from, &fromPort));
        EXPECT_EQ(datagram, expected);
        return {from, fromPort};
    }

    // The next datagram taken from the port within a moment; nullopt when none came.
    std::optional<QByteArray> Take(int maxBytes = 255, int waitMs = 300)
    {
        WaitUntil([&] { return readyReads > 0; }, waitMs);
        readyReads = 0;
        return port->TakeDatagram(maxBytes);
    }

    QUdpSocket plc;
    std::unique_ptr<UdpPort> port = CreateQtUdpPort();
    int readyReads = 0;
    QStringList errors;
};

TEST_F(QtUdpPortOnLoopback, ExchangesDatagramsWithThePeer)
{
    port->Send("request");
    const auto [client, clientPort] = TakeRequest("request");
    plc.writeDatagram("reply", client, clientPort);
    EXPECT_EQ(Take(), std::optional<QByteArray>("reply"));
    EXPECT_EQ(Take(), std::nullopt);
}

TEST_F(QtUdpPortOnLoopback, TakesNothingFromOtherSenders)
{
    port->Send("request");
    const auto [client, clientPort] = TakeRequest("request");
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(uniqueLoopbackAddress()), 0));
    stranger.writeDatagram("forged", client, clientPort);
    EXPECT_EQ(Take(), std::nullopt);
    plc.writeDatagram("reply", client, clientPort);
    stranger.writeDatagram("forged", client, clientPort);
    EXPECT_EQ(Take(), std::optional<QByteArray>("reply"));
    EXPECT_EQ(Take(), std::nullopt);
}

TEST_F(QtUdpPortOnLoopback, TakeDatagramKeepsAtMostMaxBytes)
{
    port->Send("request");
    const auto [client, clientPort] = TakeRequest("request");
    plc.writeDatagram(QByteArray(300, 'x'), client, clientPort);
    EXPECT_EQ(Take(255), std::optional<QByteArray>(QByteArray(255, 'x')));
}

TEST_F(QtUdpPortOnLoopback, DisconnectedClientRaisesPortErrors)
{
    port->Disconnect();
    EXPECT_FALSE(port->IsConnected());
    EXPECT_THROW(port->Send("x"), EPortError);
    EXPECT_EQ(port->TakeDatagram(255), std::nullopt);
}

// A PLC that does not listen answers a datagram with an ICMP refusal. The client hears nothing of
// it (the read then times out); the system may refuse the next send once.
TEST(QtUdpPort, NobodyListeningIsSilence)
{
    const QString address = uniqueLoopbackAddress();
    quint16 closedPort = 0;
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress(address), 0));
        closedPort = probe.localPort();
    }
    auto port = CreateQtUdpPort();
    QStringList errors;
    port->onError = [&](const QString& error) { errors.append(error); };
    ASSERT_EQ(ConnectPort(*port, address, closedPort), QString());
    int sent = 0;
    for (int i = 0; i < 4; ++i) {
        try {
            port->Send("request");
            ++sent;
        } catch (const EPortError&) {
        }
        WaitUntil([] { return false; }, 100);
    }
    EXPECT_GE(sent, 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(" / ").toStdString();
    EXPECT_EQ(port->TakeDatagram(255), std::nullopt);
}

TEST(QtUdpPort, UnresolvableHostIsAPortError)
{
    auto port = CreateQtUdpPort();
    const QString error = ConnectPort(*port, "no-such-plc.invalid", 9600);
    EXPECT_TRUE(error.startsWith("no-such-plc.invalid:9600: no se puede resolver el equipo"))
        << error.toStdString();
    EXPECT_FALSE(port->IsConnected());
}

TEST(QtUdpPort, ResolvesHostNamesWithoutWaiting)
{
    QUdpSocket plc;
    ASSERT_TRUE(plc.bind(QHostAddress::LocalHost, 0));
    auto port = CreateQtUdpPort();
    ASSERT_EQ(ConnectPort(*port, "localhost", plc.localPort()), QString());
    port->Send("hello");
    ASSERT_TRUE(WaitUntil([&] { return plc.hasPendingDatagrams(); }, 2000));
    EXPECT_EQ(plc.receiveDatagram().data(), QByteArray("hello"));
}

TEST(QtUdpPort, DisconnectCancelsAConnectUnderWay)
{
    QUdpSocket plc;
    ASSERT_TRUE(plc.bind(QHostAddress::LocalHost, 0));
    auto port = CreateQtUdpPort();
    for (const QString& host : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
        bool told = false;
        port->ConnectTo(host, plc.localPort(), [&](const QString&) { told = true; });
        port->Disconnect();
        WaitUntil([&] { return told; }, 300);
        EXPECT_FALSE(told) << host.toStdString();
        EXPECT_FALSE(port->IsConnected());
    }
    bool told = false;
    port->ConnectTo("localhost", plc.localPort(), [&](const QString&) { told = true; });
    port.reset();  // destroyed while the name is looked up
    WaitUntil([&] { return told; }, 300);
    EXPECT_FALSE(told);
}

}  // namespace
