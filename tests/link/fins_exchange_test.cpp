// FinsRead over loopback UDP against plcsim.

#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/qt_udp_link.h"
#include "support/plcsim_handle.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

#include <thread>

using namespace plc;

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
    ASSERT_TRUE(panel.FinsRead(true, "not a number", value));  // reads word 0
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

TEST_F(FinsAgainstPlcSim, ReplyMissingDataIsAFailedRead)
{
    sim->Command("hold cio 0 0x012C");
    int failures = 0;
    for (const char* fault : {"short 1", "truncate 1 1", "truncate 1 2"}) {
        SCOPED_TRACE(fault);
        Fault(fault);
        QString value;
        EXPECT_FALSE(panel.FinsRead(false, "0", value));
        EXPECT_EQ(panel.FailCount, ++failures);
        ASSERT_TRUE(panel.FinsRead(false, "0", value));
        EXPECT_EQ(value, "300");
    }
}

TEST_F(FinsAgainstPlcSim, FlagBitsInTheEndCodeStillCarryTheWord)
{
    sim->Command("hold cio 1 0x0014");
    for (const char* flags : {"0040", "0080", "8000", "80C0"}) {
        SCOPED_TRACE(flags);
        Fault(QStringLiteral("flags 1 ") + flags);
        QString value;
        EXPECT_TRUE(panel.FinsRead(false, "1", value));
        EXPECT_EQ(value, "20");
    }
    Fault("flags 1 0041");  // a real error under the flag
    QString value;
    EXPECT_FALSE(panel.FinsRead(false, "1", value));
    EXPECT_EQ(panel.FailCount, 1);
}

// A PLC with a low battery sets the non-fatal CPU error flag in every reply: it connects.
TEST_F(FinsAgainstPlcSim, PlcWithACpuAlarmConnects)
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    options.finsAddress = uniqueLoopbackAddress();  // on port 9600, as Connect asks
    PlcSimHandle plc(options);
    plc.Command("fault fins flags always 0040");
    TEasyConnection station(nullptr);
    station.PlcKind = 6;
    station.NetAddress = plc.FinsHost();
    station.Connect();
    EXPECT_TRUE(station.Connected);
    EXPECT_EQ(station.ConnectCode, 0);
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

// The PLC keeps its reply to the read of CIO 0 until the read has given up, then sends it: it
// waits at the panel when the read of CIO 1 begins (on loopback a datagram is normally in the
// receiver's queue by the time its sender's call returns, before plcsim answers "release"; one
// that comes a moment later arrives during the read of CIO 1, which must not take it either).
TEST_F(FinsAgainstPlcSim, LateReplyIsNotTakenByTheNextRead)
{
    sim->Command("hold cio 0 0x0111");
    sim->Command("hold cio 1 0x0022");
    sim->Command("hold fins");
    QString value;
    EXPECT_FALSE(panel.FinsRead(false, "0", value));
    ASSERT_TRUE(sim->WaitFor("held fins", 1));
    EXPECT_EQ(sim->Command("release fins"), "1");
    ASSERT_TRUE(panel.FinsRead(false, "1", value));
    EXPECT_EQ(value, "34");
    EXPECT_EQ(panel.FailCount, 1);
}

// Every reply late: each arrives while a later read waits for its own, and must not be taken
// for it. Once the PLC answers in time again, the next read is good.
TEST_F(FinsAgainstPlcSim, LateRepliesArrivingDuringLaterReadsAreDropped)
{
    sim->Command("hold cio 0 0x0111");
    sim->Command("hold cio 1 0x0022");
    const struct {
        int lateMs;
        bool inTime;  // within the 1000 ms receive time-out
    } cases[] = {{900, true}, {1050, false}, {1300, false}, {1900, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateMs);
        Fault(QStringLiteral("late always %1").arg(c.lateMs));
        for (int i = 0; i < 4; ++i) {
            const bool cio0 = i % 2 == 0;
            QString value;
            const bool ok = panel.FinsRead(false, cio0 ? "0" : "1", value);
            EXPECT_EQ(ok, c.inTime) << "read " << i;
            if (ok) {
                EXPECT_EQ(value, cio0 ? "273" : "34") << "read " << i;
            }
        }
        Fault("none");
        QString value;
        ASSERT_TRUE(panel.FinsRead(false, "1", value));
        EXPECT_EQ(value, "34");
    }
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
        const char* replyTail;  // end code and data
        bool good;
        const char* value;
    } cases[] = {
        {true, "1004", "80000200000000010019010182 03EC 000001", "0000012C", true, "300"},
        {false, "001", "800002000000000100190101B0 0001 000001", "000000FF", true, "255"},
        {false, "000", "800002000000000100190101B0 0000 000001", "00000000", true, "0"},
        {false, "000", "800002000000000100190101B0 0000 000001", "0000", false, "0"},
    };
    quint8 serviceId = 0x19;  // the panel's first request; each next one takes the next ID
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
            // A reply that echoes another service ID first (a late one), then the right one.
            const QByteArray sid(1, datagram.size() > 9 ? datagram.at(9) : '\0');
            const QByteArray otherSid(1, char(sid.at(0) - 1));
            const QByteArray tail = QByteArray::fromHex("0101") + QByteArray::fromHex(c.replyTail);
            plc.writeDatagram(QByteArray::fromHex("C00002000100000000") + otherSid +
                                  QByteArray::fromHex("010100001111"),
                              from, fromPort);
            plc.writeDatagram(QByteArray::fromHex("C00002000100000000") + sid + tail, from, fromPort);
            plc.waitForBytesWritten(1000);
        });
        QString value;
        const bool ok = panel.FinsRead(c.dmArea, c.address, value);
        device.join();
        QByteArray expected = QByteArray::fromHex(QByteArray(c.request).replace(' ', ""));
        expected[9] = char(serviceId++);
        EXPECT_EQ(request, expected);
        EXPECT_EQ(ok, c.good);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(panel.FailCount, 1);
}

TEST(FinsWithoutPeer, SocketErrorsLeaveTheValueAndCount)
{
    TEasyConnection panel(nullptr);
    QString value = "kept";
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));  // no client at all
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
    EXPECT_EQ(value, "0");  // the refusal reaches the client as silence: a time-out
    EXPECT_FALSE(panel.FinsRead(true, "1004", value));
    EXPECT_EQ(panel.FailCount, 2);
}

}  // namespace
