// A two-row cut list worked through from start-up to the last piece against a machine that
// measures and cuts by itself, on virtual time: each cut the machine makes is booked once on its
// row with the length the machine measured, and nothing is booked that the machine did not cut.
// What the operator does meanwhile (a guard opened, RUN on another row) never books a piece the
// machine did not cut for that row.

#include "e2e_fixture.h"

#include "support/icon_index.h"
#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <ostream>
#include <string>

namespace {

// Keeps the distinct texts a label showed, in order.
void NoteLabel(QStringList& seen, const QLabel* label)
{
    if (seen.isEmpty() || seen.last() != label->text())
        seen.append(label->text());
}

// A machine at 1000 cm/s that holds 2 s at the preselection, 1 cm past it, and cuts: every
// piece measures its length + 1 cm.
class HostLinkRunTest : public SimulatedPlcTest {
protected:
    void SetUp() override { RunMachine(2000); }
};

class BuiltInRunTest : public BuiltInTest {};

// What the operator does while FIN MEDICION shows for A-1 on a Host Link machine that holds a
// finished measure 20 s before it cuts: between two polls, and in each read of the next poll
// (it begins 1 s after the one that showed the end: the state read, the counter read, the
// preselection read).
struct RestartCase {
    const char* what;  // RUN on a row of the same length, on the same row, after a load
    int row;           // the row RUN is pressed on
    bool loadFirst;    // a list is loaded before
    int afterMs;       // after FIN MEDICION came on
};

std::string CaseName(const RestartCase& c)
{
    return std::string(c.what) + "_" + std::to_string(c.afterMs) + "ms";
}
void PrintTo(const RestartCase& c, std::ostream* os) { *os << CaseName(c); }

class HostLinkRestartTest : public HostLinkRunTest, public ::testing::WithParamInterface<RestartCase> {};

const QJsonArray kSameLengths =
    Rows({{"A-1", 300, 3, 0, 0}, {"B-SAME", 300, 2, 0, 0}, {"C-DIFF", 500, 2, 0, 0}});

}  // namespace

TEST_P(HostLinkRestartTest, RunDuringTheEndOfAMeasureBooksOnlyWhatTheMachineCutAfterIt)
{
    const RestartCase& c = GetParam();
    plc.machine.SetSpeed(100);
    plc.machine.SetOvershoot(2);
    plc.machine.SetCutDwell(20000);
    ASSERT_NO_FATAL_FAILURE(StartList(kSameLengths));
    ASSERT_TRUE(RunUntil([this] { return EndOfMeasureShown(); }, 10000));
    Advance(c.afterMs);
    ASSERT_EQ(PiecesCut(), 0);
    ASSERT_EQ(Station().Busy(), c.afterMs >= plc::Station::kPollIntervalMs) << "a poll under way, or none";

    if (c.loadFirst) {
        ASSERT_NO_FATAL_FAILURE(LoadWorkbook(MakeList(QStringLiteral("otra.xls"), kSameLengths)));
    }
    ClickRow(c.row);
    ClickRun();
    ASSERT_EQ(theRun->RunningIndex(), c.row);
    // Long after the console's own reset and the polls that saw the old measure: nothing cut,
    // nothing booked.
    RunFor(5000);
    EXPECT_EQ(PiecesCut(), 0);
    EXPECT_EQ(BookedPieces(), 0);
    // The piece measured after the start is cut, and booked on its row with what it measured.
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 1; }, 40000));
    EXPECT_EQ(PiecesCut(), 1);
    EXPECT_EQ(Row(c.row)->text(3), QStringLiteral("1"));
    EXPECT_EQ(Row(c.row)->text(4), QStringLiteral("302"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    OperatorSequences, HostLinkRestartTest,
    ::testing::Values(RestartCase{"SameLengthRow", 1, false, 500},
                      RestartCase{"SameLengthRow", 1, false, 1100},
                      RestartCase{"SameLengthRow", 1, false, 1300},
                      RestartCase{"SameLengthRow", 1, false, 1500}, RestartCase{"SameRow", 0, false, 500},
                      RestartCase{"SameRow", 0, false, 1100}, RestartCase{"SameRow", 0, false, 1300},
                      RestartCase{"SameRow", 0, false, 1500},
                      RestartCase{"LoadThenSameLengthRow", 1, true, 500},
                      RestartCase{"LoadThenSameLengthRow", 1, true, 1300}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return CaseName(info.param); });

TEST_F(HostLinkRunTest, TwoRowListBookedPieceByPieceFromStartUp)
{
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 2500, 2, 0, 0}, {"R-2", 2000, 1, 0, 0}})));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L1 ) - 0.60a"));
    ASSERT_TRUE(RunUntil([this] { return plc.machine.Preselection() == 2500; }, 2000));
    EXPECT_EQ(plc.hostLink.Mode(), sim::hostlink::PlcMode::Monitor);  // so that the writes are taken

    // The operator stops the machine when the job is done: here, the moment the console clears
    // the preselection after the last piece, so the counter it then clears stays at 0.
    tap.beforeCommand = [this](const QString& command) {
        if (command == QStringLiteral("WD200500000000") && ListComplete())
            plc.machine.SetRunning(false);
    };

    QStringList labels{window->LabelCuts->text()};
    ASSERT_TRUE(RunUntil(
        [&] {
            NoteLabel(labels, window->LabelCuts);
            return ListComplete();
        },
        120000))
        << "booked " << BookedPieces() << " of 3 pieces, the machine cut " << PiecesCut();
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "2500", "2", "2", "5002"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "2000", "1", "1", "2001"}));
    EXPECT_EQ(labels, (QStringList{"- / 2", "1 / 2", "- / 1", ""}));
    EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());

    // The end of the run: preselection 0 and the counter reset request, then only polls.
    Advance(5000);
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(plc.machine.Preselection(), 0);
    EXPECT_EQ(plc.machine.Counter(), 0);
    ExpectHostLinkRunEnded(tap.Commands());

    // The displays follow: counter 0 and preselection 0, no end-of-measure signal, nothing more
    // booked.
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("0"));
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".00"));
    EXPECT_EQ(window->lcdPreseleccionCts->Text(), QStringLiteral(".00"));
    EXPECT_FALSE(EndOfMeasureShown());
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    EXPECT_EQ(BookedPieces(), 3);
    EXPECT_EQ(Station().FailCount(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.notices.isEmpty()) << dialogs.notices.join(u'\n').toStdString();
}

