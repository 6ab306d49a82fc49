// RUN, the end of each measure and the booking of each piece, as the operator sees them on the
// window, against the built-in machine on virtual time. The machine stands still: the tests
// put its counter where a measure would be.

#include "console_fixture.h"

#include "common/settings.h"

#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace widgets;

namespace {

using Write = RecordingEasyCom::Write;
const Write kPreselectionZero{10, 20, 0};
const Write kCounterReset{4, 44, 1};
const QColor kBlack(Qt::black);
const QColor kGreen(0, 89, 0);

class MeasureTest : public ConsoleTest {
protected:
    bool Signalled() const { return !window->lblFinMedicion->isHidden(); }
    // Connects, loads the rows and presses RUN on the first one; the writes are forgotten.
    void StartList(const QJsonArray& rows)
    {
        ConnectBuiltIn();
        LoadRows(QStringLiteral("pedido.xls"), rows);
        Select(0);
        ClickRun();
        Advance(plc::Station::kPollIntervalMs);
        easyCom->writes.clear();
    }
    // The machine measures `length` and then cuts: the counter falls to 0.
    void Measure(int32_t length)
    {
        Show(length, machine().Preselection());
        Show(0, machine().Preselection());
    }
};

}  // namespace

TEST_F(MeasureTest, RunWritesZeroResetThenLength)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    machine().SetCounter(777);
    easyCom->writes.clear();

    ClickRun();

    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kCounterReset, {10, 20, 1500}}));
    Advance(plc::Station::kPollIntervalMs);
    EXPECT_EQ(machine().Preselection(), 1500);
    EXPECT_EQ(machine().Counter(), 0);
    EXPECT_EQ(window->lcdPreseleccionMts->Text(), QStringLiteral("15"));
}

TEST_F(MeasureTest, RunOfAPartlyDoneRowShowsItsDoneCount)
{
    StartList({Header(), QJsonArray{"P1", 1500, 3, 2, 3001}});
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("2 / 3"));
    EXPECT_EQ(machine().Preselection(), 1500);
}

TEST_F(MeasureTest, PreselectionZeroNeverSignals)
{
    ConnectBuiltIn();
    Show(999999, 0);
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
}

// The signal comes with the poll that finds the counter at the preselection, and the counter
// blinks once a second until it falls below; without a row running nothing is booked.
TEST_F(MeasureTest, CounterAtThePreselectionBlinksUntilItFalls)
{
    ConnectBuiltIn();
    Show(1500, 1500);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kGreen);
    EXPECT_EQ(window->lcdContadorCts->BackgroundColor(), kGreen);
    Advance(1000);
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
    EXPECT_EQ(window->lcdContadorCts->BackgroundColor(), kBlack);
    Advance(1000);
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kGreen);

    Show(0, 1500);
    EXPECT_FALSE(Signalled());
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
    EXPECT_EQ(window->lcdContadorCts->BackgroundColor(), kBlack);
    Advance(3000);
    EXPECT_EQ(window->lcdContadorMts->BackgroundColor(), kBlack);
}

