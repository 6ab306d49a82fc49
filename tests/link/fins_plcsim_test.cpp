// The FINS protocol over QUdpSocket on loopback, on the system's clock: against plcsim, and
// against the test itself where the exact bytes on the wire matter. These prove the transport
// under the protocol; the protocol's behaviour in detail is tested on a virtual clock
// (fins_protocol_test.cpp).

#include "link/fins_protocol.h"
#include "protocol_run.h"
#include "support/plcsim_handle.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <thread>

using namespace plc;

namespace {

class FinsOnLoopback : public ::testing::Test {
protected:
    PlcOpened Open() { return run.Open(protocol); }
    std::optional<quint16> Read(bool dmArea, const QString& address)
    {
        return run.Await<std::optional<quint16>>([&](auto done) { protocol.Read(dmArea, address, done); });
    }

    const QString address = uniqueLoopbackAddress();                           // the PLC on port 9600 there
    RecordedStation station{LinkEnvironment{}, TestStationSettings(address)};  // system clock, QUdpSocket
    FinsProtocol protocol{station.link};
    ProtocolRun run;
};

TEST_F(FinsOnLoopback, ConnectsToPlcSimAndReadsTheCioWords)
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    options.finsAddress = address;
    PlcSimHandle sim(options);
    ASSERT_EQ(Open().code, 0);
    sim.Command("hold cio 0 0x0805");
    sim.Command("hold cio 1 0x0021");
    const PlcStateRead state = run.Await<PlcStateRead>([&](auto done) { protocol.ReadState(done); });
    EXPECT_EQ(state.cio0Bits, (std::array<bool, 12>{true, false, true, false, false, false, false, false,
                                                    false, false, false, true}));
    EXPECT_EQ(state.cio1Bits, (std::array<bool, 6>{true, false, false, false, false, true}));

    // A reply from another port of the PLC's address never reaches the connected socket.
    sim.Command("fault fins othersender 1");
    EXPECT_EQ(Read(false, "1"), std::nullopt);
    EXPECT_EQ(Read(false, "1"), std::optional<quint16>(0x0021));
    EXPECT_EQ(station.exchanges, (std::vector<bool>{true, true}));
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(FinsOnLoopback, NobodyListeningIsAFailedRead)
{
    const PlcOpened opened = Open();
    EXPECT_EQ(opened.code, -1);
    EXPECT_EQ(opened.whyNot, QString());
    EXPECT_FALSE(opened.portError);
    EXPECT_EQ(station.failCount, 1);
}

// The test plays the PLC: it checks each request as it comes off the wire and answers it,
// first with a reply that echoes another service ID (a late one), then with its own.
TEST_F(FinsOnLoopback, ExactRequestsAndTheirReplies)
{
    QUdpSocket plc;
    ASSERT_TRUE(plc.bind(QHostAddress(address), 9600));
    const struct {
        bool dmArea;
        const char* address;
        const char* request;
        const char* replyTail;  // end code and data
        std::optional<quint16> word;
    } cases[] = {
        {true, "1004", "80000200000000010019010182 03EC 000001", "0000012C", 300},
        {false, "001", "800002000000000100190101B0 0001 000001", "000000FF", 255},
        {false, "000", "800002000000000100190101B0 0000 000001", "0000", std::nullopt},
    };
    bool first = true;
    quint8 serviceId = 0x19;  // the first request; each next one takes the next ID
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        QByteArray request;
        std::thread device([&] {
            QByteArray datagram(64, '\0');
            QHostAddress from;
            quint16 fromPort = 0;
            if (!plc.waitForReadyRead(3000))
                return;
            datagram.truncate(plc.readDatagram(datagram.data(), datagram.size(), &from, &fromPort));
            request = datagram;
            const QByteArray sid(1, datagram.size() > 9 ? datagram.at(9) : '\0');
            const QByteArray otherSid(1, char(sid.at(0) - 1));
            plc.writeDatagram(QByteArray::fromHex("C00002000100000000") + otherSid +
                                  QByteArray::fromHex("010100001111"),
                              from, fromPort);
            plc.writeDatagram(QByteArray::fromHex("C00002000100000000") + sid + QByteArray::fromHex("0101") +
                                  QByteArray::fromHex(c.replyTail),
                              from, fromPort);
            plc.waitForBytesWritten(1000);
        });
        std::optional<quint16> word;
        if (first)
            word = Open().code == 0 ? std::optional<quint16>(300) : std::nullopt;  // the DM 1004 read
        else
            word = Read(c.dmArea, c.address);
        device.join();
        first = false;
        QByteArray expected = QByteArray::fromHex(QByteArray(c.request).replace(' ', ""));
        expected[9] = char(serviceId++);
        EXPECT_EQ(request, expected);
        EXPECT_EQ(word, c.word);
    }
    EXPECT_EQ(station.failCount, 1);
}

}  // namespace
