// Host Link exchanges of the station panel over a pseudo-terminal: against plcsim, and against
// the test itself where the exact bytes on the line matter.

#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/hex_text.h"
#include "link/qt_serial_link.h"
#include "pty_peer.h"
#include "support/plcsim_handle.h"
#include "support/temp_settings.h"

#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace plc;

namespace {

const QByteArray monitorModeFrame("@00SC0252*\r\0", 12);
const QByteArray runModeFrame("@00SC0353*\r\0", 12);

class HostLinkAgainstPlcSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlcSimHandle::Options options;
        options.extraArgs = {"--stopped"};  // the counter stays where the test puts it
        sim = std::make_unique<PlcSimHandle>(options);
        WriteSetting("ports", "COM1", sim->PtyPath());
        panel.PortNumber = 1;
        panel.SerialPort = CreateQtSerialLink();
        panel.SerialPort->Open("COM1");
        ChangeMode(monitorModeFrame);
    }

    void ChangeMode(const QByteArray& frame)
    {
        panel.SerialPort->ClearBuffers();
        panel.SerialSend(frame);
        ASSERT_TRUE(panel.SerialPort->Read(11).startsWith("@00SC00"));
    }

    void Fault(const QString& fault) { sim->Command("fault hostlink " + fault); }

    bool ReadCounter(QString& data) { return panel.HostLinkRead(2, "RD", "2000", data); }

    TempSettings settings;
    std::unique_ptr<PlcSimHandle> sim;
    TEasyConnection panel{nullptr};
};

TEST_F(HostLinkAgainstPlcSim, ReadsAndWritesMachineWords)
{
    sim->Command("counter 150000");
    QString data;
    ASSERT_TRUE(ReadCounter(data));
    EXPECT_EQ(data, "49F00002");

    ASSERT_TRUE(panel.HostLinkWrite("WD", "2005", IntToHexWords(-400)));
    EXPECT_EQ(sim->Get("preselection"), -400);
    ASSERT_TRUE(panel.HostLinkRead(2, "RD", "2005", data));
    EXPECT_EQ(HexWordsToInt(data), -400);

    ASSERT_TRUE(panel.HostLinkWrite("WR", "1201", "8007"));
    EXPECT_EQ(sim->Get("cio 1201") & 0x7FFF, 0x0007);  // the PLC may already have taken bit 15

    sim->Command("cio 1205 0x0408");
    ASSERT_TRUE(panel.HostLinkRead(0, "RR", "1205", data));
    EXPECT_EQ(data, "0408");
    EXPECT_EQ(panel.FailCount, 0);
}

TEST_F(HostLinkAgainstPlcSim, WriteRefusedInRunModeIsNotAcknowledged)
{
    ChangeMode(runModeFrame);
    sim->Command("preselection 123");
    EXPECT_FALSE(panel.HostLinkWrite("WD", "2005", IntToHexWords(400)));
    EXPECT_EQ(sim->Get("preselection"), 123);
    EXPECT_EQ(panel.FailCount, 0);
}

TEST_F(HostLinkAgainstPlcSim, SpoiledRepliesFailReadsAndWrites)
{
    sim->Command("counter 65536");
    const char* const faults[] = {"noreply 1",       "badfcs 1",    "errorcode 1 15", "shorterror 1",
                                  "shorterror 1 00", "extrachar 1", "extrachar 1 0"};
    int failures = 0;
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        QString data;
        Fault(fault);
        EXPECT_FALSE(ReadCounter(data));
        EXPECT_EQ(panel.FailCount, ++failures);
        ASSERT_TRUE(ReadCounter(data));  // the fault spoilt one reply; the next is taken whole
        EXPECT_EQ(data, "00000001");
    }
    for (const char* fault : {"noreply 1", "badfcs 1", "errorcode 1 13", "shorterror 1 01"}) {
        SCOPED_TRACE(fault);
        Fault(fault);
        EXPECT_FALSE(panel.HostLinkWrite("WD", "2005", "01900000"));
        EXPECT_EQ(panel.FailCount, failures);  // writes never count
    }
}

