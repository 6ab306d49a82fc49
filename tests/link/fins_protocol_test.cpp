// The FINS protocol on a virtual clock, against the simulated PLC's Ethernet unit on an
// in-process UDP network (or the test itself playing the PLC where the exact bytes matter): the
// link test, the state read, the reply rule (service IDs, end codes, the word whole), late
// replies, other senders, a network gone, and cancelling.

#include "link/fins_protocol.h"
#include "protocol_run.h"
#include "support/simulated_plc.h"

#include <gtest/gtest.h>

using namespace plc;
using sim::FinsFault;

namespace {

FinsFault Fault(FinsFault::Kind kind, int count = 1)
{
    FinsFault fault;
    fault.kind = kind;
    fault.count = count;
    return fault;
}

// The 18 request bytes, hex with blanks allowed, with this service ID.
QByteArray Request(const char* hex, quint8 serviceId)
{
    QByteArray request = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
    request[9] = char(serviceId);
    return request;
}

class FinsProtocolTest : public ::testing::Test {
protected:
    PlcOpened Open() { return run.Open(*protocol); }
    void OpenLink()
    {
        const PlcOpened opened = Open();
        ASSERT_EQ(opened.code, 0) << opened.whyNot.toStdString();
    }
    PlcStateRead State()
    {
        return run.Await<PlcStateRead>([&](auto done) { protocol->ReadState(done); });
    }
    std::optional<quint16> Read(bool dmArea, const QString& address)
    {
        return run.Await<std::optional<quint16>>([&](auto done) { protocol->Read(dmArea, address, done); });
    }
    std::optional<quint16> ReadCio(int word) { return Read(false, QString::number(word)); }

