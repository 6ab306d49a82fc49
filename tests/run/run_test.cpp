// The run on a station of the built-in machine, on virtual time: what the operator does while the
// machine holds a finished measure, and what the run books for it.

#include "run/run.h"
#include "support/simulated_plc.h"
#include "support/virtual_station.h"

#include <gtest/gtest.h>

using namespace run;

namespace {

CutListSheet ThreeRows()
{
    CutListSheet sheet;
    sheet.captions = {"Ref", "Largo", "Piezas", "Hechas", "Medido"};
    sheet.widths = {80, 80, 80, 80, 80};
    sheet.rows = {{"A-1", "300", "3", "0", "0"}, {"B-SAME", "300", "2", "0", "0"}, {"C-DIFF", "500", "2", "0", "0"}};
    return sheet;
}

class RunOnBuiltInMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        theRun.reset();
        station.reset();
        machine.reset();
        sim::MachineConfig config;
        config.speedCmPerSecond = 100;
        config.overshootCm = 2;
        config.cutDwellMs = 20000;  // the machine holds a finished measure 20 s before it cuts
        machine = std::make_unique<VirtualBuiltInMachine>(config);
        station = machine->MakeStation();
        theRun = std::make_unique<run::Run>(machine->clock);
        theRun->SetStation(station.get());
        station->SetPolling(true);
        station->Connect();
        ASSERT_TRUE(Advance([&] { return station->Connected(); }, 1000));
        theRun->Load(ThreeRows(), QStringLiteral("/listas/pedido.xls"));
    }

    // Moves time on until `done`, checking at every step that the list never holds a piece the
    // machine has not cut.
    bool Advance(const std::function<bool()>& done, qint64 maxMs)
    {
        return machine->clock.AdvanceUntil(
            [&] {
                EXPECT_LE(Booked(), machine->machine.PiecesCut()) << "booked a piece the machine never cut";
                return done();
            },
            maxMs, 10);
    }
    int Booked() const
    {
        int booked = 0;
        for (int i = 0; i < theRun->List().RowCount(); ++i)
            booked += theRun->List().Cell(i, CutList::kDoneColumn).toInt();
        return booked;
    }
    QString Done(int index) const { return theRun->List().Cell(index, CutList::kDoneColumn); }

    std::unique_ptr<VirtualBuiltInMachine> machine;
    std::unique_ptr<plc::Station> station;
    std::unique_ptr<run::Run> theRun;
};

TEST_F(RunOnBuiltInMachine, PiecesAreBookedOnePerCutWithWhatWasMeasured)
{
    ASSERT_EQ(theRun->Start(0).outcome, RunStart::Outcome::Started);
    ASSERT_TRUE(Advance([&] { return Done(0) == "3"; }, 120000));
    EXPECT_EQ(theRun->List().Cell(0, CutList::kMeasuredColumn), "906");  // 3 x 302
    EXPECT_EQ(machine->machine.PiecesCut(), 3);
    // The next row started by itself.
    EXPECT_EQ(theRun->RunningIndex(), 1);
    EXPECT_EQ(theRun->ProgressText(), "- / 2");
}

// RUN while FIN MEDICION shows for A-1, on a row of the same length, on the same row, and after a
// load: each start drops the measure the machine holds, and what is booked next is cut after.
TEST_F(RunOnBuiltInMachine, RunDuringTheEndOfAMeasureBooksNothingTheMachineDidNotCut)
{
    struct Case {
        const char* name;
        std::function<void()> restart;
        int row;
    };
    const Case cases[] = {
        {"same length, another row", [&] { theRun->Start(1); }, 1},
        {"the same row", [&] { theRun->Start(0); }, 0},
        {"a load, then RUN on a row of the same length",
         [&] {
             theRun->Load(ThreeRows(), QStringLiteral("/listas/otra.xls"));
             theRun->Start(1);
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_EQ(theRun->Start(0).outcome, RunStart::Outcome::Started);
        ASSERT_TRUE(Advance([&] { return theRun->State() == RunState::EndSeen; }, 10000));
        ASSERT_TRUE(theRun->EndOfMeasureShown());
        const int cutBefore = machine->machine.PiecesCut();
        c.restart();
        // Long enough for every poll the old values and the console's own reset could mislead.
        Advance([] { return false; }, 5000);
        EXPECT_EQ(Booked(), 0);
        EXPECT_EQ(machine->machine.PiecesCut(), cutBefore);
        // The machine measures the new piece from zero and cuts it: that one is booked.
        ASSERT_TRUE(Advance([&] { return Done(c.row) == "1"; }, 40000));
        EXPECT_EQ(machine->machine.PiecesCut(), cutBefore + 1);
    }
}

}  // namespace

namespace {

// A Host Link machine on virtual time: each poll's state read waits out its 170 ms time-out
// before the counter is read, so a fast machine is past a short length by the first poll that
// follows a set-up.
TEST(RunOnHostLink, AFastMachineHasEachPieceBookedOnceWithWhatItMeasured)
{
    VirtualClock clock;
    sim::MachineConfig config;
    config.speedCmPerSecond = 2000;
    config.overshootCm = 1;
    config.cutDwellMs = 2000;
    SimulatedPlc plc(clock, config);
    const plc::LinkEnvironment environment = plc.Environment();
    plc::StationSettings settings;
    settings.plcKind = 4;
    settings.SetSerial(0, 4);
    plc::Station station(settings, environment);
    run::Run theRun(clock);
    theRun.SetStation(&station);
    station.SetPolling(true);
    station.Connect();
    ASSERT_TRUE(clock.AdvanceUntil([&] { return station.Connected(); }, 2000));

    CutListSheet sheet = ThreeRows();
    sheet.rows = {{"F-1", "100", "3", "0", "0"}, {"F-2", "150", "1", "0", "0"}};
    theRun.Load(sheet, QStringLiteral("/listas/rapida.xls"));
    ASSERT_EQ(theRun.Start(0).outcome, RunStart::Outcome::Started);
    ASSERT_TRUE(clock.AdvanceUntil(
        [&] {
            EXPECT_LE(theRun.List().Cell(0, CutList::kDoneColumn).toInt() +
                          theRun.List().Cell(1, CutList::kDoneColumn).toInt(),
                      plc.machine.PiecesCut());
            return theRun.List().Cell(1, CutList::kDoneColumn) == "1";
        },
        60000, 10));
    EXPECT_EQ(theRun.List().Cells(0), (QStringList{"F-1", "100", "3", "3", "303"}));
    EXPECT_EQ(theRun.List().Cells(1), (QStringList{"F-2", "150", "1", "1", "151"}));
    EXPECT_EQ(plc.machine.PiecesCut(), 4);
}

}  // namespace
