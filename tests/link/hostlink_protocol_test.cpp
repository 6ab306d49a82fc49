// The Host Link protocol on a virtual clock, against the simulated PLC at the far end of an
// in-process serial line (or the test itself playing the PLC where the exact bytes matter): the
// link test, the machine operations, the exchanges' judgement and timing, late and spoilt
// replies, the quiet line, a held output, a device gone, and cancelling.

#include "link/hex_text.h"
#include "link/hostlink_protocol.h"
#include "protocol_run.h"
#include "support/simulated_plc.h"
#include "support/tapped_serial_port.h"

#include <gtest/gtest.h>

#include <utility>

using namespace plc;
using sim::HostLinkFault;
using sim::hostlink::FaultKind;
using sim::hostlink::PlcMode;

namespace {

const QByteArray kTestFrame("@00TS123443*\r\0", 14);
const QByteArray kMonitorModeFrame("@00SC0252*\r\0", 12);

HostLinkFault Fault(FaultKind kind, int count = 1, int delayMs = 0)
{
    HostLinkFault fault;
    fault.kind = kind;
    fault.count = count;
    fault.delayMs = delayMs;
    return fault;
}

struct ReadReply {
    bool good = false;
    QString data;
};

class HostLinkProtocolTest : public ::testing::Test {
protected:
    PlcOpened Open() { return run.Open(*protocol); }
    // Opens the link and forgets the link test's frames.
    void OpenLink()
    {
        const PlcOpened opened = Open();
        ASSERT_EQ(opened.code, 0) << opened.whyNot.toStdString();
        plc.line.TakeReceived();
    }
    std::optional<int32_t> Length(PlcLength which)
    {
        return run.Await<std::optional<int32_t>>([&](auto done) { protocol->ReadLength(which, done); });
    }
    PlcWrite Preselection(int32_t value)
    {
        return run.Await<PlcWrite>([&](auto done) { protocol->WritePreselection(value, done); });
    }
    PlcWrite Reset()
    {
        return run.Await<PlcWrite>([&](auto done) { protocol->RequestCounterReset(done); });
    }
    PlcStateRead State()
    {
        return run.Await<PlcStateRead>([&](auto done) { protocol->ReadState(done); });
    }
    ReadReply Read(int words, const QString& header, const QString& address)
    {
        return run.Await<ReadReply>([&](auto done) {
            protocol->Read(words, header, address, [done](bool good, const QString& data) {
                done(ReadReply{good, data});
            });
        });
    }
    ReadReply ReadCounter() { return Read(2, "RD", "2000"); }
    bool Write(const QString& header, const QString& address, const QString& data)
    {
        return run.Await<bool>([&](auto done) { protocol->Write(header, address, data, done); });
    }
    // The commands that came off the line since the last call.
    QStringList Commands() { return SerialTap::CommandsIn(plc.line.TakeReceived()); }
    // The test plays the PLC: `answer` gets each command's bytes as they come off the line.
    void PlayThePlc(std::function<void(const QByteArray& command)> answer)
    {
        plc.line.farEnd = std::move(answer);
    }

    VirtualClock clock;
    SimulatedPlc plc{clock};
    RecordedStation station{plc.Environment()};
    std::unique_ptr<HostLinkProtocol> protocol = std::make_unique<HostLinkProtocol>(station.link);
    ProtocolRun run{&clock};
};

TEST_F(HostLinkProtocolTest, OpensWithTheTestAndMonitorModeFrames)
{
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const PlcOpened opened = Open();
        EXPECT_EQ(opened.code, 0);
        EXPECT_FALSE(opened.simulated);
        EXPECT_FALSE(opened.portError);
        EXPECT_EQ(opened.whyNot, QString());
        EXPECT_EQ(plc.line.TakeReceived(), kTestFrame + kMonitorModeFrame);
        EXPECT_EQ(plc.hostLink.Mode(), PlcMode::Monitor);  // writes are taken from now on
        EXPECT_EQ(plc.line.OpenPort()->Name(), "COM1");
    }
    EXPECT_EQ(plc.line.PortsMade(), 1);  // made once, opened afresh
    EXPECT_EQ(protocol->ConnectedHint(), "Conectado COM:1 a 57600");
    EXPECT_EQ(station.failCount, 0);
    EXPECT_TRUE(station.exchanges.empty());  // the link test is no machine operation
}

