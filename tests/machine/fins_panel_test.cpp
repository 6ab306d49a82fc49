// A FINS station (PLC kind 6) and its panel on a virtual clock, against the simulated PLC on an
// in-process UDP network: the connection and each way it fails, the CIO state words and the
// icons of each machine type, and the operations that do nothing on this link.

#include "panel_fixture.h"

#include "link/fins_protocol.h"
#include "support/simulated_plc.h"

#include <QGuiApplication>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace {

sim::FinsFault NoReply(int count = 1)
{
    sim::FinsFault fault;
    fault.kind = sim::FinsFault::Kind::NoReply;
    fault.count = count;
    return fault;
}

// The memory area of a read request (82 DM, B0 CIO) and its word.
struct Requested {
    uint8_t area = 0;
    int word = -1;
    bool operator==(const Requested&) const = default;
};
Requested RequestedIn(const QByteArray& request)
{
    if (request.size() < 15)
        return {};
    return {uint8_t(request[12]), (uint8_t(request[13]) << 8) | uint8_t(request[14])};
}
void PrintTo(const Requested& r, std::ostream* os)
{
    *os << std::hex << int(r.area) << "/" << std::dec << r.word;
}

const Requested kIdentification{0x82, 1004};
const Requested kCio0{0xB0, 0};
const Requested kCio1{0xB0, 1};

class FinsPanelTest : public PanelTest {
protected:
    // The simulated PLC's FINS peer at its address, as SimulatedPlc serves it, able to spoil the
    // reply to one chosen read.
    FinsPanelTest()
    {
        plc.network.Serve(QString::fromLatin1(SimulatedPlc::kAddress), 9600,
                          [this](const QByteArray& request, const SimulatedUdpNetwork::Reply& reply) {
                              if (spoilNext_ && RequestedIn(request) == spoilNext_->first) {
                                  plc.fins.SetFault(spoilNext_->second);
                                  spoilNext_.reset();
                              }
                              plc.fins.Receive(request,
                                               [reply](const QByteArray& response, sim::FinsPeer::From from) {
                                                   reply(response, from == sim::FinsPeer::From::OtherSender);
                                               });
                          });
    }

    // A station of this machine type at this address (the simulated PLC's by default).
    std::unique_ptr<StationPanel> Panel(const QString& type = QString(),
                                        const QString& address = QString::fromLatin1(SimulatedPlc::kAddress))
    {
        StationSettings settings = StationOf(6);
        settings.machineType = type;
        settings.netAddress = address;
        return MakePanel(settings, environment);
    }

    std::unique_ptr<StationPanel> ConnectedPanel(const QString& type = QString())
    {
        auto panel = Panel(type);
        Connect(*panel);
        EXPECT_TRUE(panel->Station()->Connected()) << panel->LinkIcon->Hint().toStdString();
        return panel;
    }

    // A panel whose station had two reads go unanswered before the operator disconnected it.
    std::unique_ptr<StationPanel> DisconnectedPanelWithFailedReads()
    {
        auto panel = ConnectedPanel();
        plc.fins.SetFault(NoReply(2));
        NextPoll();
        EXPECT_EQ(panel->Station()->FailCount(), 2);
        panel->Station()->Disconnect();
        return panel;
    }

    // What was asked of the PLC since the last call, one read a line.
    std::vector<Requested> Requests()
    {
        std::vector<Requested> requests;
        for (qsizetype i = seen_; i < plc.network.Delivered().size(); ++i)
            requests.push_back(RequestedIn(plc.network.Delivered()[i]));
        seen_ = plc.network.Delivered().size();
        return requests;
    }

    // The reply to the next read of `read` spoilt by `fault`.
    void SpoilNextReplyTo(const Requested& read, const sim::FinsFault& fault) { spoilNext_ = {read, fault}; }

    void Hold(int word, uint16_t value) { plc.machine.HoldCio(word, value); }

    SimulatedPlc plc{vm.clock};
    LinkEnvironment environment = plc.Environment();

private:
    qsizetype seen_ = 0;
    std::optional<std::pair<Requested, sim::FinsFault>> spoilNext_;
};

