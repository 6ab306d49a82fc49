// The Qt UDP client on loopback, the test playing the PLC and a stranger.

#include "link/errors.h"
#include "link/qt_udp_link.h"
#include "support/plcsim_handle.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace plc;

namespace {

// The fixture's socket plays the PLC on a loopback address of its own, and the link is connected
// to it before each test.
class QtUdpLinkOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, which localPort then gives to the link.
        ASSERT_TRUE(plc.bind(QHostAddress(uniqueLoopbackAddress()), 0));
        link->ConnectTo(plc.localAddress().toString(), plc.localPort(), 300);
        ASSERT_TRUE(link->IsConnected());
    }

    // Takes the link's request and returns the sender's address and port.
    std::pair<QHostAddress, quint16> TakeRequest(const QByteArray& expected)
    {
        EXPECT_TRUE(plc.waitForReadyRead(1000));
        // Requests in these tests are short, so a 64-byte buffer truncated to the size actually
        // read is enough.
        QByteArray datagram(64, '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        datagram.truncate(plc.readDatagram(datagram.data(), datagram.size(), &from, &fromPort));
        EXPECT_EQ(datagram, expected);
        // The sender's address and port are those of the link's own socket, where the replies must
        // go.
        return {from, fromPort};
    }

    QUdpSocket plc;
    std::unique_ptr<UdpLink> link = CreateQtUdpLink();
};

TEST_F(QtUdpLinkOnLoopback, ExchangesDatagramsWithThePeer)
{
    link->Send("request");
    const auto [client, clientPort] = TakeRequest("request");
    plc.writeDatagram("reply", client, clientPort);
    EXPECT_EQ(link->Receive(255), QByteArray("reply"));
    // With nothing more sent, Receive waits out its time-out and returns an empty array.
    EXPECT_EQ(link->Receive(255), QByteArray());  // time-out: empty
}

TEST_F(QtUdpLinkOnLoopback, TakesNothingFromOtherSenders)
{
    link->Send("request");
    const auto [client, clientPort] = TakeRequest("request");
    // The stranger has its own loopback address, so its datagram reaches the link's port from a
    // sender other than the connected peer.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress(uniqueLoopbackAddress()), 0));
    stranger.writeDatagram("forged", client, clientPort);
    // The forged datagram has left before Receive starts, so the empty result shows it was refused
    // rather than not yet arrived.
    stranger.waitForBytesWritten(1000);
    EXPECT_EQ(link->Receive(255), QByteArray());
    plc.writeDatagram("reply", client, clientPort);
    stranger.writeDatagram("forged", client, clientPort);
    EXPECT_EQ(link->Receive(255), QByteArray("reply"));
    EXPECT_EQ(link->Receive(255), QByteArray());
}

TEST_F(QtUdpLinkOnLoopback, DiscardPendingDropsEarlierDatagrams)
{
    link->Send("first");
    const auto [client, clientPort] = TakeRequest("first");
    plc.writeDatagram("late 1", client, clientPort);
    plc.writeDatagram("late 2", client, clientPort);
    plc.waitForBytesWritten(1000);
    ::usleep(100000);
    link->DiscardPending();
    link->Send("second");
    TakeRequest("second");
    plc.writeDatagram("reply 2", client, clientPort);
    EXPECT_EQ(link->Receive(255), QByteArray("reply 2"));
}

TEST_F(QtUdpLinkOnLoopback, ReceiveKeepsAtMostMaxBytes)
{
    link->Send("request");
    const auto [client, clientPort] = TakeRequest("request");
    // A 300-byte datagram against a 255-byte limit keeps its first 255 bytes.
    plc.writeDatagram(QByteArray(300, 'x'), client, clientPort);
    EXPECT_EQ(link->Receive(255), QByteArray(255, 'x'));
}

TEST_F(QtUdpLinkOnLoopback, DisconnectedClientRaisesPortErrors)
{
    link->Disconnect();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_THROW(link->Send("x"), EPortError);
    EXPECT_THROW(link->Receive(255), EPortError);
}

TEST(QtUdpLink, UnresolvableHostIsAPortError)
{
    auto link = CreateQtUdpLink();
    try {
        // Names under .invalid are reserved and never resolve, so the failure is certain and the
        // error must name the host.
        link->ConnectTo("no-such-plc.invalid", 9600, 300);
        FAIL() << "connected to a host that does not exist";
    } catch (const EPortError& e) {
        EXPECT_TRUE(ErrorText(e).contains("no-such-plc.invalid")) << e.what();
    }
    EXPECT_FALSE(link->IsConnected());
}

TEST(QtUdpLink, ResolvesHostNames)
{
    QUdpSocket plc;
    // Bound to the IPv4 loopback address, so "localhost" has to resolve to that address for the
    // datagram to arrive.
    ASSERT_TRUE(plc.bind(QHostAddress::LocalHost, 0));
    auto link = CreateQtUdpLink();
    link->ConnectTo("localhost", plc.localPort(), 300);
    link->Send("hello");
    ASSERT_TRUE(plc.waitForReadyRead(1000));
    EXPECT_EQ(plc.receiveDatagram().data(), QByteArray("hello"));
}

}  // namespace
