// The end-of-measure check: the signal, the latched length and the booking of finished pieces.

#include "console_fixture.h"

#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>

using namespace widgets;

namespace {

// The counter displays' background at rest; kGreen below is the colour they take while the end of
// a measure shows.
const QColor kBlack(Qt::black);
const QColor kGreen(0, 89, 0);

// The same five columns as the cut-list tests: reference, length, pieces, done and measured.
QJsonArray Header() { return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}; }

}  // namespace

// Drives Timer2Timer directly. The window takes the counter and the preselection from the two
// displays' Tag fields, so setting them stands in for a poll of the machine.
class EndOfMeasureTest : public ConsoleTest {
protected:
    void Tags(int32_t counter, int32_t preselection)
    {
        window->lcdContadorMts->Tag = counter;
        window->lcdPreseleccionMts->Tag = preselection;
    }
    // The end of a measure shows as the lblFinMedicion label becoming visible.
    bool Signalled() const { return !window->lblFinMedicion->isHidden(); }
};

// A preselection of 0 turns the check off: even a counter of 999999 sets no signal and no latch.
TEST_F(EndOfMeasureTest, PreselectionZeroNeverSignals)
{
    Tags(999999, 0);
    window->Timer2Timer();
    EXPECT_FALSE(Signalled());
    EXPECT_FALSE(window->EndReached);
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
}

// A counter at the preselection shows the signal, sets EndReached and latches 1500. Each further
// tick with the counter at or above the preselection latches the newer count (1503) and swaps both
// displays between green and black, one step per call.
TEST_F(EndOfMeasureTest, CounterAtPreselectionBlinksAndLatches)
{
    Tags(1500, 1500);
    window->Timer2Timer();
    EXPECT_TRUE(Signalled());
    EXPECT_TRUE(window->EndReached);
    EXPECT_EQ(window->MeasuredLength, 1500);
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kGreen);
    EXPECT_EQ(window->lcdContadorCts->BackgroundColor(), kGreen);

    Tags(1503, 1500);
    window->Timer2Timer();
    EXPECT_EQ(window->MeasuredLength, 1503);
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
    EXPECT_EQ(window->lcdContadorCts->BackgroundColor(), kBlack);

    window->Timer2Timer();
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kGreen);

    // Below the preselection: the signal goes off, the displays go black.
    Tags(0, 1500);
    window->Timer2Timer();
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
    EXPECT_EQ(window->lcdContadorCts->BackgroundColor(), kBlack);
}

TEST_F(EndOfMeasureTest, SkippedWhilePollRuns)
{
    Tags(1500, 1500);
    // With TimerConnected stopped, Timer2Timer leaves the signal, the latch and MeasuredLength as
    // they were, even with the counter at the preselection.
    window->TimerConnected->stop();
    window->Timer2Timer();
    EXPECT_FALSE(Signalled());
    EXPECT_FALSE(window->EndReached);
    EXPECT_EQ(window->MeasuredLength, 0);
}

// Two ticks at 1502, then three at 0: only the first fall below the preselection books, with the
// latched 1502. Afterwards MeasuredLength is 0 and EndReached is false, so the later ticks find no
// measure to book.
TEST_F(EndOfMeasureTest, CounterResetBooksExactlyOnePiece)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    ASSERT_EQ(window->CurrentItem, Row(0));

    Tags(1502, 1500);
    window->Timer2Timer();
    window->Timer2Timer();
    Tags(0, 1500);
    window->Timer2Timer();
    window->Timer2Timer();
    window->Timer2Timer();

    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1502"}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 3"));
    EXPECT_EQ(window->MeasuredLength, 0);
    EXPECT_FALSE(window->EndReached);
}

// A measure that ended while no row ran was not cut for the row started next: starting the row
// drops it, and the row's first booking is its own first piece.
TEST_F(EndOfMeasureTest, MeasureEndedBeforeARowStartsIsNeverBookedOnIt)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});

    // No row runs yet: the measure of 1490 against 1400 ends and the counter falls, but EndReached
    // stays set and the row is untouched.
    Tags(1490, 1400);
    window->Timer2Timer();
    Tags(0, 1400);
    window->Timer2Timer();
    EXPECT_TRUE(window->EndReached);  // nothing to book it on
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "0", "0"}));

    Select(0);
    // RUN clears EndReached and MeasuredLength, so the old measure cannot be booked on this row.
    window->btnRUNClick(window->btnRUN);
    EXPECT_FALSE(window->EndReached);
    EXPECT_EQ(window->MeasuredLength, 0);
    // A counter at 0 with nothing latched books nothing.
    Tags(0, 1500);
    window->Timer2Timer();
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "0", "0"}));

    // A measure of 1501 taken after the start is the row's first piece.
    Tags(1501, 1500);
    window->Timer2Timer();
    Tags(0, 1500);
    window->Timer2Timer();
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1501"}));
}