// Three measures of 1502, 1499 and 1501 on a row of 3: the done count and the measured total go
// up piece by piece, each piece with the length measured at its last sight of the end; the
// third finishes the row and the next row starts by itself.
TEST_F(MeasureTest, EachCutBooksOnePieceWithItsMeasuredLengthAndTheNextRowFollows)
{
    StartList({Header(), QJsonArray{"P1", 1500, 3, 0, 0}, QJsonArray{"P2", 900, 2, 0, 0}});

    Show(1500, 1500);
    Show(1502, 1500);  // the machine runs on a little past the preselection before it cuts
    ASSERT_TRUE(Signalled());
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    Show(0, 1500);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1502"}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 3"));
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kCounterReset, {10, 20, 1500}}));

    Measure(1499);  // a short piece is not booked: its counter never reached the preselection
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1502"}));
    Measure(1500);
    Measure(1501);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "3", "4503"}));

    // The row is finished: preselection 0 and a reset, then the next row as RUN would start it.
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 2"));
    EXPECT_EQ(window->lvPedidos->selectedItems(), QList<QTreeWidgetItem*>{Row(1)});
    const std::vector<Write> rowEnd{kPreselectionZero, kCounterReset, kPreselectionZero, kCounterReset,
                                    {10, 20, 900}};
    const std::vector<Write> tail(easyCom->writes.end() - 5, easyCom->writes.end());
    EXPECT_EQ(tail, rowEnd);
    EXPECT_EQ(machine().Preselection(), 900);

    // The last piece of the last row: preselection 0, counter cleared, nothing selected, no label.
    Measure(901);
    Measure(902);
    EXPECT_EQ(RowTexts(Row(1)), (QStringList{"P2", "900", "2", "2", "1803"}));
    EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    EXPECT_EQ(machine().Preselection(), 0);
    EXPECT_EQ(machine().Counter(), 0);
    // Nothing more starts.
    Measure(2000);
    EXPECT_EQ(RowTexts(Row(1)), (QStringList{"P2", "900", "2", "2", "1803"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// A measure that ended while no row ran was not cut for the row started next, nor was the
// counter that falls because RUN cleared it.
TEST_F(MeasureTest, MeasureEndedBeforeARowStartsIsNeverBookedOnIt)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Show(1502, 1500);
    ASSERT_TRUE(Signalled());

    Select(0);
    ClickRun();
    Advance(5000);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "0", "0"}));
    EXPECT_FALSE(Signalled());

    Measure(1501);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1501"}));
}

// The operator's buttons beside the counter: only with a connected station; the counter that
// falls because the operator cleared it is no cut, and the preselection cleared by hand stops
// the bookings until RUN.
TEST_F(MeasureTest, ResetButtonsWriteToTheMachineAndNeverBookAPiece)
{
    QTest::mouseClick(window->btnResetPreselection, Qt::LeftButton);
    QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
    Advance(0);
    EXPECT_TRUE(easyCom->writes.empty());

    StartList({Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Show(1502, 1500);
    ASSERT_TRUE(Signalled());
    QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
    Advance(3000);
    EXPECT_EQ(easyCom->writes, std::vector<Write>{kCounterReset});
    EXPECT_EQ(machine().Counter(), 0);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "0", "0"}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    // The row books again once the counter has been seen below its length.
    Measure(1503);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1503"}));

    easyCom->writes.clear();
    Show(1501, 1500);
    QTest::mouseClick(window->btnResetPreselection, Qt::LeftButton);
    Advance(3000);
    EXPECT_EQ(easyCom->writes, std::vector<Write>{kPreselectionZero});
    Show(0, 0);
    Measure(1500);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1503"}));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 3"));
}