    VirtualClock clock;
    SimulatedPlc plc{clock};
    RecordedStation station{plc.Environment(), TestStationSettings(SimulatedPlc::kAddress)};
    std::unique_ptr<FinsProtocol> protocol = std::make_unique<FinsProtocol>(station.link);
    ProtocolRun run{&clock};
};

TEST_F(FinsProtocolTest, OpensWithTheIdentificationReadAndReadsTheCioWords)
{
    OpenLink();
    EXPECT_EQ(protocol->ConnectedHint(), QStringLiteral("Conectado TCP/IP:") + SimulatedPlc::kAddress);
    plc.machine.HoldCio(0, 0x0805);
    plc.machine.HoldCio(1, 0x0021);
    const PlcStateRead state = State();
    EXPECT_EQ(state.cio0Bits, (std::array<bool, 12>{true, false, true, false, false, false, false, false,
                                                    false, false, false, true}));
    EXPECT_EQ(state.cio1Bits, (std::array<bool, 6>{true, false, false, false, false, true}));
    EXPECT_FALSE(state.running || state.guardClosed);
    EXPECT_EQ(station.readingShown, 1);
    EXPECT_EQ(station.exchanges, (std::vector<bool>{true, true}));

    // The identification read, then CIO 0 and CIO 1, each with the next service ID.
    EXPECT_EQ(plc.network.Delivered(),
              (QByteArrayList{Request("80000200000000010019010182 03EC 000001", 0x19),
                              Request("800002000000000100190101B0 0000 000001", 0x1A),
                              Request("800002000000000100190101B0 0001 000001", 0x1B)}));
    EXPECT_EQ(station.failCount, 0);
}

// The counter and the preselection are not held by a FINS PLC: they read 0 and are never
// written; nothing goes on the network for them.
TEST_F(FinsProtocolTest, HasNoLengthsAndNoWrites)
{
    OpenLink();
    const qsizetype sent = plc.network.Delivered().size();
    EXPECT_EQ(
        run.Await<std::optional<int32_t>>([&](auto done) { protocol->ReadLength(PlcLength::Counter, done); }),
        std::optional<int32_t>(0));
    EXPECT_EQ(run.Await<std::optional<int32_t>>(
                  [&](auto done) { protocol->ReadLength(PlcLength::Preselection, done); }),
              std::optional<int32_t>(0));
    EXPECT_FALSE(run.Await<PlcWrite>([&](auto done) { protocol->WritePreselection(400, done); }).made);
    EXPECT_FALSE(run.Await<PlcWrite>([&](auto done) { protocol->RequestCounterReset(done); }).made);
    EXPECT_EQ(plc.network.Delivered().size(), sent);
    EXPECT_TRUE(station.exchanges.empty());
    EXPECT_EQ(station.readingShown, 0);
}

TEST_F(FinsProtocolTest, ReadsWordsOfEitherArea)
{
    OpenLink();
    EXPECT_EQ(Read(true, "1004"), std::optional<quint16>(0x1004));
    plc.machine.HoldCio(0, 0x012C);
    plc.machine.HoldCio(1, 0x00FF);
    EXPECT_EQ(Read(false, "000"), std::optional<quint16>(300));
    EXPECT_EQ(Read(false, "001"), std::optional<quint16>(255));
    plc.machine.WriteDm(0, 65535);
    EXPECT_EQ(Read(true, "not a number"), std::optional<quint16>(65535));  // reads word 0
    EXPECT_EQ(station.failCount, 0);
}

TEST_F(FinsProtocolTest, NoReplyFailsAtTheReceiveTimeOutAndCounts)
{
    OpenLink();
    plc.fins.SetFault(Fault(FinsFault::Kind::NoReply));
    EXPECT_EQ(Read(true, "1004"), std::nullopt);
    EXPECT_EQ(run.LastMs(), 1000);
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(FinsProtocolTest, SpoiltRepliesFailTheRead)
{
    OpenLink();
    plc.machine.HoldCio(0, 0x012C);
    FinsFault errorCode = Fault(FinsFault::Kind::ErrorCode);
    errorCode.endCode = 0x1103;
    FinsFault truncated = Fault(FinsFault::Kind::Truncate);
    FinsFault truncatedTwo = Fault(FinsFault::Kind::Truncate);
    truncatedTwo.cut = 2;
    FinsFault errorUnderTheFlags = Fault(FinsFault::Kind::Flags);
    errorUnderTheFlags.flags = 0x0041;
    const struct {
        const char* what;
        FinsFault fault;
    } cases[] = {{"end code only", Fault(FinsFault::Kind::Short)},
                 {"one byte of the word missing", truncated},
                 {"the word missing", truncatedTwo},
                 {"error end code", errorCode},
                 {"an error under a flag", errorUnderTheFlags}};
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plc.fins.SetFault(c.fault);
        EXPECT_EQ(ReadCio(0), std::nullopt);
        EXPECT_EQ(run.LastMs(), 0);  // a reply came: no waiting for the time-out
        EXPECT_EQ(station.failCount, ++failures);
        EXPECT_EQ(ReadCio(0), std::optional<quint16>(300));
    }
}

// Relay error, fatal and non-fatal CPU unit error: flags in the end code of a command that
// completed, the word still there.
TEST_F(FinsProtocolTest, FlagBitsInTheEndCodeStillCarryTheWord)
{
    OpenLink();
    plc.machine.HoldCio(1, 0x0014);
    for (const uint16_t flags : {0x0040, 0x0080, 0x8000, 0x80C0}) {
        SCOPED_TRACE(flags);
        FinsFault fault = Fault(FinsFault::Kind::Flags);
        fault.flags = flags;
        plc.fins.SetFault(fault);
        EXPECT_EQ(ReadCio(1), std::optional<quint16>(20));
    }
    EXPECT_EQ(station.failCount, 0);
}

// A PLC with a low battery sets the non-fatal CPU error flag in every reply: it connects.
TEST_F(FinsProtocolTest, PlcWithACpuAlarmConnects)
{
    FinsFault lowBattery = Fault(FinsFault::Kind::Flags, -1);
    lowBattery.flags = 0x0040;
    plc.fins.SetFault(lowBattery);
    EXPECT_EQ(Open().code, 0);
}

TEST_F(FinsProtocolTest, ReplyFromAnotherPortIsIgnored)
{
    OpenLink();
    plc.fins.SetFault(Fault(FinsFault::Kind::OtherSender));
    EXPECT_EQ(Read(true, "1004"), std::nullopt);
    EXPECT_EQ(run.LastMs(), 1000);
    EXPECT_EQ(plc.network.DroppedFromOtherPorts(), 1);
    EXPECT_EQ(station.failCount, 1);
}

// The PLC keeps its reply to the read of CIO 0 until the read has given up, then sends it: it
// waits at the client when the read of CIO 1 begins.
TEST_F(FinsProtocolTest, LateReplyIsNotTakenByTheNextRead)
{
    OpenLink();
    plc.machine.HoldCio(0, 0x0111);
    plc.machine.HoldCio(1, 0x0022);
    plc.fins.Hold();
    EXPECT_EQ(ReadCio(0), std::nullopt);
    EXPECT_EQ(plc.fins.Release(), 1);
    clock.Advance(1);
    EXPECT_EQ(ReadCio(1), std::optional<quint16>(34));
    EXPECT_EQ(station.failCount, 1);
}

// Every reply late: each arrives while a later read waits for its own, and must not be taken
// for it. Once the PLC answers in time again, the next read is good.
TEST_F(FinsProtocolTest, LateRepliesArrivingDuringLaterReadsAreDropped)
{
    OpenLink();
    plc.machine.HoldCio(0, 0x0111);
    plc.machine.HoldCio(1, 0x0022);
    for (const int lateMs : {900, 999, 1001, 1050, 1300, 1900}) {
        SCOPED_TRACE(lateMs);
        FinsFault late = Fault(FinsFault::Kind::Late, -1);
        late.delayMs = lateMs;
        plc.fins.SetFault(late);
        for (int i = 0; i < 4; ++i) {
            const bool cio0 = i % 2 == 0;
            const std::optional<quint16> word = ReadCio(cio0 ? 0 : 1);
            if (lateMs < 1000)
                EXPECT_EQ(word, std::optional<quint16>(cio0 ? 273 : 34)) << "read " << i;
            else
                EXPECT_EQ(word, std::nullopt) << "read " << i;
        }
        plc.fins.SetFault({});
        clock.Advance(2000);  // the last late replies come in between reads
        EXPECT_EQ(ReadCio(1), std::optional<quint16>(34));
    }
}

// The test plays the PLC: it answers each request with a reply that echoes another service ID
// first (a late one), then with its own.
TEST_F(FinsProtocolTest, ServiceIdsCountUpAndOnlyTheEchoedOneCounts)
{
    const QString address = QStringLiteral("10.1.2.3");
    station.settings.netAddress = address;
    QByteArray replyTail;  // end code and data
    plc.network.Serve(address, 9600, [&](const QByteArray& request, const SimulatedUdpNetwork::Reply& reply) {
        const QByteArray sid(1, request.size() > 9 ? request.at(9) : '\0');
        const QByteArray otherSid(1, char(sid.at(0) - 1));
        reply(QByteArray::fromHex("C00002000100000000") + otherSid + QByteArray::fromHex("010100001111"),
              false);
        reply(QByteArray::fromHex("C00002000100000000") + sid + QByteArray::fromHex("0101") + replyTail,
              false);
    });
    replyTail = QByteArray::fromHex("00000000");
    OpenLink();
    const struct {
        bool dmArea;
        const char* address;
        const char* request;
        const char* replyTail;
        std::optional<quint16> word;
    } cases[] = {
        {true, "1004", "80000200000000010019010182 03EC 000001", "0000012C", 300},
        {false, "001", "800002000000000100190101B0 0001 000001", "000000FF", 255},
        {false, "000", "800002000000000100190101B0 0000 000001", "00000000", 0},
        {false, "000", "800002000000000100190101B0 0000 000001", "0000", std::nullopt},
    };
    quint8 serviceId = 0x1A;  // the next after the connect's read
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        replyTail = QByteArray::fromHex(c.replyTail);
        EXPECT_EQ(Read(c.dmArea, c.address), c.word);
        EXPECT_EQ(plc.network.Delivered().last(), Request(c.request, serviceId++));
    }
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(FinsProtocolTest, HostNamesAreLookedUpAndOneThatDoesNotResolveIsAPortError)
{
    station.settings.netAddress = QStringLiteral("no-such-plc.invalid");
    PlcOpened opened = Open();
    EXPECT_EQ(opened.code, -1);
    EXPECT_TRUE(opened.portError);
    EXPECT_EQ(opened.whyNot, QStringLiteral("Error de comunicación: no-such-plc.invalid:9600: no se puede "
                                            "resolver el equipo: Host not found"));
    EXPECT_TRUE(plc.network.Delivered().isEmpty());

    plc.network.AddName(QStringLiteral("plc-linea-1"), SimulatedPlc::kAddress);
    station.settings.netAddress = QStringLiteral("plc-linea-1");
    EXPECT_EQ(Open().code, 0);
    EXPECT_EQ(plc.network.PortsMade(), 1);  // made once, connected afresh
}

// Nobody listens at the address: the read is not answered, the PLC is not connected, and the
// station is told of no port error (it does not keep the failed read's count).
TEST_F(FinsProtocolTest, NobodyListeningIsAFailedRead)
{
    station.settings.netAddress = QStringLiteral("10.9.9.9");
    const PlcOpened opened = Open();
    EXPECT_EQ(opened.code, -1);
    EXPECT_EQ(opened.whyNot, QString());
    EXPECT_FALSE(opened.portError);
    EXPECT_EQ(run.LastMs(), 1000);
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(FinsProtocolTest, NetworkGoneFailsTheReadAtOnce)
{
    OpenLink();
    plc.fins.Hold();
    const std::optional<quint16> word = run.Await<std::optional<quint16>>([&](auto done) {
        protocol->Read(false, "0", done);
        clock.Advance(50);
        plc.network.Unplug();
    });
    EXPECT_EQ(word, std::nullopt);
    EXPECT_EQ(run.LastMs(), 50);
    EXPECT_EQ(ReadCio(0), std::nullopt);  // sending fails
    EXPECT_EQ(station.failCount, 2);
}

TEST_F(FinsProtocolTest, WithoutAConnectedClientEveryReadFails)
{
    EXPECT_EQ(ReadCio(0), std::nullopt);
    const PlcStateRead state = State();
    EXPECT_FALSE(state.cio0Bits || state.cio1Bits);
    EXPECT_EQ(station.exchanges, (std::vector<bool>{false, false}));
    EXPECT_EQ(station.failCount, 3);
    OpenLink();
    protocol->Close();
    EXPECT_EQ(ReadCio(0), std::nullopt);
    EXPECT_EQ(station.failCount, 4);
}

// Close cancels what is in flight, whatever step it is at: no done comes after it, and none
// after the protocol is destroyed.
TEST_F(FinsProtocolTest, NothingIsToldAfterCloseOrDestruction)
{
    plc.network.SetTransitMs(5);
    for (const qint64 afterMs : {-1, 0, 3, 500}) {
        SCOPED_TRACE(afterMs);
        for (const bool destroy : {false, true}) {
            OpenLink();
            plc.fins.Hold();
            bool told = false;
            protocol->ReadState([&](const PlcStateRead&) { told = true; });
            if (afterMs >= 0)
                clock.Advance(afterMs);
            const int failures = station.failCount;
            const std::size_t noted = station.exchanges.size();
            if (destroy)
                protocol.reset();
            else
                protocol->Close();
            plc.fins.Release();
            clock.Advance(3000);
            EXPECT_FALSE(told);
            EXPECT_EQ(station.failCount, failures);
            EXPECT_EQ(station.exchanges.size(), noted);
            if (destroy)
                protocol = std::make_unique<FinsProtocol>(station.link);
        }
    }
    // An open cancelled while the client connects.
    bool told = false;
    protocol->Open([&](const PlcOpened&) { told = true; });
    clock.Advance(2);
    protocol->Close();
    clock.Advance(3000);
    EXPECT_FALSE(told);
}

}  // namespace
