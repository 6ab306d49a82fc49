// plcsim's FINS server over loopback UDP, spoken to with a plain QUdpSocket.

#include "support/plcsim_handle.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// The console's connect test read: DM 1004, one word.
const QByteArray kReadDm1004 = QByteArray::fromHex("800002000000000100190101"
                                                   "8203EC000001");

// After the same first twelve bytes as kReadDm1004 come the address as two big-endian bytes, a
// zero byte, and the count as two bytes; ReadCio(9999, 2) appends 27 0F 00 00 02.
QByteArray ReadCio(int address, int count)
{
    QByteArray request = QByteArray::fromHex("800002000000000100190101B0");
    request.append(static_cast<char>(address >> 8)).append(static_cast<char>(address & 0xFF)).append('\0');
    request.append(static_cast<char>(count >> 8)).append(static_cast<char>(count & 0xFF));
    return request;
}

class PlcSimFins : public ::testing::Test {
protected:
    // Each test gets its own simulator on its own loopback address at speed 0; a fatal assertion
    // here skips the test body.
    void SetUp() override
    {
        PlcSimHandle::Options options;
        options.hostLink = false;
        options.finsAddress = uniqueLoopbackAddress();
        options.extraArgs = {QStringLiteral("--speed"), QStringLiteral("0")};
        sim = std::make_unique<PlcSimHandle>(options);
        ASSERT_EQ(sim->FinsHost(), options.finsAddress);
        ASSERT_EQ(sim->FinsPort(), 9600);
        // Port 0 lets the system pick a free port.
        ASSERT_TRUE(client.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    }

    // An invalid datagram means nothing came within timeoutMs. A datagram already waiting is
    // returned without waiting, so a reply that came after an earlier timeout would be read by the
    // next call.
    QNetworkDatagram Ask(const QByteArray& request, int timeoutMs = 10000)
    {
        client.writeDatagram(request, QHostAddress(sim->FinsHost()), sim->FinsPort());
        if (!client.hasPendingDatagrams() && !client.waitForReadyRead(timeoutMs))
            return {};
        return client.receiveDatagram();
    }

    std::unique_ptr<PlcSimHandle> sim;
    QUdpSocket client;
};

}  // namespace

TEST_F(PlcSimFins, AnswersTheConsoleReads)
{
    const QNetworkDatagram reply = Ask(kReadDm1004);
    ASSERT_TRUE(reply.isValid());
    // The first twelve bytes match the request's, with those two bytes swapped; from offset 12
    // come the two-byte end code and the words read.
    EXPECT_EQ(reply.data().toHex(), QByteArray("c00002000100000000190101"
                                               "00001004"));
    EXPECT_EQ(reply.senderPort(), 9600);

    EXPECT_EQ(Ask(ReadCio(0, 1)).data().toHex(), QByteArray("c00002000100000000190101"
                                                            "00000001"));
    sim->Command(QStringLiteral("guard open"));
    // With the guard open both CIO 0 and CIO 1 read 0 after a 0000 end code.
    EXPECT_EQ(Ask(ReadCio(0, 2)).data().mid(12).toHex(), QByteArray("0000"
                                                                    "0000"
                                                                    "0000"));
    sim->Command(QStringLiteral("guard close"));
    sim->Command(QStringLiteral("cio 1 0x0020"));  // another bit of the word is kept
    EXPECT_EQ(Ask(ReadCio(1, 1)).data().mid(12).toHex(), QByteArray("0000"
                                                                    "0020"));
    sim->Command(QStringLiteral("stop"));
    sim->Command(QStringLiteral("start"));
    // 0x003C is 0x0020 | 0x001C: the bit written by the command stays beside the 0x001C the
    // machine sets on start.
    EXPECT_EQ(Ask(ReadCio(1, 1)).data().mid(12).toHex(), QByteArray("0000"
                                                                    "003c"));
    // A two-word read at CIO 9999 returns only an end code, with no words after it.
    EXPECT_EQ(Ask(ReadCio(9999, 2)).data().mid(12).toHex(), QByteArray("1104"));
}