TEST_F(HostLinkAgainstPlcSim, SpareCharacterAfterAWriteIsNotTheNextReply)
{
    sim->Command("counter 4660");
    Fault("extrachar 1");
    EXPECT_TRUE(panel.HostLinkWrite("WD", "2005", "01900000"));  // 11 characters in, LF left over
    QString data;
    ASSERT_TRUE(ReadCounter(data));
    EXPECT_EQ(data, "12340000");
    EXPECT_EQ(panel.FailCount, 0);
}

TEST_F(HostLinkAgainstPlcSim, SlowReplyWithinTheTimeOutIsTaken)
{
    sim->Command("counter 150000");
    Fault("slow 1 1");  // 19 characters in as many pieces, far inside 210 ms
    QString data;
    ASSERT_TRUE(ReadCounter(data));
    EXPECT_EQ(data, "49F00002");
}

// The PLC keeps its reply to the first read until the read has given up, then sends it: it
// waits in the input buffer when the next read begins.
TEST_F(HostLinkAgainstPlcSim, LateReplyIsNotTakenByTheNextRead)
{
    sim->Command("counter 150000");
    sim->Command("cio 1205 0x0400");
    sim->Command("hold hostlink");
    QString data;
    EXPECT_FALSE(panel.HostLinkRead(0, "RR", "1205", data));
    EXPECT_EQ(panel.FailCount, 1);
    ASSERT_TRUE(sim->WaitFor("held hostlink", 1));
    EXPECT_EQ(sim->Command("release hostlink"), "1");
    ASSERT_TRUE(sim->WaitFor("unread hostlink", 15));  // "@00RR000400" FCS "*" CR
    ASSERT_TRUE(ReadCounter(data));
    EXPECT_EQ(data, "49F00002");
    EXPECT_EQ(panel.FailCount, 1);
}

// A PLC whose every reply is late, around the read time-outs (170 ms for one word, 210 ms for
// two): the preselection and the counter are read in turn with the same header and length, so
// only the timing tells their replies apart. A reply that comes within the quiet wait after its
// own time-out (250 ms) is never taken as another read's, and once the PLC answers in time again
// the next read is good. With the fast poll as well.
TEST_F(HostLinkAgainstPlcSim, LateRepliesAreNeverTakenByAnotherExchange)
{
    sim->Command("counter 150000");
    sim->Command("preselection 4660");
    sim->Command("cio 1205 0x0400");
    const int lateness[] = {100, 190, 230, 300, 380};
    for (const bool fast : {false, true}) {
        WriteSetting("hostlink", "fast_read", fast ? "1" : "0");
        for (const int lateMs : lateness) {
            SCOPED_TRACE(QStringLiteral("late %1 ms, fast read %2").arg(lateMs).arg(fast).toStdString());
            Fault(QStringLiteral("late always %1").arg(lateMs));
            const struct {
                int words;
                const char* header;
                const char* address;
                const char* data;
                int timeOutMs;
            } reads[] = {{2, "RD", "2005", "12340000", 210},
                         {2, "RD", "2000", "49F00002", 210},
                         {0, "RR", "1205", "0400", 170},
                         {2, "RD", "2005", "12340000", 210},
                         {2, "RD", "2000", "49F00002", 210}};
            for (const auto& r : reads) {
                QString data;
                const bool ok = panel.HostLinkRead(r.words, r.header, r.address, data);
                if (lateMs > r.timeOutMs) {
                    EXPECT_FALSE(ok) << r.address;
                } else if (lateMs + 100 <= r.timeOutMs) {  // well in time, whatever the load (sanitizers too)
                    EXPECT_TRUE(ok) << r.address;
                }
                if (ok) {
                    EXPECT_EQ(data, r.data) << r.address;
                }
            }
            Fault("none");
            QString data;
            ASSERT_TRUE(ReadCounter(data));
            EXPECT_EQ(data, "49F00002");
            ASSERT_TRUE(panel.HostLinkRead(2, "RD", "2005", data));
            EXPECT_EQ(data, "12340000");
        }
    }
}

