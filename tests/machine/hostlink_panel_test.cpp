// A Host Link station (PLC kind 4) and its panel on a virtual clock, against the simulated PLC at
// the far end of an in-process serial line: the link test and each way it fails, the state word,
// the counter and preselection of each poll, the writes that set a piece up, a station that is
// not connected, and the lost link. Every frame the station puts on the line is recorded.

#include "panel_fixture.h"

#include "support/simulated_plc.h"
#include "support/tapped_serial_port.h"

#include <QGuiApplication>

#include <optional>
#include <string>

namespace {

using sim::HostLinkFault;
using sim::hostlink::FaultKind;
using sim::hostlink::PlcMode;

// The replies to the next `count` commands (-1: all of them) spoilt this way.
HostLinkFault Fault(FaultKind kind, int count = 1, std::string code = "15")
{
    HostLinkFault fault;
    fault.kind = kind;
    fault.count = count;
    fault.code = std::move(code);
    return fault;
}

// The commands of one poll: the state word, the counter, the preselection.
const QStringList kPoll{"RR12050001", "RD20000002", "RD20050002"};

const QString kFailed = QStringLiteral("Fallo conexión; código de error = -1 para PLC:4 ");
const QString kCommError = QStringLiteral("Error de comunicación: ");

Qt::CursorShape CursorShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
}

class HostLinkPanelTest : public PanelTest {
protected:
    HostLinkPanelTest() { environment.makeSerialPort = TappedSerialPorts(tap, plc.line.PortFactory()); }

    // A station on COM1 with the station file's speed code (4: 57,600 bit/s).
    std::unique_ptr<StationPanel> Panel(int32_t speedCode = 4)
    {
        StationSettings settings = StationOf(4);
        settings.SetSerial(0, speedCode);
        return MakePanel(settings, environment);
    }

    // A connected panel; the frames so far are forgotten.
    std::unique_ptr<StationPanel> ConnectedPanel()
    {
        auto panel = Panel();
        Connect(*panel);
        EXPECT_TRUE(panel->Station()->Connected()) << panel->LinkIcon->Hint().toStdString();
        tap.writes.clear();
        return panel;
    }

    // A panel whose station had `failures` reads go unanswered before the operator disconnected it.
    std::unique_ptr<StationPanel> DisconnectedPanelWithFailedReads(int failures)
    {
        auto panel = ConnectedPanel();
        plc.hostLink.SetFault(Fault(FaultKind::NoReply, failures));
        for (int poll = 0; poll < failures && panel->Station()->FailCount() < failures; ++poll)
            NextPoll();
        EXPECT_EQ(panel->Station()->FailCount(), failures);
        panel->Station()->Disconnect();
        tap.writes.clear();
        return panel;
    }

    // What the station told of the write with this ticket, and the poll that follows the writes.
    WriteDone Written(uint64_t ticket)
    {
        const size_t pollsBefore = polls.size();
        const auto told = [&] {
            for (const WriteDone& write : writes)
                if (write.ticket == ticket)
                    return std::optional<WriteDone>(write);
            return std::optional<WriteDone>();
        };
        EXPECT_TRUE(vm.clock.AdvanceUntil([&] { return told() && polls.size() > pollsBefore; }, 5000));
        return told().value_or(WriteDone{});
    }

    // The reply to `command` spoilt, each time it is sent.
    void SpoilReplyTo(const QString& command, HostLinkFault fault)
    {
        tap.beforeCommand = [this, command, fault](const QString& sent) {
            if (sent == command)
                plc.hostLink.SetFault(fault);
        };
    }

    SerialTap tap;
    SimulatedPlc plc{vm.clock};
    LinkEnvironment environment = plc.Environment();
};