TEST_F(HostLinkProtocolTest, EachFailedOpenTellsItsCauseAndTheNextOneRecovers)
{
    const QString tested = QStringLiteral("Error de comunicación: Error al testear el PLC @00TS");
    const QString monitor =
        QStringLiteral("Error de comunicación: Error al inicializar el PLC a modo Monitorización");
    // Spoils the reply to the mode frame only.
    const auto onTheModeReply = [this](HostLinkFault fault) {
        const auto peer = plc.line.farEnd;
        plc.line.farEnd = [this, peer, fault](const QByteArray& bytes) {
            if (bytes.startsWith("@00SC"))
                plc.hostLink.SetFault(fault);
            peer(bytes);
        };
    };
    HostLinkFault errorCode14 = Fault(FaultKind::ErrorCode);
    errorCode14.code = "14";
    HostLinkFault errorCode01 = Fault(FaultKind::ErrorCode);
    errorCode01.code = "01";
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString whyNot;
        qint64 takesMs;
    } cases[] = {
        {"the device is not there", [&] { plc.line.Unplug(); },
         "Error de comunicación: COM1 (simulado): no se puede abrir: el dispositivo no está", 0},
        // 13 characters asked for: 140 ms.
        {"no test reply", [&] { plc.hostLink.SetFault(Fault(FaultKind::NoReply)); }, tested, 140},
        {"test reply with an error end code", [&] { plc.hostLink.SetFault(errorCode14); }, tested, 140},
        // 11 characters asked for: 120 ms.
        {"no mode reply", [&] { onTheModeReply(Fault(FaultKind::NoReply)); }, monitor, 120},
        {"mode reply with an error end code", [&] { onTheModeReply(errorCode01); }, monitor, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto peer = plc.line.farEnd;
        c.arrange();
        const PlcOpened opened = Open();
        EXPECT_EQ(opened.code, -1);
        EXPECT_EQ(opened.whyNot, c.whyNot);
        EXPECT_TRUE(opened.portError);  // the station keeps its FailCount
        EXPECT_EQ(run.LastMs(), c.takesMs);

        plc.line.Plug();
        plc.line.farEnd = peer;
        plc.hostLink.SetFault({});
        EXPECT_EQ(Open().code, 0);
    }
    EXPECT_EQ(station.failCount, 0);
    EXPECT_TRUE(station.exchanges.empty());
}

// Only the beginning of each reply is looked at: "@00TS1234" and "@00SC00".
TEST_F(HostLinkProtocolTest, OpenJudgesTheBeginningOfEachReply)
{
    const struct {
        const char* testReply;
        const char* modeReply;
        int32_t code;
    } cases[] = {
        {"@00TS1234ZZ*\r", "@00SC0050*\r", 0},  // any FCS, any terminator
        {"@00TS1234", "@00SC00", 0},
        {" @00TS123443*\r", "@00SC0050*\r", -1},  // a blank before it
        {"\n@00TS123443*\r", "@00SC0050*\r", -1},
        {"@00TS123443*\r", "@00SC0151*\r", -1},  // an end code other than 00
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.testReply);
        PlayThePlc([&](const QByteArray& command) {
            plc.line.SendToPort(command.startsWith("@00TS") ? c.testReply : c.modeReply);
        });
        EXPECT_EQ(Open().code, c.code);
    }
}