TEST_F(MeasureTest, RowsThatCannotStartLeaveEverythingAsItWas)
{
    const QString piecesFault = QStringLiteral("No se puede empezar la fila «P1»: el número de piezas «%1» no es "
                                               "un número entero de 1 o más.");
    const QString lengthFault = QStringLiteral("No se puede empezar la fila «P1»: la longitud «%1» no es un "
                                               "número entero de centímetros mayor que 0.");
    const QString tooLong =
        QStringLiteral("No se puede empezar la fila «P1»: la longitud «%1» es demasiado grande "
                       "para la máquina (como mucho 2147483647 cm).");
    struct Case {
        const char* what;
        QJsonArray row;
        QString message;  // empty: the beep alone
    };
    const Case cases[] = {
        {"all pieces done (beep)", QJsonArray{"P1", 1500, 3, 3, 4500}, {}},
        {"more done than pieces (beep)", QJsonArray{"P1", 1500, 3, 4, 4500}, {}},
        {"row ends before the done cell", QJsonArray{"P1", 1500, 3},
         "No se puede empezar la fila «P1»: la fila no tiene la celda de piezas hechas (columna D)."},
        {"row ends before the measured cell", QJsonArray{"P1", 1500, 3, 0},
         "No se puede empezar la fila «P1»: la fila no tiene la celda del total medido (columna E)."},
        {"pieces a text", QJsonArray{"P1", 1500, "tres", 0, 0}, piecesFault.arg("tres")},
        {"pieces 0", QJsonArray{"P1", 1500, 0, 0, 0}, piecesFault.arg("0")},
        {"pieces not whole", QJsonArray{"P1", 1500, 2.5, 0, 0}, piecesFault.arg("2.5")},
        {"length with a decimal comma", QJsonArray{"P1", "1500,5", 3, 0, 0}, lengthFault.arg("1500,5")},
        {"length number not whole", QJsonArray{"P1", 1500.5, 3, 0, 0}, lengthFault.arg("1500.5")},
        {"length text with a point", QJsonArray{"P1", "250.7", 3, 0, 0}, lengthFault.arg("250.7")},
        {"length 0", QJsonArray{"P1", 0, 3, 0, 0}, lengthFault.arg("0")},
        {"length negative", QJsonArray{"P1", -1500, 3, 0, 0}, lengthFault.arg("-1500")},
        {"length a text", QJsonArray{"P1", "largo", 3, 0, 0}, lengthFault.arg("largo")},
        {"length empty (the row ends there)", QJsonArray{"P1", "", 3, 0, 0},
         "No se puede empezar la fila «P1»: la fila no tiene la celda de piezas hechas (columna D)."},
        {"length beyond a 32-bit number", QJsonArray{"P1", "99999999999", 3, 0, 0},
         tooLong.arg("99999999999")},
        {"length one past a 32-bit number", QJsonArray{"P1", "2147483648", 3, 0, 0},
         tooLong.arg("2147483648")},
        {"columns in another order", QJsonArray{"P1", 3, 0, 0, 1500}, piecesFault.arg("0")},
    };
    ConnectBuiltIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadRows(QStringLiteral("pedido.xls"), {Header(), c.row});
        Select(0);
        easyCom->writes.clear();
        dialogs.messages.clear();

        ClickRun();

        EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
        EXPECT_TRUE(window->LabelCuts->text().isEmpty());
        EXPECT_TRUE(easyCom->writes.empty());
        if (c.message.isEmpty())
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
        else
            EXPECT_EQ(dialogs.messages, QStringList{c.message});
    }
}

// [machine] max_length, set by the integrator: RUN on a longer row beeps and names the limit;
// a row at the limit goes to the machine.
TEST_F(MeasureTest, RowLongerThanTheMachineTakesIsRefusedByName)
{
    WriteSetting(QStringLiteral("machine"), QStringLiteral("max_length"), QStringLiteral("4000"));
    theRun->SetMaxLength(run::MaxLengthSetting());
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"),
             {Header(), QJsonArray{"P1", 4500, 3, 0, 0}, QJsonArray{"P2", 4000, 1, 0, 0}});
    Select(0);
    easyCom->writes.clear();
    ClickRun();
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(easyCom->writes.empty());
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral(
                                    "No se puede empezar la fila «P1»: la longitud «4500» pasa de la máxima "
                                    "que admite la máquina (4000 cm, ajuste [machine] max_length).")});
    Select(1);
    ClickRun();
    EXPECT_EQ(theRun->RunningIndex(), 1);
    EXPECT_EQ(machine().Preselection(), 4000);

    // A setting that is no length is not used (the log says so).
    for (const char* text : {"", "0", "cuatro mil"}) {
        WriteSetting(QStringLiteral("machine"), QStringLiteral("max_length"), QString::fromLatin1(text));
        EXPECT_EQ(run::MaxLengthSetting(), std::nullopt) << text;
    }
}

