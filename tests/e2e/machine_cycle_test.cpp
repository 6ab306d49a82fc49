// What the PLC program must do for the console to book every piece, shown with the console's own
// timing (a poll a second after the last one ended, each of its three Host Link reads waiting out
// its time-out) against the simulated PLC over Host Link, on virtual time: the console sees the
// end of a measure only when a poll finds the counter at the preselection, so the machine must
// hold it there for longer than a poll period, and must not start the next piece before the
// console has booked the last one.

#include "e2e_fixture.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace {

class MachineCycleTest : public SimulatedPlcTest {};

}  // namespace

// The handshake machine that holds the counter 4 s: every cut is booked once, on its row, with
// the length the machine measured, and the machine cuts nothing more once the list is done.
TEST_F(MachineCycleTest, HoldLongerThanAPollBooksEveryPieceOnce)
{
    RunMachine(4000);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 600, 2, 0, 0}, {"R-2", 400, 1, 0, 0}})));
    ASSERT_TRUE(RunUntil([this] { return ListComplete(); }, 90000))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "600", "2", "2", "1202"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "400", "1", "1", "401"}));
    RunFor(10000);
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(plc.machine.Counter(), 0);
    EXPECT_EQ(plc.machine.Preselection(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// A handshake machine that holds the counter only 0.2 s: sooner or later a cut comes between two
// polls, the console never sees that piece end, never asks for the counter reset, and the
// machine waits for it for ever.
TEST_F(MachineCycleTest, HoldShorterThanAPollStallsTheHandshake)
{
    RunMachine(200);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 300, 20, 0, 0}})));
    // Right after a cut the console may not have booked it yet: a stall is a cut left unbooked
    // while the console polls on for 6 s (several poll periods) and nothing moves.
    bool stalled = false;
    for (int tries = 0; tries < 20 && !stalled; ++tries) {
        ASSERT_TRUE(RunUntil([this] { return PiecesCut() > BookedPieces(); }, 60000))
            << "every piece was seen";
        const int cut = PiecesCut();
        const int booked = BookedPieces();
        RunFor(6000);
        stalled = PiecesCut() == cut && BookedPieces() == booked;
    }
    ASSERT_TRUE(stalled) << "the machine went on without the console's reset";
    EXPECT_EQ(PiecesCut(), BookedPieces() + 1);
    EXPECT_TRUE(plc.machine.AwaitingReset());
    EXPECT_EQ(plc.machine.Counter(), 0);
    EXPECT_FALSE(EndOfMeasureShown());
    EXPECT_LT(BookedPieces(), 20);
    // The operator's counter reset button frees it; the piece is not booked.
    const int booked = BookedPieces();
    QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
    ASSERT_TRUE(RunUntil([this] { return plc.machine.Counter() > 0; }, 5000));
    EXPECT_EQ(BookedPieces(), booked);
}

// A free-running machine with a 0.5 s cycle cuts pieces faster than the console can see them.
TEST_F(MachineCycleTest, FreeRunningWithAShortCycleLosesPieces)
{
    RunMachine(200, 1, sim::CutCycle::FreeRunning);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 300, 50, 0, 0}})));
    RunFor(10000);
    const int cut = PiecesCut();
    const int booked = BookedPieces();
    EXPECT_GE(cut - booked, 5) << "cut " << cut << ", booked " << booked;
}