TEST_F(HostLinkProtocolTest, DoesTheMachineOperations)
{
    OpenLink();
    plc.machine.SetCounter(150000);
    EXPECT_EQ(Length(PlcLength::Counter), std::optional<int32_t>(150000));
    EXPECT_EQ(Commands(), QStringList{"RD20000002"});

    const PlcWrite preselection = Preselection(-400);
    EXPECT_TRUE(preselection.made && preselection.taken);
    EXPECT_EQ(plc.machine.Preselection(), -400);
    EXPECT_EQ(Length(PlcLength::Preselection), std::optional<int32_t>(-400));
    EXPECT_EQ(Commands(), (QStringList{"WD2005FE70FFFF", "RD20050002"}));

    // The reset sets bit 15 of IR 1201 and leaves the other bits as they were.
    plc.machine.WriteCio(1201, 0x0007);
    const PlcWrite reset = Reset();
    EXPECT_TRUE(reset.made && reset.taken);
    EXPECT_EQ(Commands(), (QStringList{"RR12010001", "WR12018007"}));
    EXPECT_EQ(plc.machine.ReadCio(1201), 0x8007);
    plc.machine.AdvanceToNow();  // the PLC serves the request
    EXPECT_EQ(plc.machine.Counter(), 0);

    EXPECT_EQ(station.exchanges, std::vector<bool>(5, true));  // the reset is a read and a write
    EXPECT_EQ(station.failCount, 0);
}