TEST_F(PlcSimFins, FaultsChangeOrWithholdTheResponse)
{
    sim->Command(QStringLiteral("fault fins short 1"));
    // These faults each have count 1, so each changes only the next response; short leaves only
    // the end code.
    EXPECT_EQ(Ask(kReadDm1004).data().toHex(), QByteArray("c00002000100000000190101"
                                                          "0000"));
    sim->Command(QStringLiteral("fault fins errorcode 1 2201"));
    // The given end code replaces 0000 and no data follows.
    EXPECT_EQ(Ask(kReadDm1004).data().toHex(), QByteArray("c00002000100000000190101"
                                                          "2201"));

    // Flag bits in the end code of a completed read (a CPU alarm), the data kept.
    sim->Command(QStringLiteral("fault fins flags 1 0040"));
    EXPECT_EQ(Ask(kReadDm1004).data().toHex(), QByteArray("c00002000100000000190101"
                                                          "00401004"));
    sim->Command(QStringLiteral("fault fins flags 1 8080"));
    // Flags are added to an error end code too: 0x1104 | 0x8080 = 0x9184.
    EXPECT_EQ(Ask(ReadCio(9999, 2)).data().mid(12).toHex(), QByteArray("9184"));  // on an error too
    sim->Command(QStringLiteral("fault fins truncate 1 1"));
    EXPECT_EQ(Ask(kReadDm1004).data().toHex(), QByteArray("c00002000100000000190101"
                                                          "000010"));

    sim->Command(QStringLiteral("fault fins othersender 1"));
    const QNetworkDatagram stranger = Ask(kReadDm1004);
    ASSERT_TRUE(stranger.isValid());
    EXPECT_NE(stranger.senderPort(), 9600);
    EXPECT_EQ(stranger.data().mid(12).toHex(), QByteArray("00001004"));

    sim->Command(QStringLiteral("fault fins noreply 1"));
    // The 300 ms pass with nothing; the count of 1 is then spent and the next read is answered.
    EXPECT_FALSE(Ask(kReadDm1004, 300).isValid());
    EXPECT_EQ(Ask(kReadDm1004).data().mid(12).toHex(), QByteArray("00001004"));

    sim->Command(QStringLiteral("fault fins late 1 1500"));
    QByteArray withSid2A = kReadDm1004;
    withSid2A[9] = 0x2A;
    // The 200 ms Ask times out well before the 1500 ms delay, so the reply is taken straight off
    // the socket rather than through Ask.
    EXPECT_FALSE(Ask(withSid2A, 200).isValid());  // it cannot come before its delay
    ASSERT_TRUE(client.waitForReadyRead(10000));
    const QByteArray late = client.receiveDatagram().data();
    EXPECT_EQ(late.mid(9, 1).toHex(), QByteArray("2a"));  // the late reply echoes its request's SID
    EXPECT_EQ(late.mid(12).toHex(), QByteArray("00001004"));

    // Without a count the fault stays: two reads in a row go unanswered until none clears it.
    sim->Command(QStringLiteral("fault fins noreply"));
    EXPECT_FALSE(Ask(kReadDm1004, 300).isValid());
    EXPECT_FALSE(Ask(kReadDm1004, 300).isValid());
    sim->Command(QStringLiteral("fault fins none"));
    EXPECT_TRUE(Ask(kReadDm1004).isValid());
}

// Held responses are made when their requests come in and kept; released, they arrive whole
// and in order, and the next request is answered at once again.
TEST_F(PlcSimFins, HeldResponsesGoOutOnRelease)
{
    sim->Command(QStringLiteral("hold fins"));
    QByteArray first = kReadDm1004;
    first[9] = 0x31;
    QByteArray second = ReadCio(0, 1);
    second[9] = 0x32;
    // Written directly so both requests reach the simulator before anything is read back.
    client.writeDatagram(first, QHostAddress(sim->FinsHost()), sim->FinsPort());
    client.writeDatagram(second, QHostAddress(sim->FinsHost()), sim->FinsPort());
    // Waiting until both are held puts the DM write below after their responses were made.
    ASSERT_TRUE(sim->WaitFor(QStringLiteral("held fins"), 2));
    sim->Command(QStringLiteral("dm 1004 7"));
    EXPECT_FALSE(client.hasPendingDatagrams());

    EXPECT_EQ(sim->Command(QStringLiteral("release fins")), QStringLiteral("2"));
    QByteArrayList received;
    // Reads until both have arrived or a 10 s wait brings nothing.
    while (received.size() < 2 && (client.hasPendingDatagrams() || client.waitForReadyRead(10000)))
        received << client.receiveDatagram().data().toHex();
    // The first still carries 0x1004 though DM 1004 now holds 7, and each echoes its own SID, 0x31
    // then 0x32, in the order sent.
    EXPECT_EQ(received, QByteArrayList({"c00002000100000000310101"
                                        "00001004",
                                        "c00002000100000000320101"
                                        "00000001"}));
    EXPECT_EQ(sim->Get(QStringLiteral("held fins")), 0);
    // Release ends the hold, so a new read is answered at once with the current value 7.
    EXPECT_EQ(Ask(kReadDm1004).data().mid(12).toHex(), QByteArray("00000007"));
}