TEST_F(FinsPanelTest, ConnectReadsDm1004AndShowsTheAddress)
{
    auto panel = Panel();
    Station& station = *panel->Station();
    Connect(*panel);

    EXPECT_TRUE(station.Connected());
    EXPECT_EQ(station.ConnectCode(), 0);
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado TCP/IP:192.168.250.1"));
    ASSERT_FALSE(plc.network.Delivered().isEmpty());
    EXPECT_EQ(plc.network.Delivered()[0], QByteArray::fromHex("800002000000000100190101"
                                                              "8203EC000001"));
    // Then the machine state once.
    EXPECT_EQ(Requests(), (std::vector<Requested>{kIdentification, kCio0, kCio1}));
    EXPECT_EQ(IconIndex(panel->CounterIcon), 10);
    EXPECT_TRUE(polls.empty());

    // Failed reads show until the operator disconnects; then nothing is asked of the PLC, and
    // the next connection, on the same client, starts the count again.
    plc.fins.SetFault(NoReply());
    NextPoll();
    EXPECT_EQ(station.FailCount(), 1);
    EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
    station.Disconnect();
    EXPECT_FALSE(station.Connected());
    EXPECT_EQ(IconIndex(panel->LinkIcon), -1);
    EXPECT_EQ(IconIndex(panel->ErrorIcon), -1);
    Requests();
    Advance(5 * Station::kPollIntervalMs);
    EXPECT_TRUE(Requests().empty());

    Connect(*panel);
    EXPECT_TRUE(station.Connected());
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_EQ(plc.network.PortsMade(), 1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// No reply to DM 1004 within the receive time-out: a failure without error text. The failed read
// counted, and the attempt cleared the count with the others.
TEST_F(FinsPanelTest, NoReplyToTheTestReadFailsWithoutErrorText)
{
    auto panel = DisconnectedPanelWithFailedReads();
    Station& station = *panel->Station();
    plc.fins.SetFault(NoReply(-1));
    station.Connect();
    Advance(FinsProtocol::kReceiveTimeoutMs - 1);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 0);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectando...."));
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Advance(1);

    EXPECT_FALSE(station.Busy());
    EXPECT_FALSE(station.Connected());
    EXPECT_EQ(station.ConnectCode(), -1);
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -1 para PLC:6 "));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Requests();
    Advance(2 * Station::kRetryIntervalMs);
    EXPECT_TRUE(Requests().empty());
}

// The client cannot be set up (a station file without a TCPIP attribute, a name that does not
// resolve): its message ends the hint, and nothing is sent.
TEST_F(FinsPanelTest, AClientErrorEndsInTheHintWithItsMessage)
{
    const QString prefix =
        QStringLiteral("Fallo conexión; código de error = -1 para PLC:6 Error de comunicación: ");
    for (const QString& address : {QString(), QStringLiteral("plc-corte")}) {
        SCOPED_TRACE(address.toStdString());
        auto panel = Panel(QString(), address);
        Connect(*panel);
        EXPECT_FALSE(panel->Station()->Connected());
        EXPECT_EQ(panel->Station()->FailCount(), 0);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        const QString hint = panel->LinkIcon->Hint();
        EXPECT_TRUE(hint.startsWith(prefix)) << hint.toStdString();
        EXPECT_GT(hint.size(), prefix.size()) << "the client's message is missing";
    }
    EXPECT_TRUE(plc.network.Delivered().isEmpty());
}

// CIO 0 bits 0-11 and CIO 1 bits 0-5 fill the flags; what the icons show of them depends on the
// machine type: "ZK" and "Q250-RX" their own way, any other type (even "zk") the guard and run
// flags, which FINS never fills, and the counter.
TEST_F(FinsPanelTest, CioWordsFillTheFlagsAndTheIconsOfEachType)
{
    const struct {
        const char* type;
        uint16_t cio0;
        uint16_t cio1;
        int guardIcon;
        int runIcon;      // -1: not drawn
        int counterIcon;  // -1: not drawn
    } cases[] = {
        {"ZK", 0x0001, 0x001C, 5, 7, -1},
        {"ZK", 0x0002, 0x001C, 5, 7, -1},
        {"ZK", 0x0000, 0x001C, 5, 8, -1},
        {"ZK", 0x0001, 0x0018, 6, 8, -1},  // one of the three guard switches open
        {"ZK", 0x0001, 0x0014, 6, 8, -1},
        {"ZK", 0x0001, 0x000C, 6, 8, -1},
        {"ZK", 0xF000, 0xFFC0, 6, 8, -1},  // only bits 0-11 and 0-5 count
        {"Q250-RX", 0x000F, 0x0000, 5, -1, -1},
        {"Q250-RX", 0x0007, 0x001C, 6, -1, -1},
        {"Q250-RX", 0x000E, 0x001C, 6, -1, -1},
        {"zk", 0x0001, 0x001C, 6, 8, 10},
        {"", 0x0FFF, 0x003F, 6, 8, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.cio0 << "/" << c.cio1);
        Hold(0, c.cio0);
        Hold(1, c.cio1);
        auto panel = ConnectedPanel(QString::fromLatin1(c.type));
        const MachineFlags& flags = panel->Station()->Flags();
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(flags.cio0Bits[i], ((c.cio0 >> i) & 1) != 0) << "CIO 0 bit " << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(flags.cio1Bits[i], ((c.cio1 >> i) & 1) != 0) << "CIO 1 bit " << i;
        EXPECT_FALSE(flags.guardClosed);
        EXPECT_FALSE(flags.running);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardIcon);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.runIcon);
        EXPECT_EQ(IconIndex(panel->CounterIcon), c.counterIcon);
        EXPECT_EQ(panel->Station()->FailCount(), 0);
        panel->Station()->Disconnect();
    }
}