TEST_F(HostLinkProtocolTest, LengthsAndPreselectionsAsTwoWordsLowWordFirst)
{
    OpenLink();
    const struct {
        int32_t cm;
        const char* words;
    } cases[] = {
        {4660, "12340000"}, {65536, "00000001"}, {-1, "FFFFFFFF"}, {0, "00000000"}, {400, "01900000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        plc.machine.SetCounter(c.cm);
        EXPECT_EQ(Length(PlcLength::Counter), std::optional<int32_t>(c.cm));
        EXPECT_TRUE(Preselection(c.cm).taken);
        EXPECT_EQ(Commands(), (QStringList{"RD20000002", QStringLiteral("WD2005") + c.words}));
    }
}

TEST_F(HostLinkProtocolTest, StateWordGivesRunningAndGuardAndShowsTheReadFirst)
{
    OpenLink();
    const struct {
        uint16_t word;
        bool running;
        bool guardClosed;
    } cases[] = {{0x0400, true, true}, {0x0008, false, false}, {0x0408, false, true}, {0xFBF7, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        plc.machine.HoldCio(1205, c.word);
        int shownBeforeTheCommand = -1;
        PlayThePlc([&, peer = plc.line.farEnd](const QByteArray& bytes) {
            shownBeforeTheCommand = station.readingShown;
            peer(bytes);
        });
        const int shown = station.readingShown;
        const PlcStateRead state = State();
        EXPECT_EQ(shownBeforeTheCommand, shown + 1);
        EXPECT_EQ(state.running, c.running);
        EXPECT_EQ(state.guardClosed, c.guardClosed);
        EXPECT_FALSE(state.cio0Bits || state.cio1Bits);
        EXPECT_EQ(Commands(), QStringList{"RR12050001"});
        PlayThePlc([this](const QByteArray& bytes) { plc.hostLink.Receive(bytes.toStdString()); });
    }
}

TEST_F(HostLinkProtocolTest, ResetWritesBackTheWordWithBit15AndTellsWhatFailed)
{
    OpenLink();
    for (const auto& [before, written] : {std::pair{0x0007, "WR12018007"}, std::pair{0x8000, "WR12018000"}}) {
        plc.machine.WriteCio(1201, uint16_t(before));
        EXPECT_TRUE(Reset().taken);
        EXPECT_EQ(Commands(), (QStringList{"RR12010001", written}));
    }

    station.exchanges.clear();
    plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    const PlcWrite unread = Reset();
    EXPECT_TRUE(unread.made);
    EXPECT_FALSE(unread.taken);
    EXPECT_EQ(unread.notice, "Error leyendo serial RR1201");
    EXPECT_EQ(Commands(), QStringList{"RR12010001"});  // nothing written on a guess
    EXPECT_EQ(station.failCount, 1);

    // The write back refused (every reply from then on says RUN mode, the mode change's too).
    station.exchanges.clear();
    plc.machine.WriteCio(1201, 0);
    int commands = 0;
    plc.hostLink.onCommand = [&](std::size_t) {
        if (++commands == 2)
            plc.hostLink.SetFault({FaultKind::ErrorCode, -1, "01"});
    };
    const PlcWrite refused = Reset();
    plc.hostLink.onCommand = nullptr;
    plc.hostLink.SetFault({});
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.notice, "Error grabando serial RR1201.15 and ON");
    EXPECT_EQ(Commands(), (QStringList{"RR12010001", "WR12018000", "SC02"}));
    EXPECT_EQ(station.exchanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(station.failCount, 1);  // writes never count
}

// A PLC that restarted in RUN mode refuses every write (end code 01): the write puts it back into
// monitor mode, as the connect does, and is made once more. A PLC that still refuses it (or does
// not take the mode) leaves the write refused, with its notice; it is not tried a third time.
TEST_F(HostLinkProtocolTest, WriteRefusedInRunModePutsThePlcInMonitorModeAndWritesOnceMore)
{
    OpenLink();
    plc.hostLink.SetMode(PlcMode::Run);
    plc.machine.SetPreselection(123);
    station.exchanges.clear();
    const PlcWrite write = Preselection(400);
    EXPECT_TRUE(write.taken);
    EXPECT_EQ(plc.machine.Preselection(), 400);
    EXPECT_EQ(plc.hostLink.Mode(), PlcMode::Monitor);
    EXPECT_EQ(Commands(), (QStringList{"WD200501900000", "SC02", "WD200501900000"}));
    EXPECT_EQ(station.exchanges, std::vector<bool>{true});

    plc.hostLink.SetMode(PlcMode::Run);
    plc.machine.WriteCio(1201, 0x0007);
    EXPECT_TRUE(Reset().taken);
    EXPECT_EQ(Commands(), (QStringList{"RR12010001", "WR12018007", "SC02", "WR12018007"}));

    // Every reply says RUN mode, the mode change's too.
    plc.hostLink.SetFault({FaultKind::ErrorCode, -1, "01"});
    const PlcWrite refused = Preselection(500);
    EXPECT_FALSE(refused.taken);
    EXPECT_EQ(refused.notice, "Error en PLC para SetPreselection ");
    EXPECT_EQ(Commands(), (QStringList{"WD200501F40000", "SC02"}));
    plc.hostLink.SetFault({});
    EXPECT_EQ(station.failCount, 0);  // writes never count
}

// A read asks for one character more than its reply holds, so it lasts its whole time-out; the
// fast read ends at the reply's terminator. A write ends when its 11 characters are in. The
// replies taken are the same either way.
TEST_F(HostLinkProtocolTest, ReadsLastTheirTimeOutUnlessTheFastReadIsChosen)
{
    plc.line.SetTransitMs(3);  // each way
    OpenLink();
    plc.machine.SetCounter(150000);
    plc.machine.HoldCio(1205, 0x0400);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast read" : "designed timing");
        station.environment.options.fastRead = fast;
        EXPECT_EQ(State().guardClosed, std::optional<bool>(true));
        // The time-out runs from the moment the command has left the port.
        EXPECT_EQ(run.LastMs(), fast ? 6 : 170);
        EXPECT_EQ(Length(PlcLength::Counter), std::optional<int32_t>(150000));
        EXPECT_EQ(run.LastMs(), fast ? 6 : 210);
        EXPECT_TRUE(Preselection(400).taken);
        EXPECT_EQ(run.LastMs(), 6);
    }
    EXPECT_EQ(station.failCount, 0);
}

TEST_F(HostLinkProtocolTest, SpoiledRepliesFailReadsAndWrites)
{
    OpenLink();
    plc.machine.SetCounter(65536);
    const auto spoilt = [](FaultKind kind, const char* code = "15", char extra = '\n') {
        HostLinkFault fault = Fault(kind);
        fault.code = code;
        fault.extra = extra;
        return fault;
    };
    const struct {
        const char* what;
        HostLinkFault fault;
    } readFaults[] = {{"no reply", spoilt(FaultKind::NoReply)},
                      {"wrong FCS", spoilt(FaultKind::BadFcs)},
                      {"error code", spoilt(FaultKind::ErrorCode)},
                      {"short error reply", spoilt(FaultKind::ShortError)},
                      {"short reply with end code 00", spoilt(FaultKind::ShortError, "00")},
                      {"a line feed after it", spoilt(FaultKind::ExtraChar)},
                      {"a character after it", spoilt(FaultKind::ExtraChar, "15", '0')}};
    int failures = 0;
    for (const auto& c : readFaults) {
        SCOPED_TRACE(c.what);
        plc.hostLink.SetFault(c.fault);
        EXPECT_FALSE(ReadCounter().good);
        EXPECT_EQ(station.failCount, ++failures);
        const ReadReply next = ReadCounter();  // the fault spoilt one reply; the next is taken whole
        EXPECT_TRUE(next.good);
        EXPECT_EQ(next.data, "00000001");
    }
    const struct {
        const char* what;
        HostLinkFault fault;
    } writeFaults[] = {{"no reply", spoilt(FaultKind::NoReply)},
                       {"wrong FCS", spoilt(FaultKind::BadFcs)},
                       {"FCS error code", spoilt(FaultKind::ErrorCode, "13")},
                       {"short error reply", spoilt(FaultKind::ShortError, "15")}};
    for (const auto& c : writeFaults) {
        SCOPED_TRACE(c.what);
        plc.hostLink.SetFault(c.fault);
        EXPECT_FALSE(Write("WD", "2005", "01900000"));
        EXPECT_EQ(station.failCount, failures);  // writes never count
        EXPECT_TRUE(Write("WD", "2005", "01900000"));
    }
}

TEST_F(HostLinkProtocolTest, SpareCharacterAfterAWriteIsNotTheNextReply)
{
    OpenLink();
    plc.machine.SetCounter(4660);
    plc.hostLink.SetFault(Fault(FaultKind::ExtraChar));
    EXPECT_TRUE(Write("WD", "2005", "01900000"));  // 11 characters in, the LF left over
    const ReadReply read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "12340000");
    EXPECT_EQ(station.failCount, 0);
}

