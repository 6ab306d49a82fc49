// A vendor-library station on the built-in simulated machine: the station says so on its panel,
// and what it writes and reads is the machine's. Without the setting that chooses the machine, a
// missing vendor library fails the connection and nothing stands in for it.

#include "panel_fixture.h"

#include "common/settings.h"
#include "link/easycom.h"
#include "sim/machine.h"

namespace {

class BuiltInMachineTest : public PanelTest {
protected:
    static StationSettings Cortadora()
    {
        StationSettings settings = StationOf(1, QStringLiteral("Cortadora"));
        settings.SetSerial(0, 4);
        return settings;
    }
    std::unique_ptr<StationPanel> ConnectedPanel()
    {
        auto panel = MakePanel(Cortadora());
        panel->Station()->Connect();
        Advance(0);
        EXPECT_TRUE(panel->Station()->Connected());
        return panel;
    }
};

TEST_F(BuiltInMachineTest, ConnectingSaysSimulationUntilDisconnected)
{
    auto panel = ConnectedPanel();
    Station& station = *panel->Station();
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a 57600"));
    EXPECT_TRUE(station.OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora — SIMULACIÓN"));

    station.Connect();  // connecting again keeps the banner
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora — SIMULACIÓN"));
    Advance(0);
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora — SIMULACIÓN"));

    station.Disconnect();
    EXPECT_FALSE(station.OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
}

// A station without a port, or without a speed, is refused by the machine's library.
TEST_F(BuiltInMachineTest, AnUnconfiguredStationFailsVisibly)
{
    const struct {
        int32_t portIndex;  // -1: SetSerial not called
        int32_t speedCode;  // -1: none the library knows, the speed stays 0
        const char* hint;
    } cases[] = {
        {-1, -1, "Fallo conexión; código de error = 1 para PLC:1 "},
        {0, -1, "Fallo conexión; código de error = 2 para PLC:1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        StationSettings settings = StationOf(1, QStringLiteral("Cortadora"));
        if (c.portIndex >= 0)
            settings.SetSerial(c.portIndex, c.speedCode);
        auto panel = MakePanel(settings);
        panel->Station()->Connect();
        Advance(0);
        EXPECT_FALSE(panel->Station()->Connected());
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(), QString::fromUtf8(c.hint));
        EXPECT_FALSE(panel->Station()->OnSimulatedMachine());
        EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
    }
}

TEST_F(BuiltInMachineTest, AFailedReconnectionTakesTheBannerDown)
{
    auto panel = ConnectedPanel();
    ASSERT_TRUE(panel->Station()->OnSimulatedMachine());
    lib.Answer(QStringLiteral("Open_ComPort"), 1);  // the library refuses the port this time
    panel->Station()->Connect();
    Advance(0);
    EXPECT_FALSE(panel->Station()->Connected());
    EXPECT_FALSE(panel->Station()->OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
}

// What the station writes is the machine's preselection, and a poll reads back the machine's
// counter and preselection (the poll that follows a write comes at once).
TEST_F(BuiltInMachineTest, CounterAndPreselectionRoundTrip)
{
    auto panel = ConnectedPanel();
    for (int32_t length : {0, 400, 150000, -250}) {
        SCOPED_TRACE(length);
        machine().SetCounter(length + 7);
        polls.clear();
        writes.clear();
        panel->Station()->WritePreselection(length);
        Advance(0);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_TRUE(writes[0].taken);
        EXPECT_EQ(machine().Preselection(), length);
        ASSERT_EQ(polls.size(), 1u);
        EXPECT_EQ(polls[0].counter, length + 7);
        EXPECT_EQ(polls[0].preselection, length);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BuiltInMachineTest, ResetClearsTheCounter)
{
    auto panel = ConnectedPanel();
    machine().SetCounter(1234);
    Advance(Station::kPollIntervalMs);
    ASSERT_EQ(polls.size(), 1u);
    ASSERT_EQ(polls[0].counter, 1234);

    panel->Station()->RequestCounterReset();
    Advance(0);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].taken);
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[1].counter, 0);
    EXPECT_EQ(machine().Counter(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BuiltInMachineTest, StateFollowsTheMachine)
{
    auto panel = ConnectedPanel();
    const Station& station = *panel->Station();
    EXPECT_TRUE(station.Flags().guardClosed);
    EXPECT_FALSE(station.Flags().running);

    machine().SetRunning(true);
    Advance(Station::kPollIntervalMs);
    EXPECT_TRUE(station.Flags().running);
    EXPECT_EQ(IconIndex(panel->RunIcon), 7);

    machine().SetGuardClosed(false);
    Advance(Station::kPollIntervalMs);
    EXPECT_FALSE(station.Flags().guardClosed);
    EXPECT_FALSE(station.Flags().running);  // the machine does not run with the guard open
    EXPECT_EQ(IconIndex(panel->GuardIcon), 6);
    EXPECT_EQ(IconIndex(panel->RunIcon), 8);
}

// The library's contract without a station: writes and reads before the port is open fail,
// wrong lengths and unknown objects are refused.
TEST_F(BuiltInMachineTest, LibraryRefusesWhatItDoesNotServe)
{
    EasyCom& library = *vm.library;
    uint8_t buffer[32] = {};
    int32_t value = 5;
    EXPECT_NE(library.Read_Object_Value(0, 10, 50, buffer), 0);
    EXPECT_NE(library.Write_Object_Value(0, 10, 20, 4, &value), 0);
    ASSERT_EQ(library.Open_ComPort(1, 9600), 0);
    EXPECT_NE(library.Write_Object_Value(0, 10, 20, 2, &value), 0);
    EXPECT_NE(library.Write_Object_Value(0, 4, 44, 4, &value), 0);
    EXPECT_NE(library.Read_Object_Value(0, 10, 51, buffer), 0);
    EXPECT_NE(library.Write_Object_Value(0, 10, 50, 4, &value), 0);  // the counter is the machine's
    EXPECT_EQ(machine().Preselection(), 0);
    EXPECT_EQ(library.Write_Object_Value(0, 10, 20, 4, &value), 0);
    EXPECT_EQ(machine().Preselection(), 5);
    EXPECT_EQ(library.Read_Object_Value(0, 4, 0, buffer), 0);
    EXPECT_EQ(library.Close_ComPort(), 0);
    EXPECT_NE(library.Read_Object_Value(0, 10, 20, buffer), 0);
}

// Only [easycom] machine=builtin chooses the built-in machine; the program then hands it to the
// stations, and otherwise the vendor's library (none lies beside the tests): a missing library
// fails the connection, says why, and nothing reaches the machine.
TEST_F(BuiltInMachineTest, WithoutTheSettingAMissingLibraryFailsTheConnection)
{
    EXPECT_FALSE(BuiltInMachineChosen());  // nothing in the store
    for (const QString& value : {QString(), QStringLiteral("vendor"), QStringLiteral("Builtin")}) {
        SCOPED_TRACE(value.toStdString());
        WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), value);
        EXPECT_FALSE(BuiltInMachineChosen());
        ChosenEasyCom vendor(nullptr);  // as the program chooses without the setting
        vm.environment.easyCom = &vendor;
        auto panel = MakePanel(Cortadora());
        Station& station = *panel->Station();
        station.Connect();
        Advance(0);
        EXPECT_FALSE(station.Connected());
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(),
                  QStringLiteral("Fallo conexión; código de error = -1 para PLC:1 "
                                 "falta la biblioteca libEASY_COM.so junto al programa"));
        EXPECT_FALSE(station.OnSimulatedMachine());
        EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
        // Nothing reaches the built-in machine, and nothing is read.
        writes.clear();
        station.WritePreselection(400);
        station.RequestCounterReset();
        Advance(5 * Station::kPollIntervalMs);
        station.Disconnect();
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_FALSE(writes[0].made);
        EXPECT_FALSE(writes[1].made);
        panel.reset();
        vm.environment.easyCom = &vm.source;
    }
    EXPECT_TRUE(polls.empty());
    EXPECT_TRUE(lib.calls.isEmpty()) << lib.calls.join(u'\n').toStdString();
    EXPECT_EQ(machine().Preselection(), 0);

    WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));
    EXPECT_TRUE(BuiltInMachineChosen());
    ChosenEasyCom chosen(vm.library.get());  // as the program chooses with it
    QString whyNot = QStringLiteral("stale");
    EXPECT_EQ(chosen.Library(whyNot), vm.library.get());
    EXPECT_TRUE(whyNot.isEmpty());
}

}  // namespace