// A word without an answer keeps its bits as they were; the other word is taken all the same.
TEST_F(FinsPanelTest, EachCioWordUpdatesOnItsOwn)
{
    const struct {
        const char* what;
        Requested unanswered;
        bool cio0Kept;
        bool cio1Kept;
        int guardIcon;
    } cases[] = {
        {"CIO 0 unanswered", kCio0, true, false, 6},
        {"CIO 1 unanswered", kCio1, false, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Hold(0, 0x0003);
        Hold(1, 0x001C);
        auto panel = ConnectedPanel(QStringLiteral("ZK"));
        const MachineFlags& flags = panel->Station()->Flags();
        ASSERT_EQ(IconIndex(panel->RunIcon), 7);
        Hold(0, 0x0000);
        Hold(1, 0x0000);
        SpoilNextReplyTo(c.unanswered, NoReply());
        Requests();
        NextPoll();
        EXPECT_EQ(Requests(), (std::vector<Requested>{kCio0, kCio1}));
        EXPECT_EQ(flags.cio0Bits[0], c.cio0Kept);
        EXPECT_EQ(flags.cio0Bits[1], c.cio0Kept);
        EXPECT_EQ(flags.cio1Bits[2], c.cio1Kept);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardIcon);
        EXPECT_EQ(IconIndex(panel->RunIcon), 8);
        EXPECT_EQ(panel->Station()->FailCount(), 1);
        EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
        EXPECT_EQ(panel->ErrorIcon->Hint(), QStringLiteral("Packet Error: 1"));
        panel->Station()->Disconnect();
    }
}

// The PLC holds no counter and no preselection for this link: a poll reads both as 0 without
// asking, and the writes are not made.
TEST_F(FinsPanelTest, CounterAndPreselectionAreNotOnThisLink)
{
    plc.machine.SetCounter(500);
    plc.machine.SetPreselection(123);
    auto panel = ConnectedPanel();
    Station& station = *panel->Station();
    Requests();

    const Poll poll = NextPoll();
    EXPECT_EQ(poll.counter, 0);
    EXPECT_EQ(poll.preselection, 0);
    const uint64_t preselection = station.WritePreselection(400);
    const uint64_t reset = station.RequestCounterReset();
    ASSERT_TRUE(vm.clock.AdvanceUntil([&] { return writes.size() == 2; }, 1000));
    EXPECT_EQ(writes[0].ticket, preselection);
    EXPECT_EQ(writes[1].ticket, reset);
    for (const WriteDone& write : writes) {
        EXPECT_FALSE(write.made);
        EXPECT_EQ(write.notice, QString());
    }
    const std::vector<Requested> requests = Requests();
    EXPECT_FALSE(requests.empty());
    for (const Requested& request : requests)
        EXPECT_EQ(request.area, 0xB0) << "only the CIO words are read";
    EXPECT_EQ(plc.machine.Preselection(), 123);
    EXPECT_EQ(plc.machine.Counter(), 500);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

}  // namespace