TEST_F(HostLinkProtocolTest, SlowReplyIsTakenWhenItIsInWithinTheTimeOut)
{
    OpenLink();
    plc.machine.SetCounter(150000);
    plc.hostLink.SetFault(Fault(FaultKind::Slow, 1, 11));  // 19 characters, the last at 198 ms
    ReadReply read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");

    plc.hostLink.SetFault(Fault(FaultKind::Slow, 1, 12));  // the last at 216 ms: too late
    EXPECT_FALSE(ReadCounter().good);
    read = ReadCounter();  // what was still coming fell into the quiet wait
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_EQ(station.failCount, 1);
}

// The PLC keeps its reply to the first read until the read has given up, then sends it: it
// arrives before the next read begins.
TEST_F(HostLinkProtocolTest, LateReplyIsNotTakenByTheNextRead)
{
    OpenLink();
    plc.machine.SetCounter(150000);
    plc.machine.HoldCio(1205, 0x0400);
    plc.hostLink.Hold();
    EXPECT_EQ(State().guardClosed, std::nullopt);
    EXPECT_EQ(station.failCount, 1);
    EXPECT_EQ(plc.hostLink.Release(), 1);
    clock.Advance(1);
    EXPECT_EQ(plc.line.OpenPort()->BytesAvailable(), 15);  // "@00RR000400" FCS "*" CR
    const ReadReply read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_EQ(station.failCount, 1);
}

// A PLC whose every reply is late, around the read time-outs (170 ms for one word, 210 ms for
// two): the preselection and the counter are read in turn with the same header and length, so
// only the timing tells their replies apart. A reply that comes within the quiet wait after its
// own time-out is never taken as another read's, and once the PLC answers in time again the
// next read is good. With the fast read as well.
TEST_F(HostLinkProtocolTest, LateRepliesAreNeverTakenByAnotherExchange)
{
    OpenLink();
    plc.machine.SetCounter(150000);
    plc.machine.SetPreselection(4660);
    plc.machine.HoldCio(1205, 0x0400);
    for (const bool fast : {false, true}) {
        station.environment.options.fastRead = fast;
        for (const int lateMs : {100, 169, 171, 190, 209, 211, 230, 300, 380, 419}) {
            SCOPED_TRACE(QStringLiteral("late %1 ms, fast read %2").arg(lateMs).arg(fast).toStdString());
            plc.hostLink.SetFault(Fault(FaultKind::Late, -1, lateMs));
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
                const ReadReply read = Read(r.words, r.header, r.address);
                EXPECT_EQ(read.good, lateMs < r.timeOutMs) << r.address;
                if (read.good) {
                    EXPECT_EQ(read.data, r.data) << r.address;
                }
            }
            plc.hostLink.SetFault({});
            EXPECT_EQ(ReadCounter().data, "49F00002");
            EXPECT_EQ(Read(2, "RD", "2005").data, "12340000");
        }
    }
}

