// A vendor-library station without the vendor's library: the built-in simulated machine answers,
// and the panel says so.

#include "panel_fixture.h"

#include "common/settings.h"
#include "link/easycom_builtin.h"
#include "sim/machine.h"

using namespace plc;

namespace {

class BuiltInMachineTest : public PanelTest {
protected:
    void SetUp() override
    {
        SetEasyCom(nullptr);
        WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));
        QString whyNot;
        ASSERT_EQ(ChooseEasyCom(whyNot), &BuiltInEasyCom());
        // A machine that holds still, so that what the test sets is what the panel reads.
        sim::Machine& machine = BuiltInMachine();
        machine.SetRunning(false);
        machine.SetGuardClosed(true);
        machine.SetPreselection(0);
        machine.SetCounter(0);
        machine.AdvanceToNow();
    }

    void TearDown() override { CurrentEasyCom().Close_ComPort(); }

    std::unique_ptr<TEasyConnection> ConnectedPanel()
    {
        auto panel = MakePanel(1, QStringLiteral("Cortadora"));
        panel->SetSerial(0, 4);
        panel->Connect();
        EXPECT_TRUE(panel->Connected);
        return panel;
    }
};

TEST_F(BuiltInMachineTest, ConnectingSaysSimulationUntilDisconnected)
{
    auto panel = ConnectedPanel();
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a 57600"));
    EXPECT_TRUE(panel->OnSimulatedMachine());
    EXPECT_TRUE(panel->CaptionBar->text().contains(QStringLiteral("Cortadora")));
    EXPECT_TRUE(panel->CaptionBar->text().contains(QStringLiteral("SIMULACIÓN")));

    panel->Connect();  // connecting again keeps the banner
    EXPECT_TRUE(panel->CaptionBar->text().contains(QStringLiteral("SIMULACIÓN")));

    panel->Disconnect();
    EXPECT_FALSE(panel->OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
}

TEST_F(BuiltInMachineTest, AnUnconfiguredStationFailsVisibly)
{
    struct Case {
        int32_t port;
        int32_t speedCode;  // -1: SetSerial not called, speed stays 0
    };
    for (const Case c : {Case{-1, -1}, Case{0, -1}}) {
        auto panel = MakePanel(1, QStringLiteral("Cortadora"));
        if (c.port >= 0)
            panel->SetSerial(c.port, c.speedCode);
        panel->Connect();
        EXPECT_FALSE(panel->Connected);
        EXPECT_NE(panel->ConnectCode, 0);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_TRUE(panel->LinkIcon->Hint().startsWith(QStringLiteral("Fallo conexión; código de error = ")));
        EXPECT_FALSE(panel->OnSimulatedMachine());
        EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
    }
}

TEST_F(BuiltInMachineTest, ALostConnectionTakesTheBannerDown)
{
    auto panel = ConnectedPanel();
    ASSERT_TRUE(panel->OnSimulatedMachine());
    panel->SetSerial(-1, 4);  // port 0: the library refuses it
    panel->Connect();
    EXPECT_FALSE(panel->Connected);
    EXPECT_FALSE(panel->OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
}

TEST_F(BuiltInMachineTest, CounterAndPreselectionRoundTrip)
{
    auto panel = ConnectedPanel();
    for (int32_t length : {0, 400, 150000, -250}) {
        SCOPED_TRACE(length);
        panel->SetPreselection(length);
        EXPECT_EQ(BuiltInMachine().Preselection(), length);
        EXPECT_EQ(panel->GetPreselection(), length);
        BuiltInMachine().SetCounter(length + 7);
        EXPECT_EQ(panel->GetCounter(), length + 7);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(BuiltInMachineTest, ResetClearsTheCounter)
{
    auto panel = ConnectedPanel();
    BuiltInMachine().SetCounter(1234);
    ASSERT_EQ(panel->GetCounter(), 1234);
    panel->ResetCounter();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(panel->GetCounter(), 0);
}

TEST_F(BuiltInMachineTest, StateFollowsTheMachine)
{
    auto panel = ConnectedPanel();
    EXPECT_TRUE(panel->GuardClosed);
    EXPECT_FALSE(panel->Running);

    BuiltInMachine().SetRunning(true);
    panel->RefreshState();
    EXPECT_TRUE(panel->Running);
    EXPECT_EQ(IconIndex(panel->RunIcon), 7);

    BuiltInMachine().SetGuardClosed(false);
    panel->RefreshState();
    EXPECT_FALSE(panel->GuardClosed);
    EXPECT_FALSE(panel->Running);  // the machine does not run with the guard open
    EXPECT_EQ(IconIndex(panel->GuardIcon), 6);
    EXPECT_EQ(IconIndex(panel->RunIcon), 8);
}

// The library's contract without the panel: writes and reads before the port is open fail,
// wrong lengths and unknown objects are refused.
TEST_F(BuiltInMachineTest, LibraryRefusesWhatItDoesNotServe)
{
    EasyCom& lib = CurrentEasyCom();
    uint8_t buffer[32] = {};
    int32_t value = 5;
    EXPECT_NE(lib.Read_Object_Value(0, 10, 50, buffer), 0);
    EXPECT_NE(lib.Write_Object_Value(0, 10, 20, 4, &value), 0);
    ASSERT_EQ(lib.Open_ComPort(1, 9600), 0);
    EXPECT_NE(lib.Write_Object_Value(0, 10, 20, 2, &value), 0);
    EXPECT_NE(lib.Write_Object_Value(0, 4, 44, 4, &value), 0);
    EXPECT_NE(lib.Read_Object_Value(0, 10, 51, buffer), 0);
    EXPECT_NE(lib.Write_Object_Value(0, 10, 50, 4, &value), 0);  // the counter is the machine's
    EXPECT_EQ(BuiltInMachine().Preselection(), 0);
    EXPECT_EQ(lib.Write_Object_Value(0, 10, 20, 4, &value), 0);
    EXPECT_EQ(BuiltInMachine().Preselection(), 5);
    EXPECT_EQ(lib.Read_Object_Value(0, 4, 0, buffer), 0);
    EXPECT_EQ(lib.Close_ComPort(), 0);
    EXPECT_NE(lib.Read_Object_Value(0, 10, 20, buffer), 0);
}

}  // namespace

// Without the setting, no machine stands in for a vendor's library that is not there (none lies
// beside the tests): the connection fails and says why.
TEST_F(BuiltInMachineTest, WithoutTheSettingAMissingLibraryFailsTheConnection)
{
    for (const QString& value : {QString(), QStringLiteral("vendor"), QStringLiteral("Builtin")}) {
        WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), value);
        auto panel = MakePanel(1, QStringLiteral("Cortadora"));
        panel->SetSerial(0, 4);
        const int cutBefore = BuiltInMachine().PiecesCut();
        panel->Connect();
        EXPECT_FALSE(panel->Connected) << value.toStdString();
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(),
                  QStringLiteral("Fallo conexión; código de error = -1 para PLC:1 "
                                 "falta la biblioteca libEASY_COM.so junto al programa"));
        EXPECT_FALSE(panel->OnSimulatedMachine());
        EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Cortadora"));
        // Nothing reaches the built-in machine, and the operations read nothing.
        panel->Connected = true;  // even a caller that did not look
        EXPECT_EQ(panel->GetCounter(), 0);
        EXPECT_FALSE(panel->LastReadAnswered);
        panel->Connected = false;
        EXPECT_EQ(BuiltInMachine().PiecesCut(), cutBefore);
        panel->Disconnect();
    }
}