TEST_F(EndOfMeasureTest, RowWithoutMeasuredCellStaysUnchanged)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("short.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    ASSERT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    easyCom->writes.clear();

    // The row has no measured cell. The fall below 1500 books nothing, the label keeps its dash,
    // no write goes out, and Timer2Timer lets no exception out.
    Tags(1502, 1500);
    window->Timer2Timer();
    Tags(0, 1500);
    EXPECT_NO_THROW(window->Timer2Timer());

    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "0"}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    // The latch stays at 1502 because nothing was booked; CompleteCut, called on its own, throws
    // for this row.
    EXPECT_EQ(window->MeasuredLength, 1502);
    EXPECT_TRUE(easyCom->writes.empty());
    EXPECT_THROW(window->CompleteCut(), std::exception);
}

// The same row in a list that goes on: each piece the row cannot take is reported to the operator
// (a notice, as the machine's work goes on) and in the log; it is booked nowhere else, and the
// machine is not told the row is done.
TEST_F(EndOfMeasureTest, PieceTheRunningRowCannotTakeIsReported)
{
    // P1 lacks its measured cell and asks for 1 piece; P2 would follow if P1 could finish.
    ConnectBuiltIn();
    LoadRows(QStringLiteral("short.xls"),
             {Header(), QJsonArray{"P1", 1500, 1, 0}, QJsonArray{"P2", 900, 2, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    ASSERT_EQ(window->CurrentItem, Row(0));
    easyCom->writes.clear();
    const QString notice = QStringLiteral("No se puede anotar la pieza en la fila «P1»: la fila no tiene la "
                                          "celda del total medido (columna E).");

    // LoggedWarnings collects the warnings logged while it lives; each piece adds one that holds
    // the notice text.
    LoggedWarnings warnings;
    for (int piece = 1; piece <= 2; ++piece) {
        SCOPED_TRACE(piece);
        Tags(1502, 1500);
        window->Timer2Timer();
        Tags(0, 1500);
        window->Timer2Timer();

        // Notices pile up, one per piece, since QStringList(piece, notice) repeats the text piece
        // times; the blocking messages stay empty.
        EXPECT_EQ(dialogs.notices, QStringList(piece, notice));
        ASSERT_EQ(warnings.texts().size(), piece);
        EXPECT_TRUE(warnings.texts().last().contains(notice)) << warnings.texts().last().toStdString();
        EXPECT_EQ(ListRows(), (QStringList{"P1|1500|1|0", "P2|900|2|0|0"}));
        EXPECT_EQ(window->CurrentItem, Row(0));
        EXPECT_EQ(window->lvPedidos->selectedItems(), QList<QTreeWidgetItem*>{Row(0)});
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 1"));
        // The row never completes: no preselection 0, no reset, and the machine keeps its 1500.
        EXPECT_TRUE(easyCom->writes.empty());
    }
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    machine().Advance(std::chrono::milliseconds(0));
    EXPECT_EQ(machine().Preselection(), 1500);
}

// Loading a list while a measure is latched ends the run and writes preselection 0 once.
TEST_F(EndOfMeasureTest, LoadDuringRunEndsTheRun)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    Tags(1502, 1500);
    window->Timer2Timer();
    easyCom->writes.clear();

    LoadRows(QStringLiteral("two.xls"), {Header(), QJsonArray{"Q1", 800, 2, 0, 0}});
    EXPECT_EQ(window->CurrentItem, nullptr);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    // The machine stops measuring for the list that is gone.
    EXPECT_EQ(easyCom->writes, (std::vector<RecordingEasyCom::Write>{{10, 20, 0}}));
    machine().Advance(std::chrono::milliseconds(0));
    EXPECT_EQ(machine().Preselection(), 0);
    easyCom->writes.clear();

    // The fall of the counter after the load books nothing on Q1 and writes nothing, though the
    // preselection tag still holds 1500.
    Tags(0, 1500);
    window->Timer2Timer();
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"Q1", "800", "2", "0", "0"}));
    EXPECT_TRUE(easyCom->writes.empty());
}

TEST_F(EndOfMeasureTest, LoadWhileBookingWaitsForThePlcLeavesNewListAlone)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    Tags(1502, 1500);
    window->Timer2Timer();

    const QString second = TempPath(QStringLiteral("two.xls"));
    WriteWorkbook(second, {Header(), QJsonArray{"Q1", 800, 2, 0, 0}});
    dialogs.openAnswers.push_back(second);
    bool loaded = false;
    // It runs only if the booking below lets the event loop turn; loaded being true after
    // Timer2Timer shows it did.
    QTimer::singleShot(0, window.get(), [&] {
        window->btnLoadClick();  // the operator loads while the booking talks to the PLC
        loaded = true;
    });
    Tags(0, 1500);
    window->Timer2Timer();

    ASSERT_TRUE(loaded);
    // The booking then left the new list alone: Q1 is untouched, no row runs and the latch is
    // cleared.
    EXPECT_EQ(window->CurrentItem, nullptr);
    EXPECT_EQ(ListRows(), (QStringList{"Q1|800|2|0|0"}));
    EXPECT_EQ(window->MeasuredLength, 0);
}