TEST_F(HostLinkProtocolTest, LateWriteAcknowledgementIsNotTheNextRead)
{
    OpenLink();
    plc.machine.SetCounter(150000);
    plc.hostLink.SetFault(Fault(FaultKind::Late, 1, 260));
    EXPECT_FALSE(Write("WD", "2005", "01900000"));
    EXPECT_EQ(run.LastMs(), 120);  // 11 characters asked for
    const ReadReply read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_EQ(station.failCount, 0);
}

// After an exchange without a good reply, the next command waits until the line has been quiet
// for 250 ms, counted from the failure, dropping what arrives; a line that never falls quiet is
// given up on after 1 s. After a good reply the next command goes at once.
TEST_F(HostLinkProtocolTest, TheNextCommandWaitsForAQuietLine)
{
    OpenLink();
    qint64 commandAt = -1;
    PlayThePlc([&, peer = plc.line.farEnd](const QByteArray& bytes) {
        commandAt = clock.NowMs();
        peer(bytes);
    });
    const auto nextCommandAfter = [&](qint64 pauseMs) {
        clock.Advance(pauseMs);
        const qint64 asked = clock.NowMs();
        EXPECT_TRUE(ReadCounter().good);
        return commandAt - asked;
    };
    plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(nextCommandAfter(0), 250);
    EXPECT_EQ(nextCommandAfter(0), 0);  // after a good reply

    plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(nextCommandAfter(100), 150);  // quiet counted from the failure
    plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(nextCommandAfter(300), 0);

    // Noise every 100 ms from 50 ms after the failure: each piece starts the quiet time afresh,
    // and the wait is given up on 1 s after it began.
    plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    EXPECT_FALSE(ReadCounter().good);
    std::vector<std::unique_ptr<Timer>> noise;
    for (int at = 50; at < 1000; at += 100) {
        noise.push_back(clock.MakeTimer([this] { plc.line.SendToPort("~"); }));
        noise.back()->Start(at);
    }
    EXPECT_EQ(nextCommandAfter(0), 1000);
}

TEST_F(HostLinkProtocolTest, InputBeforeTheCommandIsDropped)
{
    OpenLink();
    // A reply that would pass for this read, already waiting before the command goes out.
    plc.line.SendToPort("@00RR00ABCD44*\r");
    clock.Advance(1);
    plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    EXPECT_FALSE(Read(0, "RR", "1205").good);
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(HostLinkProtocolTest, DataIsUpperCasedAndFilledBeforeTheCheck)
{
    OpenLink();
    QByteArray reply;
    PlayThePlc([&](const QByteArray&) { plc.line.SendToPort(reply); });
    reply = "@00RR00abcd44*\r";
    ReadReply read = Read(0, "RR", "1205");
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "ABCD");

    reply = "@00RR00ABCD45*\r";  // wrong FCS
    read = Read(0, "RR", "1205");
    EXPECT_FALSE(read.good);
    EXPECT_EQ(read.data, "ABCD");
    EXPECT_EQ(station.failCount, 1);

    reply = "@00RR00ABCD44";  // no terminator
    read = Read(0, "RR", "1205");
    EXPECT_FALSE(read.good);
    EXPECT_EQ(read.data, "ABCD");
}