TEST_F(HostLinkAgainstPlcSim, LateWriteAcknowledgementIsNotTheNextRead)
{
    sim->Command("counter 150000");
    Fault("late 1 260");
    EXPECT_FALSE(panel.HostLinkWrite("WD", "2005", "01900000"));
    QString data;
    ASSERT_TRUE(ReadCounter(data));
    EXPECT_EQ(data, "49F00002");
    EXPECT_EQ(panel.FailCount, 0);
}

// A stray XOFF after a reply holds the port's output: the next command cannot leave within the
// write time-out. That exchange fails; output is resumed, and the one after it is good.
TEST_F(HostLinkAgainstPlcSim, StrayXoffCostsOneExchange)
{
    sim->Command("counter 150000");
    Fault("xoff 1");
    QString data;
    ASSERT_TRUE(ReadCounter(data));  // the XOFF itself never reaches the reader
    EXPECT_EQ(data, "49F00002");
    EXPECT_FALSE(ReadCounter(data));
    EXPECT_EQ(panel.FailCount, 1);
    ASSERT_TRUE(ReadCounter(data));
    EXPECT_EQ(data, "49F00002");
    EXPECT_TRUE(panel.HostLinkWrite("WD", "2005", "01900000"));
    EXPECT_EQ(sim->Get("preselection"), 400);
    EXPECT_EQ(panel.FailCount, 1);
}

TEST_F(HostLinkAgainstPlcSim, EveryUnansweredReadCounts)
{
    Fault("noreply always");
    QString data = "kept";
    for (int i = 1; i <= 3; ++i) {
        EXPECT_FALSE(panel.HostLinkRead(0, "RR", "1205", data));
        EXPECT_EQ(panel.FailCount, i);
    }
    EXPECT_EQ(data, "");  // filled from the (empty) reply before it was judged
    EXPECT_FALSE(panel.HostLinkWrite("WD", "2005", "00000000"));
    EXPECT_EQ(panel.FailCount, 3);
}

TEST_F(HostLinkAgainstPlcSim, LineGoneFailsAndCountsReadsOnly)
{
    sim->Command("hostlink close");
    QString data = "kept";
    EXPECT_FALSE(panel.HostLinkRead(2, "RD", "2000", data));
    EXPECT_EQ(data, "kept");  // the port failed before anything was read
    EXPECT_EQ(panel.FailCount, 1);
    EXPECT_FALSE(panel.HostLinkWrite("WD", "2005", "00000000"));
    EXPECT_EQ(panel.FailCount, 1);
}

TEST(HostLinkWithoutPort, FailsWithoutThrowing)
{
    TEasyConnection panel(nullptr);
    QString data = "kept";
    EXPECT_THROW(panel.SerialSend("@00TS123443*\r"), EPortError);
    EXPECT_FALSE(panel.HostLinkRead(0, "RR", "1205", data));
    EXPECT_EQ(data, "kept");
    EXPECT_EQ(panel.FailCount, 1);
    EXPECT_FALSE(panel.HostLinkWrite("WD", "2005", "00000000"));
    EXPECT_EQ(panel.FailCount, 1);

    panel.SerialPort = CreateQtSerialLink();  // made but never opened
    EXPECT_THROW(panel.SerialSend("@00TS123443*\r"), EPortError);
    EXPECT_FALSE(panel.HostLinkRead(0, "RR", "1205", data));
    EXPECT_EQ(panel.FailCount, 2);
}

// The test plays the PLC on the master side of its own pseudo-terminal.
class HostLinkOnTheLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteSetting("ports", "COM2", peer.SlaveName());
        panel.PortNumber = 2;
        panel.SerialPort = CreateQtSerialLink();
        panel.SerialPort->Open("COM2");
    }

    TempSettings settings;
    PtyPeer peer;
    TEasyConnection panel{nullptr};
};

