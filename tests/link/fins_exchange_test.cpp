// FinsRead over loopback UDP against plcsim.

#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/qt_udp_link.h"
#include "support/plcsim_handle.h"

#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <thread>

namespace {

class FinsAgainstPlcSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlcSimHandle::Options options;
        options.hostLink = false;
        options.finsAddress = uniqueLoopbackAddress();
        options.extraArgs = {"--stopped"};
        sim = std::make_unique<PlcSimHandle>(options);
        panel.NetAddress = sim->FinsHost();
        panel.UdpClient = CreateQtUdpLink();
        panel.UdpClient->ConnectTo(sim->FinsHost(), sim->FinsPort(), 1000);
    }

    void Fault(const QString& fault) { sim->Command("fault fins " + fault); }

    std::unique_ptr<PlcSimHandle> sim;
    TEasyConnection panel{nullptr};
};

TEST_F(FinsAgainstPlcSim, ReadsWordsAsDecimalText)
{
    QString value;
    ASSERT_TRUE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(value, QString::number(sim->Get("dm 1004")));
    sim->Command("hold cio 0 0x012C");
    sim->Command("hold cio 1 0x00FF");
    ASSERT_TRUE(panel.FinsRead(false, "000", value));
    EXPECT_EQ(value, "300");
    ASSERT_TRUE(panel.FinsRead(false, "001", value));
    EXPECT_EQ(value, "255");
    sim->Command("dm 0 65535");
    ASSERT_TRUE(panel.FinsRead(true, "not a number", value));   // reads word 0
    EXPECT_EQ(value, "65535");
    EXPECT_EQ(panel.FailCount, 0);
}

TEST_F(FinsAgainstPlcSim, NoReplyGivesZeroAndCounts)
{
    Fault("noreply 1");
    QString value = "kept";
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(panel.FailCount, 1);
}

TEST_F(FinsAgainstPlcSim, ShortReplyIsZeroAndSuccess)
{
    sim->Command("hold cio 0 0x012C");
    Fault("short 1");
    QString value;
    EXPECT_TRUE(panel.FinsRead(false, "0", value));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(panel.FailCount, 0);
}

TEST_F(FinsAgainstPlcSim, ErrorReplyIsAFailedRead)
{
    Fault("errorcode 1 1103");
    QString value;
    EXPECT_FALSE(panel.FinsRead(false, "1", value));
    EXPECT_EQ(panel.FailCount, 1);
    sim->Command("hold cio 1 0x0004");
    EXPECT_TRUE(panel.FinsRead(false, "1", value));
    EXPECT_EQ(value, "4");
}

TEST_F(FinsAgainstPlcSim, ReplyFromAnotherPortIsIgnored)
{
    Fault("othersender 1");
    QString value;
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(value, "0");
    EXPECT_EQ(panel.FailCount, 1);
}

TEST_F(FinsAgainstPlcSim, LateReplyIsNotTakenByTheNextRead)
{
    sim->Command("hold cio 0 0x0111");
    sim->Command("hold cio 1 0x0022");
    Fault("late 1 1300");
    QString value;
    EXPECT_FALSE(panel.FinsRead(false, "0", value));
    QThread::msleep(1000);   // the reply to CIO 0 is now waiting
    ASSERT_TRUE(panel.FinsRead(false, "1", value));
    EXPECT_EQ(value, "34");
    EXPECT_EQ(panel.FailCount, 1);
}

// The test plays the PLC: it checks the request as it comes off the wire and answers it.
TEST(FinsOnTheWire, ExactRequestAndReplyWord)
{
    QUdpSocket plc;
    ASSERT_TRUE(plc.bind(QHostAddress(uniqueLoopbackAddress()), 0));
    TEasyConnection panel(nullptr);
    panel.UdpClient = CreateQtUdpLink();
    panel.UdpClient->ConnectTo(plc.localAddress().toString(), plc.localPort(), 1000);

    const struct {
        bool dmArea;
        const char* address;
        const char* request;
        const char* replyTail;   // end code and data
        const char* value;
    } cases[] = {
        {true, "1004", "80000200000000010019010182 03EC 000001", "0000012C", "300"},
        {false, "001", "800002000000000100190101B0 0001 000001", "000000FF", "255"},
        {false, "000", "800002000000000100190101B0 0000 000001", "0000", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        QByteArray request;
        std::thread device([&] {
            QByteArray datagram(64, '\0');
            QHostAddress from;
            quint16 fromPort = 0;
            if (!plc.waitForReadyRead(2000))
                return;
            datagram.truncate(plc.readDatagram(datagram.data(), datagram.size(), &from, &fromPort));
            request = datagram;
            plc.writeDatagram(QByteArray::fromHex("C00002000100000000190101") + QByteArray::fromHex(c.replyTail), from,
                              fromPort);
            plc.waitForBytesWritten(1000);
        });
        QString value;
        const bool ok = panel.FinsRead(c.dmArea, c.address, value);
        device.join();
        EXPECT_EQ(request, QByteArray::fromHex(QByteArray(c.request).replace(' ', "")));
        EXPECT_TRUE(ok);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(panel.FailCount, 0);
}

TEST(FinsWithoutPeer, SocketErrorsLeaveTheValueAndCount)
{
    TEasyConnection panel(nullptr);
    QString value = "kept";
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));   // no client at all
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(panel.FailCount, 1);

    panel.UdpClient = CreateQtUdpLink();
    EXPECT_THROW(panel.UdpClient->ConnectTo("no-such-plc.invalid", 9600, 300), EPortError);
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(panel.FailCount, 2);
}

TEST(FinsWithoutPeer, NobodyListeningIsAFailedRead)
{
    quint16 closedPort = 0;
    const QString address = uniqueLoopbackAddress();
    {
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress(address), 0));
        closedPort = probe.localPort();
    }
    TEasyConnection panel(nullptr);
    panel.UdpClient = CreateQtUdpLink();
    panel.UdpClient->ConnectTo(address, closedPort, 300);
    QString value = "kept";
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(panel.FailCount, 1);
    EXPECT_EQ(value, "0");   // the refusal reaches the client as silence: a time-out
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(panel.FailCount, 2);
}

} // namespace