// The fast read ends as soon as the reply's terminator is in: characters that follow later are
// not part of it (and are dropped before the next command). The designed read lasts its whole
// time-out and takes them in, which spoils the reply.
TEST_F(HostLinkProtocolTest, FastReadEndsAtTheTerminator)
{
    OpenLink();
    std::unique_ptr<Timer> later;
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast read" : "designed timing");
        station.environment.options.fastRead = fast;
        PlayThePlc([&](const QByteArray&) {
            plc.line.SendToPort("@00RR00ABCD44*\r");
            later = clock.MakeTimer([this] { plc.line.SendToPort("X"); });
            later->Start(80);
        });
        const ReadReply read = Read(0, "RR", "1205");
        EXPECT_EQ(read.good, fast);
        EXPECT_EQ(read.data, "ABCD");
        clock.Advance(100);
        PlayThePlc([&](const QByteArray&) { plc.line.SendToPort("@00RR00123444*\r"); });
        const ReadReply next = Read(0, "RR", "1205");  // the X was not taken
        EXPECT_TRUE(next.good);
        EXPECT_EQ(next.data, "1234");
    }
}

// A stray XOFF after a reply holds the port's output: the next command cannot leave within the
// write time-out (100 ms a character plus 1 s). That exchange fails; its bytes are dropped and
// output resumed, and the one after it is good.
TEST_F(HostLinkProtocolTest, StrayXoffCostsOneExchange)
{
    OpenLink();
    plc.machine.SetCounter(150000);
    HostLinkFault xoff = Fault(FaultKind::ExtraChar);
    xoff.extra = '\x13';
    plc.hostLink.SetFault(xoff);
    ReadReply read = ReadCounter();  // the XOFF itself never reaches the reader
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_TRUE(plc.line.OpenPort()->OutputHeld());
    plc.line.TakeReceived();

    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(run.LastMs(), 18 * 100 + 1000);
    EXPECT_EQ(station.failCount, 1);
    EXPECT_EQ(plc.line.TakeReceived(), QByteArray());  // the held frame never left
    EXPECT_FALSE(plc.line.OpenPort()->OutputHeld());

    read = ReadCounter();
    EXPECT_TRUE(read.good);
    EXPECT_EQ(read.data, "49F00002");
    EXPECT_TRUE(Write("WD", "2005", "01900000"));
    EXPECT_EQ(plc.machine.Preselection(), 400);
    EXPECT_EQ(station.failCount, 1);
}

TEST_F(HostLinkProtocolTest, EveryUnansweredReadCounts)
{
    OpenLink();
    plc.hostLink.SetFault(Fault(FaultKind::NoReply, -1));
    for (int i = 1; i <= 3; ++i) {
        const ReadReply read = Read(0, "RR", "1205");
        EXPECT_FALSE(read.good);
        EXPECT_EQ(read.data, "");  // taken from the (empty) reply before it was judged
        EXPECT_EQ(station.failCount, i);
    }
    EXPECT_FALSE(Write("WD", "2005", "00000000"));
    EXPECT_EQ(station.failCount, 3);

    // The machine operations of a PLC that stopped answering: no length, the operator's notices.
    EXPECT_EQ(Length(PlcLength::Counter), std::nullopt);
    EXPECT_EQ(Preselection(500).notice, "Error en PLC para SetPreselection ");
    EXPECT_EQ(Reset().notice, "Error leyendo serial RR1201");
    const PlcStateRead state = State();
    EXPECT_FALSE(state.running || state.guardClosed);
    EXPECT_EQ(station.exchanges, std::vector<bool>(4, false));
    EXPECT_EQ(station.failCount, 6);
}

TEST_F(HostLinkProtocolTest, DeviceGoneFailsAtOnceAndCountsReadsOnly)
{
    OpenLink();
    // Gone while a read waits: it fails at once, not at its time-out.
    plc.hostLink.Hold();
    const ReadReply read = run.Await<ReadReply>([&](auto done) {
        protocol->Read(2, "RD", "2000", [done](bool good, const QString& data) {
            done(ReadReply{good, data});
        });
        clock.Advance(50);
        plc.line.Unplug();
    });
    EXPECT_FALSE(read.good);
    EXPECT_EQ(read.data, "");
    EXPECT_LT(run.LastMs(), 210);
    EXPECT_EQ(station.failCount, 1);

    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(station.failCount, 2);
    EXPECT_FALSE(Write("WD", "2005", "00000000"));
    EXPECT_EQ(station.failCount, 2);

    const PlcOpened opened = Open();
    EXPECT_TRUE(opened.portError);
    EXPECT_TRUE(opened.whyNot.startsWith("Error de comunicación: COM1")) << opened.whyNot.toStdString();
}

