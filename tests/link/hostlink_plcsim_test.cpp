// The Host Link protocol over Qt SerialPort on a real pseudo-terminal, on the system's clock:
// against plcsim, and against the test itself where the exact bytes on the line matter. These
// prove the transport under the protocol; the protocol's behaviour in detail is tested on a
// virtual clock (hostlink_protocol_test.cpp).

#include "link/hostlink_protocol.h"
#include "protocol_run.h"
#include "pty_peer.h"
#include "support/plcsim_handle.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <thread>

using namespace plc;

namespace {

struct ReadReply {
    bool good = false;
    QString data;
};

class HostLinkOnALine : public ::testing::Test {
protected:
    PlcOpened Open() { return run.Open(protocol); }
    ReadReply Read(int words, const QString& header, const QString& address)
    {
        return run.Await<ReadReply>([&](auto done) {
            protocol.Read(words, header, address, [done](bool good, const QString& data) {
                done(ReadReply{good, data});
            });
        });
    }
    ReadReply ReadCounter() { return Read(2, "RD", "2000"); }
    bool Write(const QString& header, const QString& address, const QString& data)
    {
        return run.Await<bool>([&](auto done) { protocol.Write(header, address, data, done); });
    }

    TempSettings settings;
    RecordedStation station{LinkEnvironment{}};  // the system's clock, Qt SerialPort
    HostLinkProtocol protocol{station.link};
    ProtocolRun run;
};

class HostLinkAgainstPlcSim : public HostLinkOnALine {
protected:
    void SetUp() override
    {
        PlcSimHandle::Options options;
        options.extraArgs = {"--stopped"};  // the counter stays where the test puts it
        sim = std::make_unique<PlcSimHandle>(options);
        WriteSetting("ports", "COM1", sim->PtyPath());
        const PlcOpened opened = Open();
        ASSERT_EQ(opened.code, 0) << opened.whyNot.toStdString();
    }

    std::unique_ptr<PlcSimHandle> sim;
};

TEST_F(HostLinkAgainstPlcSim, DoesTheMachineOperations)
{
    EXPECT_EQ(sim->Get("mode"), 2);  // monitor mode: writes are taken
    sim->Command("counter 150000");
    EXPECT_EQ(
        run.Await<std::optional<int32_t>>([&](auto done) { protocol.ReadLength(PlcLength::Counter, done); }),
        std::optional<int32_t>(150000));
    EXPECT_TRUE(run.Await<PlcWrite>([&](auto done) { protocol.WritePreselection(-400, done); }).taken);
    EXPECT_EQ(sim->Get("preselection"), -400);
    EXPECT_TRUE(run.Await<PlcWrite>([&](auto done) { protocol.RequestCounterReset(done); }).taken);
    EXPECT_TRUE(sim->WaitFor("counter", 0));
    sim->Command("cio 1205 0x0400");
    const PlcStateRead state = run.Await<PlcStateRead>([&](auto done) { protocol.ReadState(done); });
    EXPECT_EQ(state.running, std::optional<bool>(true));
    EXPECT_EQ(state.guardClosed, std::optional<bool>(true));
    EXPECT_EQ(station.exchanges, std::vector<bool>(5, true));
    EXPECT_EQ(station.failCount, 0);
}

TEST_F(HostLinkAgainstPlcSim, PlcThatDoesNotAnswerTheTestIsAConnectionError)
{
    sim->Command("fault hostlink noreply 1");
    const PlcOpened opened = Open();
    EXPECT_EQ(opened.code, -1);
    EXPECT_EQ(opened.whyNot, "Error de comunicación: Error al testear el PLC @00TS");
    EXPECT_EQ(Open().code, 0);  // the port left open is opened afresh
}

// The PLC keeps its reply to the first read until the read has given up, then sends it: it waits
// in the port's input when the next read begins.
TEST_F(HostLinkAgainstPlcSim, LateReplyIsNotTakenByTheNextRead)
{
    sim->Command("counter 150000");
    sim->Command("hold hostlink");
    EXPECT_FALSE(Read(0, "RR", "1205").good);
    ASSERT_TRUE(sim->WaitFor("held hostlink", 1));
    EXPECT_EQ(sim->Command("release hostlink"), "1");
    ASSERT_TRUE(sim->WaitFor("unread hostlink", 15));  // "@00RR000400" FCS "*" CR
    const ReadReply read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_EQ(station.failCount, 1);
}

// A stray XOFF after a reply holds the port's output: the next command cannot leave within the
// write time-out. That exchange fails; output is resumed, and the one after it is good.
TEST_F(HostLinkAgainstPlcSim, StrayXoffCostsOneExchange)
{
    sim->Command("counter 150000");
    sim->Command("fault hostlink xoff 1");
    ReadReply read = ReadCounter();  // the XOFF itself never reaches the reader
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(station.failCount, 1);
    read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_TRUE(Write("WD", "2005", "01900000"));
    EXPECT_EQ(sim->Get("preselection"), 400);
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(HostLinkAgainstPlcSim, LineGoneFailsAndCountsReadsOnly)
{
    sim->Command("hostlink close");
    const ReadReply read = ReadCounter();
    EXPECT_FALSE(read.good);
    EXPECT_EQ(read.data, "");
    EXPECT_EQ(station.failCount, 1);
    EXPECT_FALSE(Write("WD", "2005", "00000000"));
    EXPECT_EQ(station.failCount, 1);
}

// The test plays the PLC on the master side of its own pseudo-terminal.
class HostLinkOnThePty : public HostLinkOnALine {
protected:
    void SetUp() override
    {
        WriteSetting("ports", "COM1", peer.SlaveName());
        std::thread plc([this] {
            linkTest = peer.Receive(14);
            peer.Send("@00TS123443*\r");
            linkTest += peer.Receive(12);
            peer.Send("@00SC0050*\r");
        });
        const PlcOpened opened = Open();
        plc.join();
        ASSERT_EQ(opened.code, 0) << opened.whyNot.toStdString();
    }

    PtyPeer peer;
    QByteArray linkTest;
};

TEST_F(HostLinkOnThePty, PutsExactFramesOnTheLine)
{
    EXPECT_EQ(linkTest, QByteArray("@00TS123443*\r\0@00SC0252*\r\0", 26));
    Read(0, "RR", "1205");
    EXPECT_EQ(peer.Received(), QByteArray("@00RR1205000147*\r\0", 18));
    Read(2, "RD", "2000");
    EXPECT_EQ(peer.Received(), QByteArray("@00RD2000000256*\r\0", 18));
    Write("WD", "2005", "01900000");
    EXPECT_EQ(peer.Received(), QByteArray("@00WD2005019000005C*\r\0", 22));
}

TEST_F(HostLinkOnThePty, RepliesAreTakenFromTheLine)
{
    std::thread plc([this] {
        peer.Receive(18);
        peer.Send("@00RR00abcd44*\r");
    });
    const ReadReply read = Read(0, "RR", "1205");
    plc.join();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "ABCD");
}

}  // namespace