TEST_F(HostLinkOnTheLine, PutsExactFramesOnTheLine)
{
    QString data;
    panel.HostLinkRead(0, "RR", "1205", data);
    EXPECT_EQ(peer.Received(), QByteArray("@00RR1205000147*\r\0", 18));
    panel.HostLinkRead(2, "RD", "2000", data);
    EXPECT_EQ(peer.Received(), QByteArray("@00RD2000000256*\r\0", 18));
    panel.HostLinkWrite("WD", "2005", "01900000");
    EXPECT_EQ(peer.Received(), QByteArray("@00WD2005019000005C*\r\0", 22));
    panel.SerialSend(QByteArray("@00TS123443*\r\0", 14));
    EXPECT_EQ(peer.Received(), QByteArray("@00TS123443*\r\0", 14));
}

TEST_F(HostLinkOnTheLine, InputBeforeTheCommandIsDropped)
{
    // A reply that would pass for this read, already waiting before the command goes out.
    ASSERT_TRUE(peer.Send("@00RR00ABCD44*\r"));
    ASSERT_TRUE(peer.WaitForLinkInput(15));
    QString data;
    EXPECT_FALSE(panel.HostLinkRead(0, "RR", "1205", data));
    EXPECT_EQ(panel.FailCount, 1);
}

TEST_F(HostLinkOnTheLine, DataIsUpperCasedAndFilledBeforeTheCheck)
{
    ASSERT_TRUE(panel.SerialPort->Read(1).isEmpty());
    QString data;
    // The reply is written as soon as the command is seen: the exchange reads for 170 ms.
    std::thread plc([&] {
        peer.Receive(18);
        peer.Send("@00RR00abcd44*\r");
    });
    EXPECT_TRUE(panel.HostLinkRead(0, "RR", "1205", data));
    plc.join();
    EXPECT_EQ(data, "ABCD");

    std::thread plc2([&] {
        peer.Receive(18);
        peer.Send("@00RR00ABCD45*\r");  // wrong FCS
    });
    EXPECT_FALSE(panel.HostLinkRead(0, "RR", "1205", data));
    plc2.join();
    EXPECT_EQ(data, "ABCD");
    EXPECT_EQ(panel.FailCount, 1);
}

// The fast poll ends a read as soon as the reply's terminator is in: characters that follow
// later are not part of it (and are dropped before the next command). The designed read lasts
// its whole time-out and takes them in, which spoils the reply.
TEST_F(HostLinkOnTheLine, FastReadEndsAtTheTerminator)
{
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast read" : "designed timing");
        WriteSetting("hostlink", "fast_read", fast ? "1" : "0");
        std::thread plc([&] {
            peer.Receive(18);
            peer.Send("@00RR00ABCD44*\r");
            // The X comes later on the line: after a fast read has ended at the terminator,
            // inside the 170 ms a designed read lasts. The gap is what is tested, so it is timed.
            QThread::msleep(80);
            peer.Send("X");
        });
        QString data;
        const bool ok = panel.HostLinkRead(0, "RR", "1205", data);
        plc.join();
        EXPECT_EQ(ok, fast);
        EXPECT_EQ(data, "ABCD");
        // After the fast read the X waits in the input buffer for the next command to drop it.
        // The designed read took it in and failed; the panel itself waits for the line to fall
        // quiet before its next command.
        if (fast) {
            ASSERT_TRUE(peer.WaitForLinkInput(1));
        }
        std::thread plc2([&] {
            peer.Receive(18);
            peer.Send("@00RR00123444*\r");
        });
        EXPECT_TRUE(panel.HostLinkRead(0, "RR", "1205", data));  // the X was not taken
        plc2.join();
        EXPECT_EQ(data, "1234");
    }
}

}  // namespace