TEST_F(HostLinkProtocolTest, WithoutAnOpenPortEveryExchangeFails)
{
    EXPECT_FALSE(Read(0, "RR", "1205").good);
    EXPECT_FALSE(Write("WD", "2005", "00000000"));
    EXPECT_EQ(State().running, std::nullopt);
    EXPECT_EQ(station.failCount, 2);
    OpenLink();
    protocol->Close();
    EXPECT_EQ(plc.line.OpenPort(), nullptr);
    EXPECT_FALSE(ReadCounter().good);
    EXPECT_EQ(station.failCount, 3);
    EXPECT_EQ(plc.line.Received(), QByteArray());
}

// Close cancels what is in flight, whatever step it is at: no done comes after it, and none
// after the protocol is destroyed.
TEST_F(HostLinkProtocolTest, NothingIsToldAfterCloseOrDestruction)
{
    plc.line.SetTransitMs(5);
    const struct {
        const char* when;
        qint64 afterMs;
        bool failFirst;  // a failed read first, so that the next one waits for a quiet line
    } cases[] = {{"before it begins", -1, false},
                 {"while the command is on the line", 2, false},
                 {"while the read waits", 100, false},
                 {"while the line settles", 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        for (const bool destroy : {false, true}) {
            OpenLink();
            if (c.failFirst) {
                plc.hostLink.SetFault(Fault(FaultKind::NoReply));
                EXPECT_FALSE(ReadCounter().good);
            }
            const int failures = station.failCount;
            const std::size_t noted = station.exchanges.size();
            bool told = false;
            protocol->ReadLength(PlcLength::Counter, [&](std::optional<int32_t>) { told = true; });
            if (c.afterMs >= 0)
                clock.Advance(c.afterMs);
            if (destroy)
                protocol.reset();
            else
                protocol->Close();
            clock.Advance(2000);
            EXPECT_FALSE(told);
            EXPECT_EQ(station.failCount, failures);
            EXPECT_EQ(station.exchanges.size(), noted);
            if (destroy)
                protocol = std::make_unique<HostLinkProtocol>(station.link);
        }
    }
}

// A station that closes the link when it hears of an exchange (a lost link) stops the operation
// there: the reset's write is not made and its done never comes.
TEST_F(HostLinkProtocolTest, CloseFromTheStationsReportStopsTheOperation)
{
    OpenLink();
    station.onExchange = [this] { protocol->Close(); };
    bool told = false;
    protocol->RequestCounterReset([&](const PlcWrite&) { told = true; });
    clock.Advance(1000);
    EXPECT_FALSE(told);
    EXPECT_EQ(Commands(), QStringList{"RR12010001"});
    EXPECT_EQ(station.exchanges, std::vector<bool>{true});
}

// The tap the console's tests put between a station and its port: it sees every frame and runs
// its step before each one goes out, here to spoil the reply to the mode frame only.
TEST(TappedSerialPort, SeesEveryFrameAndArmsAFaultBeforeOne)
{
    VirtualClock clock;
    SimulatedPlc plc(clock);
    SerialTap tap;
    LinkEnvironment environment = plc.Environment();
    environment.makeSerialPort = TappedSerialPorts(tap, plc.line.PortFactory());
    RecordedStation station(environment);
    HostLinkProtocol protocol(station.link);
    tap.beforeCommand = [&](const QString& command) {
        if (command == "SC02")
            plc.hostLink.SetFault(Fault(FaultKind::NoReply));
    };
    ProtocolRun run(&clock);
    EXPECT_EQ(run.Open(protocol).whyNot,
              "Error de comunicación: Error al inicializar el PLC a modo Monitorización");
    EXPECT_EQ(tap.writes, (QByteArrayList{kTestFrame, kMonitorModeFrame}));
    EXPECT_EQ(tap.Commands(), (QStringList{"TS1234", "SC02"}));
    tap.beforeCommand = nullptr;
    EXPECT_EQ(run.Open(protocol).code, 0);
    EXPECT_EQ(plc.line.PortsMade(), 1);
}

}  // namespace