TEST_F(BuiltInRunTest, TwoRowListBookedPieceByPieceFromStartUp)
{
    ASSERT_NO_FATAL_FAILURE(StartBuiltInStation());
    EXPECT_TRUE(Station().OnSimulatedMachine());
    EXPECT_EQ(Panel()->CaptionBar->text(), QStringLiteral("Linea 2 — SIMULACIÓN"));
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);  // the machine's run switch is still off

    sim::Machine& machine = vm.machine;
    ASSERT_NO_FATAL_FAILURE(LoadWorkbook(
        MakeList(QStringLiteral("pedido.xls"), Rows({{"R-1", 1200, 2, 0, 0}, {"R-2", 900, 1, 0, 0}}))));
    ClickRow(0);
    machine.SetRunning(true);
    ClickRun();
    Advance(0);
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 2"));
    EXPECT_EQ(machine.Preselection(), 1200);
    easyCom.stopWhen = [this] { return ListComplete(); };

    QStringList labels{window->LabelCuts->text()};
    ASSERT_TRUE(RunUntil(
        [&] {
            NoteLabel(labels, window->LabelCuts);
            return ListComplete();
        },
        60000))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "1200", "2", "2", "2402"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "900", "1", "1", "901"}));
    EXPECT_EQ(labels, (QStringList{"- / 2", "1 / 2", "- / 1", ""}));

    ASSERT_TRUE(NextPoll());
    machine.AdvanceToNow();  // the PLC serves the reset request
    EXPECT_FALSE(machine.Running());
    EXPECT_EQ(machine.Preselection(), 0);
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".00"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// The guard is opened while the end of a measure is on the display: the machine holds, cut
// pending; the panel shows it stopped behind an open guard; nothing is booked until the guard is
// closed and the cut made.
TEST_F(HostLinkRunTest, GuardOpenedAtTheEndOfAMeasureHoldsTheBooking)
{
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 2500, 2, 0, 0}})));
    ASSERT_TRUE(RunUntil([this] { return EndOfMeasureShown(); }, 30000));
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);

    plc.machine.SetGuardClosed(false);
    RunFor(10000);  // six polls and more
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 6);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);
    EXPECT_TRUE(EndOfMeasureShown());
    EXPECT_EQ(PiecesCut(), 0);
    EXPECT_EQ(BookedPieces(), 0);

    plc.machine.SetGuardClosed(true);
    ASSERT_TRUE(RunUntil([this] { return ListComplete(); }, 30000));
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(PiecesCut(), 2);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "2500", "2", "2", "5002"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// The operator picks another row and presses RUN while the banner still shows the end of a
// measure of the running row: that measure belongs to the old row, and the new row is booked
// only with its own pieces.
TEST_F(BuiltInRunTest, RunDuringTheEndOfAMeasureBooksNothingOnTheNewRow)
{
    vm.machine.SetCutDwell(60000);  // the cut waits: the banner stays up while the operator acts
    ASSERT_NO_FATAL_FAILURE(LoadAndSelect(Rows({{"P-1001", 1500, 3, 0, 0}, {"P-1004", 1200, 1, 0, 0}})));
    ClickRun();
    ASSERT_TRUE(RunUntil([this] { return EndOfMeasureShown(); }, 30000));
    EXPECT_EQ(theRun->MeasuredLength(), 1501);

    vm.machine.SetCutDwell(2000);
    ClickRow(1);
    ClickRun();
    EXPECT_EQ(theRun->RunningIndex(), 1);
    Advance(0);
    EXPECT_EQ(vm.machine.Preselection(), 1200);
    easyCom.stopWhen = [this] { return ListComplete() || RowTexts(1)[3] != QStringLiteral("0"); };
    ASSERT_TRUE(RunUntil([this] { return RowTexts(1)[3] != QStringLiteral("0"); }, 30000));

    EXPECT_EQ(RowTexts(1), (QStringList{"P-1004", "1200", "1", "1", "1201"}));  // a piece of its own length
    EXPECT_EQ(RowTexts(0), (QStringList{"P-1001", "1500", "3", "0", "0"}));
    EXPECT_EQ(PiecesCut(), 1);
}