// The done count beside the scissors reads whole for any row up to 99,999 pieces: the text as
// the label lays it out fits the label, and the label keeps clear of the scissors.
TEST_F(MeasureTest, DoneCountShowsWholeBesideTheScissors)
{
    struct Case {
        QJsonArray row;
        const char* label;
    };
    const Case cases[] = {
        {QJsonArray{"P1", 1500, 3, 1, 1500}, "1 / 3"},
        {QJsonArray{"P1", 1500, 100, 10, 15000}, "10 / 100"},
        {QJsonArray{"P1", 1500, 1000, 123, 184500}, "123 / 1000"},
        {QJsonArray{"P1", 1500, 99999, 12345, 18517500}, "12345 / 99999"},
        {QJsonArray{"P1", 1500, 99999, 99998, 149997000}, "99998 / 99999"},
    };
    ConnectBuiltIn();
    const QLabel* label = window->LabelCuts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LoadRows(QStringLiteral("pedido.xls"), {Header(), c.row});
        Select(0);
        ClickRun();
        ASSERT_EQ(label->text(), QString::fromLatin1(c.label));

        const QRect room = label->contentsRect();
        const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
        const QRect drawn = QFontMetrics(label->font()).boundingRect(room, flags, label->text());
        EXPECT_TRUE(room.contains(drawn)) << "text " << drawn.width() << "x" << drawn.height() << " in "
                                          << room.width() << "x" << room.height();
        EXPECT_FALSE(label->geometry().intersects(window->Image1->geometry()));
        EXPECT_TRUE(window->Panel1->contentsRect().contains(label->geometry()));
        EXPECT_GE(label->font().pointSize(), 6);
    }
}

// The row the machine cuts for carries a mark in its first cell, whichever row the operator
// selects and however the list is sorted; the mark follows the run to the next row and goes
// with the end of the list.
TEST_F(MeasureTest, RunningRowIsMarkedThroughSelectionAndSort)
{
    StartList({Header(), QJsonArray{"P2", 900, 1, 0, 0}, QJsonArray{"P1", 1500, 1, 0, 0},
               QJsonArray{"P3", 700, 1, 0, 0}});
    auto marked = [this] {
        QStringList references;
        for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
            if (!Row(i)->icon(0).isNull())
                references << Row(i)->text(0);
        }
        return references;
    };
    EXPECT_EQ(marked(), QStringList{"P2"});

    Select(2);  // the operator looks at another row
    EXPECT_EQ(marked(), QStringList{"P2"});
    ClickHeader(0);  // the first click on the references sorts them descending: P3, P2, P1
    ASSERT_EQ(ListRows(), (QStringList{"P3|700|1|0|0", "P2|900|1|0|0", "P1|1500|1|0|0"}));
    EXPECT_EQ(marked(), QStringList{"P2"});
    EXPECT_EQ(window->lvPedidos->selectedItems(), QList<QTreeWidgetItem*>{Row(0)});

    Measure(901);  // P2 done: the list goes on with the row after it, P1
    EXPECT_EQ(theRun->RunningIndex(), 2);
    EXPECT_EQ(marked(), QStringList{"P1"});
    Advance(plc::Station::kPollIntervalMs);
    Measure(1500);  // the last row in the list's order: the run ends, and the mark with it
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(marked().isEmpty());
}

TEST_F(MeasureTest, WholeNumberCellsStartTheirRow)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"),
             {Header(), QJsonArray{"P1", 1500.0, 2.0, 0, 0}, QJsonArray{"P2", "0800", 1, 0, 0}});
    Select(0);
    ClickRun();
    EXPECT_EQ(theRun->RunningIndex(), 0);
    EXPECT_EQ(machine().Preselection(), 1500);
    Select(1);
    ClickRun();
    EXPECT_EQ(theRun->RunningIndex(), 1);
    EXPECT_EQ(machine().Preselection(), 800);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// The list moves on by itself to a row that cannot go to the machine, or one already complete:
