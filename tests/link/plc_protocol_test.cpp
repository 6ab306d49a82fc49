// The protocol factory: a kind the console does not know, the vendor library's kind on the
// built-in machine, and stations of each kind side by side in one environment. All on a virtual
// clock against the simulated PLC. (The Host Link and FINS protocols on their own:
// hostlink_protocol_test, fins_protocol_test and the tests over real lines.)

#include "link/easycom.h"
#include "link/easycom_builtin.h"
#include "link/plc_protocol_factory.h"
#include "link/station.h"
#include "protocol_run.h"
#include "sim/machine.h"
#include "support/simulated_plc.h"
#include "support/virtual_station.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace plc;

namespace {

// Counts every call the vendor library gets.
class CountingEasyCom final : public EasyCom {
public:
    int32_t Open_ComPort(uint8_t, int32_t) override { return Called(); }
    int32_t Close_ComPort() override { return Called(); }
    int32_t Read_Object_Value(int32_t, int32_t, int32_t, void*) override { return Called(); }
    int32_t Write_Object_Value(int32_t, int32_t, int32_t, int32_t, void*) override { return Called(); }
    bool IsSimulated() const override { return false; }
    int calls = 0;

private:
    int32_t Called()
    {
        ++calls;
        return 0;
    }
};

// Opening fails without a reason, every operation does nothing, and nothing reaches a port, the
// network or the vendor library; Close drops what was asked.
TEST(PlcProtocolOfUnknownKind, DoesNothingAndSendsNothing)
{
    VirtualClock clock;
    SimulatedPlc plc(clock);
    CountingEasyCom library;
    FixedEasyCom source(&library);
    LinkEnvironment environment = plc.Environment();
    environment.easyCom = &source;
    ProtocolRun run(&clock);
    for (const int32_t kind : {0, 2, 3, 5, 7, -1, 100}) {
        SCOPED_TRACE(kind);
        RecordedStation station(environment);
        const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(kind, station.link);
        const PlcOpened opened = run.Open(*protocol);
        EXPECT_EQ(opened.code, -1);
        EXPECT_FALSE(opened.simulated);
        EXPECT_FALSE(opened.portError);
        EXPECT_EQ(opened.whyNot, QString());
        EXPECT_EQ(run.Await<std::optional<int32_t>>(
                      [&](auto done) { protocol->ReadLength(PlcLength::Counter, done); }),
                  std::optional<int32_t>(0));
        EXPECT_FALSE(run.Await<PlcWrite>([&](auto done) { protocol->WritePreselection(400, done); }).made);
        EXPECT_FALSE(run.Await<PlcWrite>([&](auto done) { protocol->RequestCounterReset(done); }).made);
        EXPECT_FALSE(protocol->HasState());

        int told = 0;
        protocol->ReadState([&](const PlcStateRead&) { ++told; });
        protocol->Close();
        clock.Advance(10);
        EXPECT_EQ(told, 0);

        EXPECT_EQ(station.readingShown, 0);
        EXPECT_TRUE(station.exchanges.empty());
        EXPECT_EQ(station.failCount, 0);
    }
    EXPECT_EQ(plc.line.PortsMade(), 0);
    EXPECT_EQ(plc.network.PortsMade(), 0);
    EXPECT_EQ(library.calls, 0);
}

// Kind 1 takes the library the program chose: with the built-in machine chosen, the machine
// answers, says it is a simulation, and no serial port or UDP client is made (the library has
// its own port).
TEST(PlcProtocolOfKind1, OpensTheBuiltInMachineWhenChosen)
{
    VirtualClock clock;
    SimulatedPlc plc(clock);
    sim::Machine machine(SimulatedPlc::StillMachine(), &clock);
    const std::unique_ptr<EasyCom> builtIn = MakeBuiltInEasyCom(machine);
    ChosenEasyCom chosen(builtIn.get());  // as the program chooses with [easycom] machine=builtin
    LinkEnvironment environment = plc.Environment();
    environment.easyCom = &chosen;
    RecordedStation station(environment);
    ProtocolRun run(&clock);

    const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(1, station.link);
    const PlcOpened opened = run.Open(*protocol);
    EXPECT_EQ(opened.code, 0);
    EXPECT_TRUE(opened.simulated);
    EXPECT_EQ(protocol->ConnectedHint(), "Conectado COM:1 a 57600");
    const PlcWrite write = run.Await<PlcWrite>([&](auto done) { protocol->WritePreselection(2500, done); });
    EXPECT_TRUE(write.made && write.taken);
    EXPECT_EQ(machine.Preselection(), 2500);
    EXPECT_EQ(run.Await<std::optional<int32_t>>(
                  [&](auto done) { protocol->ReadLength(PlcLength::Preselection, done); }),
              std::optional<int32_t>(2500));
    ASSERT_TRUE(protocol->HasState());
    const PlcStateRead state = run.Await<PlcStateRead>([&](auto done) { protocol->ReadState(done); });
    EXPECT_EQ(state.guardClosed, std::optional<bool>(true));
    EXPECT_EQ(state.running, std::optional<bool>(false));
    protocol->Close();

    EXPECT_EQ(plc.line.PortsMade(), 0);
    EXPECT_EQ(plc.network.PortsMade(), 0);
    EXPECT_EQ(station.exchanges, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(station.failCount, 0);
}

// A station's kind is fixed: its protocol is made with it. Stations of different kinds in one
// program connect, in any order and again, each over its own link, which it makes once and keeps;
// one connecting leaves the other connected, and both poll their own PLC side by side.
TEST(StationsOfEachKind, ConnectSideBySideEachOverItsOwnLink)
{
    VirtualClock clock;
    SimulatedPlc plc(clock);
    const LinkEnvironment environment = plc.Environment();
    std::map<int32_t, std::unique_ptr<Station>> stations;
    std::map<int32_t, std::vector<Poll>> polls;
    for (const int32_t kind : {6, 4, 2}) {
        StationSettings settings;
        settings.plcKind = kind;
        settings.SetSerial(0, 4);
        settings.netAddress = QString::fromLatin1(SimulatedPlc::kAddress);
        stations[kind] = std::make_unique<Station>(settings, environment);
        QObject::connect(stations[kind].get(), &Station::polled,
                         [&polls, kind](const Poll& poll) { polls[kind].push_back(poll); });
    }

    const struct {
        int32_t kind;
        int32_t code;
        QString hint;
    } connects[] = {{6, 0, "Conectado TCP/IP:192.168.250.1"},
                    {4, 0, "Conectado COM:1 a 57600"},
                    {2, -1, QStringLiteral("Fallo conexión; código de error = -1 para PLC:2 ")},
                    {6, 0, "Conectado TCP/IP:192.168.250.1"},
                    {4, 0, "Conectado COM:1 a 57600"}};
    for (const auto& c : connects) {
        SCOPED_TRACE(c.kind);
        Station& station = *stations[c.kind];
        station.Connect();
        ASSERT_TRUE(clock.AdvanceUntil([&] { return !station.Busy(); }, 5000));
        EXPECT_EQ(station.ConnectCode(), c.code);
        EXPECT_EQ(station.Connected(), c.code == 0);
        EXPECT_EQ(station.LinkHint(), c.hint);
    }
    EXPECT_TRUE(stations[6]->Connected());
    EXPECT_TRUE(stations[4]->Connected());
    EXPECT_EQ(plc.line.PortsMade(), 1);  // made once, opened afresh
    EXPECT_EQ(plc.network.PortsMade(), 1);

    plc.machine.SetCounter(1234);
    for (const auto& [kind, station] : stations)
        station->SetPolling(true);
    clock.Advance(3 * Station::kPollIntervalMs);
    ASSERT_FALSE(polls[4].empty());
    ASSERT_FALSE(polls[6].empty());
    EXPECT_EQ(polls[4].back().counter, 1234);
    EXPECT_EQ(polls[6].back().counter, 0);  // FINS holds no counter
    EXPECT_TRUE(polls[2].empty());
    for (const auto& [kind, station] : stations)
        EXPECT_EQ(station->FailCount(), 0) << kind;
}

}  // namespace