TEST_F(HostLinkPanelTest, ConnectTestsThePlcPutsItInMonitorModeAndReadsTheStateOnce)
{
    // The line always runs at 57,600 bit/s; the hint tells the station's configured speed.
    const std::pair<int32_t, QString> speeds[] = {{4, QStringLiteral("57600")}, {1, QStringLiteral("9600")}};
    for (const auto& [code, speed] : speeds) {
        SCOPED_TRACE(speed.toStdString());
        plc.hostLink.SetMode(PlcMode::Run);
        tap.writes.clear();
        polls.clear();
        auto panel = Panel(code);
        Station& station = *panel->Station();
        // The attempt shows under the hourglass while the PLC is tested; the state read shows the
        // read icon.
        tap.beforeCommand = [&](const QString& command) {
            if (command == "RR12050001") {
                EXPECT_EQ(IconIndex(panel->ReadIcon), 3);
                return;
            }
            EXPECT_EQ(IconIndex(panel->LinkIcon), 0) << command.toStdString();
            EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectando...."));
            EXPECT_EQ(CursorShown(), Qt::WaitCursor);
            EXPECT_FALSE(station.Connected());
        };

        Connect(*panel);

        EXPECT_TRUE(station.Connected());
        EXPECT_EQ(station.ConnectCode(), 0);
        EXPECT_EQ(station.FailCount(), 0);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
        EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a ") + speed);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(plc.hostLink.Mode(), PlcMode::Monitor);
        ASSERT_EQ(tap.writes.size(), 3);
        EXPECT_EQ(tap.writes[0], QByteArray("@00TS123443*\r\0", 14));
        EXPECT_EQ(tap.writes[1], QByteArray("@00SC0252*\r\0", 12));
        EXPECT_EQ(tap.writes[2], QByteArray("@00RR1205000147*\r\0", 18));
        // The first reading shows at once: the simulated machine stands with its guard closed.
        EXPECT_TRUE(station.Flags().guardClosed);
        EXPECT_FALSE(station.Flags().running);
        EXPECT_EQ(IconIndex(panel->GuardIcon), 5);
        EXPECT_EQ(IconIndex(panel->RunIcon), 8);
        EXPECT_EQ(IconIndex(panel->CounterIcon), 10);
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
        EXPECT_FALSE(station.OnSimulatedMachine());
        EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Estación 1"));

        // Once: the first poll begins a poll interval after the state read ended.
        tap.beforeCommand = {};
        vm.clock.Advance(Station::kPollIntervalMs - 1);
        EXPECT_EQ(tap.writes.size(), 3);
        NextPoll();
        EXPECT_EQ(tap.Commands(), (QStringList{"TS1234", "SC02", "RR12050001"} + kPoll));
        station.Disconnect();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The failure's cause goes into the link hint; the station keeps its failed reads and shows no
// state. The PLC answers again: the same station connects on the operator's next attempt.
TEST_F(HostLinkPanelTest, EachFailedConnectShowsItsCauseAndTheNextAttemptRecovers)
{
    const QString tested = QStringLiteral("Error al testear el PLC @00TS");
    const QString monitor = QStringLiteral("Error al inicializar el PLC a modo Monitorización");
    const struct {
        const char* what;
        std::function<void()> arrange;
        QString hint;
    } cases[] = {
        {"the port cannot be opened", [&] { plc.line.Unplug(); },
         kFailed + kCommError + QStringLiteral("COM1 (simulado): no se puede abrir: el dispositivo no está")},
        {"no test reply (the PLC never answers)",
         [&] { plc.hostLink.SetFault(Fault(FaultKind::NoReply, -1)); }, kFailed + kCommError + tested},
        {"test reply with an error end code",
         [&] { plc.hostLink.SetFault(Fault(FaultKind::ErrorCode, 1, "14")); }, kFailed + kCommError + tested},
        {"no mode reply", [&] { SpoilReplyTo("SC02", Fault(FaultKind::NoReply)); },
         kFailed + kCommError + monitor},
        {"mode reply with an error end code",
         [&] { SpoilReplyTo("SC02", Fault(FaultKind::ErrorCode, 1, "01")); }, kFailed + kCommError + monitor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto panel = DisconnectedPanelWithFailedReads(3);
        Station& station = *panel->Station();
        c.arrange();

        Connect(*panel);

        EXPECT_FALSE(station.Connected());
        EXPECT_EQ(station.ConnectCode(), -1);
        EXPECT_EQ(station.FailCount(), 3);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(), c.hint);
        EXPECT_EQ(IconIndex(panel->GuardIcon), -1);
        EXPECT_EQ(IconIndex(panel->ErrorIcon), -1);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        // A station that did not connect is neither polled nor opened again by itself.
        const qsizetype frames = tap.writes.size();
        vm.clock.Advance(2 * Station::kRetryIntervalMs);
        EXPECT_EQ(tap.writes.size(), frames);

        tap.beforeCommand = {};
        plc.line.Plug();
        plc.hostLink.SetFault({});
        Connect(*panel);
        EXPECT_TRUE(station.Connected()) << panel->LinkIcon->Hint().toStdString();
        EXPECT_EQ(station.FailCount(), 0);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
        EXPECT_EQ(IconIndex(panel->GuardIcon), 5);
        station.Disconnect();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// IR 1205: bit 3 set is a machine that stands, bit 10 a closed guard; every other bit is left alone.
TEST_F(HostLinkPanelTest, StateWordGivesRunningAndGuard)
{
    auto panel = ConnectedPanel();
    const Station& station = *panel->Station();
    const struct {
        uint16_t word;
        bool running;
        bool guardClosed;
    } cases[] = {{0x0400, true, true}, {0x0008, false, false}, {0x0408, false, true}, {0xFBF7, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        plc.machine.HoldCio(1205, c.word);
        tap.writes.clear();
        NextPoll();
        EXPECT_EQ(station.Flags().running, c.running);
        EXPECT_EQ(station.Flags().guardClosed, c.guardClosed);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.running ? 7 : 8);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardClosed ? 5 : 6);
        EXPECT_EQ(tap.Commands(), kPoll);
    }
    EXPECT_EQ(station.FailCount(), 0);
}

// A state read without a good answer changes no flag, whatever the reply held: an error end code
// with the word still in it, an error reply without it, no reply. Each one counts and shows, and
// the poll goes on to the lengths.
TEST_F(HostLinkPanelTest, AFailedStateReadKeepsTheFlagsAndCounts)
{
    auto panel = ConnectedPanel();
    const Station& station = *panel->Station();
    plc.machine.HoldCio(1205, 0x0408);
    NextPoll();
    ASSERT_FALSE(station.Flags().running);
    ASSERT_TRUE(station.Flags().guardClosed);
    plc.machine.HoldCio(1205, 0x0400);

    const std::pair<const char*, HostLinkFault> faults[] = {
        {"error end code", Fault(FaultKind::ErrorCode)},
        {"error reply", Fault(FaultKind::ShortError)},
        {"no reply", Fault(FaultKind::NoReply)},
    };
    int32_t failures = 0;
    for (const auto& [what, fault] : faults) {
        SCOPED_TRACE(what);
        plc.hostLink.SetFault(fault);
        tap.writes.clear();
        const Poll poll = NextPoll();
        ++failures;
        EXPECT_FALSE(station.Flags().running);
        EXPECT_TRUE(station.Flags().guardClosed);
        EXPECT_EQ(IconIndex(panel->RunIcon), 8);
        EXPECT_EQ(station.FailCount(), failures);
        EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
        EXPECT_EQ(panel->ErrorIcon->Hint(), QStringLiteral("Packet Error: ") + QString::number(failures));
        EXPECT_EQ(tap.Commands(), kPoll);
        EXPECT_TRUE(poll.Complete());
    }
    EXPECT_FALSE(station.Lost());
    EXPECT_TRUE(dialogs.messages.isEmpty());

    NextPoll();  // the PLC answers again
    EXPECT_TRUE(station.Flags().running);
    EXPECT_TRUE(station.Flags().guardClosed);
    EXPECT_EQ(IconIndex(panel->RunIcon), 7);
}

// DM 2000-2001 and DM 2005-2006, each read as two words, the low word first, under the read icon.
TEST_F(HostLinkPanelTest, CounterAndPreselectionReadTwoWordsLowFirst)
{
    auto panel = ConnectedPanel();
    tap.beforeCommand = [&](const QString& command) {
        EXPECT_EQ(IconIndex(panel->ReadIcon), 3) << command.toStdString();
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1) << command.toStdString();
    };
    for (int32_t value : {4660, 65536, -1, 150000, 0}) {
        SCOPED_TRACE(value);
        const int32_t preselection = value == 0 ? 7 : -value;
        plc.machine.SetCounter(value);
        plc.machine.SetPreselection(preselection);
        tap.writes.clear();
        const Poll poll = NextPoll();
        EXPECT_EQ(poll.counter, value);
        EXPECT_EQ(poll.preselection, preselection);
        EXPECT_EQ(tap.Commands(), kPoll);
        ASSERT_EQ(tap.writes.size(), 3);
        EXPECT_EQ(tap.writes[1], QByteArray("@00RD2000000256*\r\0", 18));
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    }
    EXPECT_EQ(panel->Station()->FailCount(), 0);
}

// A length read without a good answer is no length (never 0 in its place) and ends the poll;
// it is silent, counted and shown.
TEST_F(HostLinkPanelTest, FailedReadsAreNoLengthsSilentAndCounted)
{
    const struct {
        const char* what;
        std::function<void()> arrange;
        QStringList commands;
        std::optional<int32_t> counter, preselection;
        int32_t failures;
    } cases[] = {
        {"counter unanswered",
         [&] { SpoilReplyTo("RD20000002", Fault(FaultKind::NoReply)); },
         {"RR12050001", "RD20000002"},
         std::nullopt,
         std::nullopt,
         1},
        {"preselection unanswered", [&] { SpoilReplyTo("RD20050002", Fault(FaultKind::NoReply)); }, kPoll,
         4660, std::nullopt, 1},
        {"the PLC silent",
         [&] { plc.hostLink.SetFault(Fault(FaultKind::NoReply, -1)); },
         {"RR12050001", "RD20000002"},
         std::nullopt,
         std::nullopt,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto panel = ConnectedPanel();
        const Station& station = *panel->Station();
        plc.machine.SetCounter(4660);
        plc.machine.SetPreselection(400);
        c.arrange();
        const Poll poll = NextPoll();
        EXPECT_EQ(tap.Commands(), c.commands);
        EXPECT_EQ(poll.counter, c.counter);
        EXPECT_EQ(poll.preselection, c.preselection);
        EXPECT_EQ(station.FailCount(), c.failures);
        EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
        EXPECT_EQ(panel->ErrorIcon->Hint(), QStringLiteral("Packet Error: ") + QString::number(c.failures));
        EXPECT_TRUE(station.Connected());
        EXPECT_FALSE(station.Lost());
        tap.beforeCommand = {};
        plc.hostLink.SetFault({});
    }
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// DM 2005-2006 written in one command, the low word first, under the write icon; the poll that
// follows at once reads it back.
TEST_F(HostLinkPanelTest, PreselectionIsWrittenAsTwoWordsLowFirst)
{
    auto panel = ConnectedPanel();
    Station& station = *panel->Station();
    tap.beforeCommand = [&](const QString& command) {
        if (!command.startsWith(QStringLiteral("WD")))
            return;
        EXPECT_EQ(IconIndex(panel->WriteIcon), 4);
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    };
    const struct {
        int32_t value;
        uint16_t dm2005;
        uint16_t dm2006;
        const char* command;
    } cases[] = {
        {400, 0x0190, 0, "WD200501900000"},     {0, 0, 0, "WD200500000000"},
        {65536, 0, 1, "WD200500000001"},        {150000, 0x49F0, 2, "WD200549F00002"},
        {-2, 0xFFFE, 0xFFFF, "WD2005FFFEFFFF"}, {-400, 0xFE70, 0xFFFF, "WD2005FE70FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        tap.writes.clear();
        polls.clear();
        const WriteDone write = Written(station.WritePreselection(c.value));
        EXPECT_TRUE(write.made);
        EXPECT_TRUE(write.taken);
        EXPECT_EQ(write.value, c.value);
        EXPECT_EQ(write.notice, QString());
        EXPECT_EQ(tap.Commands(), QStringList{QString::fromLatin1(c.command)} + kPoll);
        EXPECT_EQ(plc.machine.ReadDm(2005), c.dm2005);
        EXPECT_EQ(plc.machine.ReadDm(2006), c.dm2006);
        ASSERT_EQ(polls.size(), 1u);
        EXPECT_EQ(polls[0].preselection, c.value);
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    }
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A preselection the PLC does not acknowledge is told with the operator's notice: an error end
// code or no reply (the PLC may have taken it all the same). A PLC left in RUN mode, where writes
// are not executable, is put back into monitor mode and takes it. Writes never count as failed
// reads.
TEST_F(HostLinkPanelTest, ARefusedPreselectionTellsItsNotice)
{
    auto panel = ConnectedPanel();
    Station& station = *panel->Station();
    const struct {
        const char* what;
        std::function<void()> arrange;
        int32_t preselectionAfter;
        bool taken;
    } cases[] = {
        {"error end code", [&] { plc.hostLink.SetFault(Fault(FaultKind::ErrorCode)); }, 400, false},
        {"no reply", [&] { plc.hostLink.SetFault(Fault(FaultKind::NoReply)); }, 400, false},
        {"RUN mode", [&] { plc.hostLink.SetMode(PlcMode::Run); }, 400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plc.machine.SetPreselection(123);
        c.arrange();
        const WriteDone write = Written(station.WritePreselection(400));
        EXPECT_TRUE(write.made);
        EXPECT_EQ(write.taken, c.taken);
        EXPECT_EQ(write.notice, c.taken ? QString() : QStringLiteral("Error en PLC para SetPreselection "));
        EXPECT_EQ(plc.machine.Preselection(), c.preselectionAfter);
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
        plc.hostLink.SetMode(PlcMode::Monitor);
    }
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_TRUE(station.Connected());
}

// The reset reads IR 1201 and writes it back with bit 15 set, the other bits as they were,
// without activity icons; the PLC then clears its counter and the request.
TEST_F(HostLinkPanelTest, ResetSetsBit15AndKeepsTheOtherBits)
{
    auto panel = ConnectedPanel();
    Station& station = *panel->Station();
    tap.beforeCommand = [&](const QString& command) {
        if (!command.contains(QStringLiteral("1201")))
            return;
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1) << command.toStdString();
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1) << command.toStdString();
    };
    plc.machine.WriteCio(1201, 0x0007);
    plc.machine.SetCounter(500);
    polls.clear();
    const WriteDone write = Written(station.RequestCounterReset());
    EXPECT_TRUE(write.made);
    EXPECT_TRUE(write.taken);
    EXPECT_EQ(write.kind, WriteKind::CounterReset);
    EXPECT_EQ(write.notice, QString());
    EXPECT_EQ(tap.Commands(), (QStringList{"RR12010001", "WR12018007"} + kPoll));
    EXPECT_EQ(plc.machine.Counter(), 0);
    EXPECT_EQ(plc.machine.ReadCio(1201), 0x0007);
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].counter, 0);

    // A request still pending is written again as it is.
    plc.machine.HoldCio(1201, 0x8000);
    tap.writes.clear();
    EXPECT_TRUE(Written(station.RequestCounterReset()).taken);
    EXPECT_EQ(tap.Commands(), (QStringList{"RR12010001", "WR12018000"} + kPoll));
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// Without the word as the PLC holds it, nothing is written on a guess: an error end code (its
// word cannot be trusted), an error reply, no reply. Each failed read counts. A write-back the PLC
// does not acknowledge has its own notice.
TEST_F(HostLinkPanelTest, ResetWritesNothingWithoutAWordToChange)
{
    auto panel = ConnectedPanel();
    Station& station = *panel->Station();
    plc.machine.WriteCio(1201, 0x0007);
    plc.machine.SetCounter(500);
    const std::pair<const char*, HostLinkFault> faults[] = {
        {"error end code", Fault(FaultKind::ErrorCode)},
        {"error reply", Fault(FaultKind::ShortError)},
        {"no reply", Fault(FaultKind::NoReply)},
    };
    int32_t failures = 0;
    for (const auto& [what, fault] : faults) {
        SCOPED_TRACE(what);
        tap.writes.clear();
        plc.hostLink.SetFault(fault);
        const WriteDone write = Written(station.RequestCounterReset());
        ++failures;
        EXPECT_TRUE(write.made);
        EXPECT_FALSE(write.taken);
        EXPECT_EQ(write.notice, QStringLiteral("Error leyendo serial RR1201"));
        EXPECT_EQ(tap.Commands(), QStringList{"RR12010001"} + kPoll);
        EXPECT_EQ(plc.machine.Counter(), 500);
        EXPECT_EQ(plc.machine.ReadCio(1201), 0x0007);
        EXPECT_EQ(station.FailCount(), failures);
    }

    tap.writes.clear();
    SpoilReplyTo("WR12018007", Fault(FaultKind::NoReply));
    const WriteDone write = Written(station.RequestCounterReset());
    EXPECT_FALSE(write.taken);
    EXPECT_EQ(write.notice, QStringLiteral("Error grabando serial RR1201.15 and ON"));
    EXPECT_EQ(tap.Commands(), (QStringList{"RR12010001", "WR12018007"} + kPoll));
    EXPECT_EQ(station.FailCount(), failures);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A station that is not connected, never or no longer, has no exchange with its PLC: no poll,
// and a write asked of it is told as not made, without a notice.
TEST_F(HostLinkPanelTest, NotConnectedSendsNothing)
{
    const auto asksAndWaits = [&](Station& station) {
        writes.clear();
        station.WritePreselection(400);
        station.RequestCounterReset();
        vm.clock.Advance(5 * Station::kPollIntervalMs);
        ASSERT_EQ(writes.size(), 2u);
        for (const WriteDone& write : writes) {
            EXPECT_FALSE(write.made);
            EXPECT_EQ(write.notice, QString());
        }
        EXPECT_TRUE(polls.empty());
        EXPECT_TRUE(tap.writes.isEmpty()) << tap.Commands().join(u' ').toStdString();
        EXPECT_EQ(station.FailCount(), 0);
    };

    {
        SCOPED_TRACE("never connected");
        auto panel = Panel();
        asksAndWaits(*panel->Station());
        EXPECT_EQ(plc.line.PortsMade(), 0);
    }
    {
        SCOPED_TRACE("disconnected");
        plc.machine.SetPreselection(123);
        auto panel = ConnectedPanel();
        Station& station = *panel->Station();
        station.Disconnect();
        EXPECT_FALSE(station.Connected());
        EXPECT_EQ(plc.line.OpenPort(), nullptr);  // the port is closed
        for (PictureBox* icon : {panel->LinkIcon, panel->ReadIcon, panel->WriteIcon, panel->ErrorIcon,
                                 panel->GuardIcon, panel->RunIcon, panel->CounterIcon})
            EXPECT_FALSE(icon->HasPicture()) << icon->objectName().toStdString();
        EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a 57600"));
        polls.clear();
        asksAndWaits(station);
        EXPECT_EQ(plc.machine.Preselection(), 123);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// Exchanges without a good answer, one after the other, lose the link from the fourth on (two
// polls of a silent PLC); three in a row are a glitch. An unacknowledged write counts like a
// failed read, and any good exchange starts the count again.
TEST_F(HostLinkPanelTest, FourUnansweredExchangesInARowLoseTheLink)
{
    auto panel = ConnectedPanel();
    const Station& station = *panel->Station();
    const QString plain = QStringLiteral("Estación 1");
    const QString lost = QStringLiteral("Estación 1 — SIN COMUNICACIÓN");

    plc.hostLink.SetFault(Fault(FaultKind::NoReply, 3));
    Written(panel->Station()->WritePreselection(400));  // WD, then the poll's RR 1205 and RD 2000
    EXPECT_EQ(tap.Commands(), (QStringList{"WD200501900000", "RR12050001", "RD20000002"}));
    EXPECT_FALSE(station.Lost());
    EXPECT_EQ(panel->CaptionBar->text(), plain);
    EXPECT_TRUE(NextPoll().Complete());  // answered: the count starts again

    plc.hostLink.SetFault(Fault(FaultKind::NoReply, 4));
    NextPoll();
    EXPECT_FALSE(station.Lost());
    EXPECT_EQ(panel->CaptionBar->text(), plain);
    NextPoll();
    EXPECT_TRUE(station.Lost());
    EXPECT_EQ(panel->CaptionBar->text(), lost);
    EXPECT_TRUE(station.Connected());  // the station reopens it; the operator need not
    EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
    EXPECT_EQ(station.FailCount(), 6);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A lost link is polled no more and reopened every retry interval, without the hourglass,
// until the PLC answers its test; then it is back and polled at once. A reopen that fails keeps
// it lost. The operator's disconnect takes the loss back and stops the reopening.
TEST_F(HostLinkPanelTest, ALostLinkIsReopenedEveryRetryIntervalUntilThePlcAnswers)
{
    auto panel = ConnectedPanel();
    const Station& station = *panel->Station();
    const QString plain = QStringLiteral("Estación 1");
    const QString lost = QStringLiteral("Estación 1 — SIN COMUNICACIÓN");
    tap.beforeCommand = [&](const QString& command) {
        if (command == "TS1234") {
            EXPECT_EQ(CursorShown(), Qt::ArrowCursor);
        }
    };
    // Two polls of a silent PLC lose the link.
    const auto silence = [&] {
        plc.hostLink.SetFault(Fault(FaultKind::NoReply, -1));
        NextPoll();
        NextPoll();
        ASSERT_TRUE(station.Lost());
        tap.writes.clear();
    };

    silence();
    vm.clock.Advance(Station::kRetryIntervalMs - 1);
    EXPECT_TRUE(tap.writes.isEmpty()) << tap.Commands().join(u' ').toStdString();
    plc.hostLink.SetFault({});
    const qint64 reopenedAt = vm.clock.NowMs() + 1;
    const Poll poll = NextPoll();
    EXPECT_TRUE(poll.Complete());
    EXPECT_LT(vm.clock.NowMs() - reopenedAt, Station::kPollIntervalMs);
    EXPECT_EQ(tap.Commands(), (QStringList{"TS1234", "SC02", "RR12050001"} + kPoll));
    EXPECT_FALSE(station.Lost());
    EXPECT_EQ(panel->CaptionBar->text(), plain);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a 57600"));

    silence();
    const qint64 lostAt = vm.clock.NowMs();
    for (int reopen = 1; reopen <= 2; ++reopen) {
        SCOPED_TRACE(reopen);
        vm.clock.Advance(lostAt + reopen * Station::kRetryIntervalMs - 1 - vm.clock.NowMs());
        EXPECT_TRUE(tap.writes.isEmpty()) << tap.Commands().join(u' ').toStdString();
        vm.clock.Advance(1);
        EXPECT_EQ(tap.Commands(), QStringList{"TS1234"});
        vm.clock.Advance(200);  // past the test reply's time-out
        EXPECT_TRUE(station.Lost());
        EXPECT_FALSE(station.Connected());
        EXPECT_EQ(panel->CaptionBar->text(), lost);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(),
                  kFailed + kCommError + QStringLiteral("Error al testear el PLC @00TS"));
        tap.writes.clear();
    }

    panel->Station()->Disconnect();
    EXPECT_FALSE(station.Lost());
    EXPECT_EQ(panel->CaptionBar->text(), plain);
    vm.clock.Advance(3 * Station::kRetryIntervalMs);
    EXPECT_TRUE(tap.writes.isEmpty()) << tap.Commands().join(u' ').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