// the run ends there as after the last row, and the operator is told why.
TEST_F(MeasureTest, TheListStopsOnARowItCannotStartAndSaysWhy)
{
    struct Case {
        QJsonArray next;
        const char* message;
    };
    const Case cases[] = {
        {QJsonArray{"P2", "250.7", 2, 0, 0},
         "La lista se ha detenido en la fila «P2»: la longitud «250.7» no es un número entero de centímetros "
         "mayor que 0."},
        {QJsonArray{"P2", 900, 2, 2, 1801},
         "La lista se ha detenido en la fila «P2»: ya tiene hechas todas sus piezas (2 de 2)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TearDown();
        SetUp();
        dialogs.messages.clear();
        StartList({Header(), QJsonArray{"P1", 1500, 1, 0, 0}, c.next});
        Measure(1502);

        EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "1", "1", "1502"}));
        EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kCounterReset}));
        EXPECT_EQ(dialogs.messages, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
        EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
        EXPECT_TRUE(window->LabelCuts->text().isEmpty());
        EXPECT_EQ(machine().Preselection(), 0);
    }
}

TEST_F(MeasureTest, RunNeedsAConnectedStationAndASelectedRow)
{
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    ClickRun();  // no station
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);

    ConnectBuiltIn();
    ClickLoad(TempPath(QStringLiteral("pedido.xls")));
    window->lvPedidos->clearSelection();
    ClickRun();  // no row selected
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    EXPECT_TRUE(easyCom->writes.empty());
}

TEST_F(MeasureTest, LoadDuringARunEndsItAndTheMachineStopsMeasuringForIt)
{
    StartList({Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Show(1502, 1500);
    ASSERT_TRUE(Signalled());

    LoadRows(QStringLiteral("two.xls"), {Header(), QJsonArray{"Q1", 800, 2, 0, 0}});
    Advance(0);
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero}));
    EXPECT_EQ(machine().Preselection(), 0);

    Show(0, 0);
    EXPECT_EQ(ListRows(), (QStringList{"Q1|800|2|0|0"}));
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero}));
}

// The machine holds a finished measure 20 s before it cuts. While FIN MEDICION shows for A-1, the
// operator presses RUN on another row of the same length, on A-1 itself, or loads a list and
// presses RUN on a row of the same length: the list books nothing until the machine has cut a
// piece measured after that start, and then exactly one.
TEST_F(MeasureTest, RunDuringTheEndOfAMeasureBooksOnlyWhatTheMachineCutAfterIt)
{
    const QJsonArray list{Header(), QJsonArray{"A-1", 300, 3, 0, 0}, QJsonArray{"B-SAME", 300, 2, 0, 0},
                          QJsonArray{"C-DIFF", 500, 2, 0, 0}};
    struct Case {
        const char* what;
        std::function<void()> restart;
        int row;
    };
    const Case cases[] = {
        {"RUN on a row of the same length", [&] { Select(1); ClickRun(); }, 1},
        {"RUN on the same row", [&] { Select(0); ClickRun(); }, 0},
        {"a load, then RUN on a row of the same length",
         [&] {
             LoadRows(QStringLiteral("otra.xls"), list);
             Select(1);
             ClickRun();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        machine().SetSpeed(100);
        machine().SetOvershoot(2);
        machine().SetCutDwell(20000);
        machine().SetRunning(true);
        StartList(list);
        ASSERT_TRUE(vm->clock.AdvanceUntil([&] { return Signalled(); }, 10000, 100));
        const int cutBefore = machine().PiecesCut();

        c.restart();
        auto booked = [&] {
            int pieces = 0;
            for (int i = 0; i < 3; ++i)
                pieces += Row(i)->text(3).toInt();
            return pieces;
        };
        // Long after the console's own reset and the polls that saw the old measure.
        for (int step = 0; step < 50; ++step) {
            Advance(100);
            ASSERT_EQ(booked(), machine().PiecesCut() - cutBefore) << "booked a piece the machine never cut";
        }
        EXPECT_EQ(machine().PiecesCut(), cutBefore);
        // The piece measured after the start is cut, and booked on its row.
        ASSERT_TRUE(vm->clock.AdvanceUntil([&] { return booked() == 1; }, 40000, 100));
        EXPECT_EQ(machine().PiecesCut(), cutBefore + 1);
        EXPECT_EQ(Row(c.row)->text(3), QStringLiteral("1"));
        EXPECT_EQ(Row(c.row)->text(4), QStringLiteral("302"));
    }
}
