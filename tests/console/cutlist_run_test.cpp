// Starting a cut-list row and the two reset buttons, against the built-in machine.

#include "console_fixture.h"

#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>

using namespace widgets;

namespace {

using Write = RecordingEasyCom::Write;
// Writes are compared as whole triples; the RUN test expects {10, 20, 1500} with the row's length
// in the last field, so this is the same write carrying a preselection of 0.
const Write kPreselectionZero{10, 20, 0};
// The write that clears the counter: after it, and once the machine advances, Counter() reads 0,
// as the 777 set before RUN shows.
const Write kCounterReset{4, 44, 1};

// Five columns read by position: reference, length, pieces, done and measured; a row {"P1", 3, 0,
// 0, 1500} is read with 0 pieces, as the last refusal case shows.
QJsonArray Header() { return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}; }

}  // namespace

// RUN on a fresh row sends three writes in this order: preselection 0, counter reset, then the
// row's length of 1500; the counter set to 777 beforehand shows the reset reached the machine.
TEST_F(ConsoleTest, RunWritesZeroResetThenLength)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    machine().SetCounter(777);
    // Connecting and loading write too; clearing here leaves only RUN's writes for the comparison.
    easyCom->writes.clear();

    window->btnRUNClick(window->btnRUN);

    EXPECT_EQ(window->CurrentItem, Row(0));
    // With 0 pieces done, the label shows a dash before the 3 pieces wanted.
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kCounterReset, {10, 20, 1500}}));
    // The machine reads 1500 and 0 only after it advances, here by zero milliseconds, which lets
    // it take in the writes.
    machine().Advance(std::chrono::milliseconds(0));
    EXPECT_EQ(machine().Preselection(), 1500);
    EXPECT_EQ(machine().Counter(), 0);
}

// A done cell of 2 reaches the label as "2 / 3"; the measured total of 3001 does not change what
// goes to the machine, which is still the length 1500.
TEST_F(ConsoleTest, RunOfPartlyDoneRowShowsDoneCount)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 2, 3001}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("2 / 3"));
    EXPECT_EQ(machine().Preselection(), 1500);
}

TEST_F(ConsoleTest, RowsThatCannotStartLeaveEverythingAsItWas)
{
    const QString piecesFault =
        QStringLiteral("No se puede empezar la fila «P1»: el número de piezas «%1» no es "
                       "un número entero de 1 o más.");
    const QString lengthFault = QStringLiteral("No se puede empezar la fila «P1»: la longitud «%1» no es un "
                                               "número entero de centímetros mayor que 0.");
    struct Case {
        const char* what;
        QJsonArray row;
        QString message;  // empty: no message (the beep alone, or nothing at all)
    };
    // Rows whose pieces are all done, or more than done, are refused with no message, and so is a
    // row of only three cells. Each faulty cell is quoted as typed, so 2.5, "1500,5" and 1500.5
    // appear unchanged in the message. The text "99999999999" is refused as a length.
    const Case cases[] = {
        {"all pieces done (beep)", QJsonArray{"P1", 1500, 3, 3, 4500}, {}},
        {"more done than pieces (beep)", QJsonArray{"P1", 1500, 3, 4, 4500}, {}},
        {"row ends before the done cell", QJsonArray{"P1", 1500, 3}, {}},
        {"pieces a text", QJsonArray{"P1", 1500, "tres", 0, 0}, piecesFault.arg("tres")},
        {"pieces 0", QJsonArray{"P1", 1500, 0, 0, 0}, piecesFault.arg("0")},
        {"pieces not whole", QJsonArray{"P1", 1500, 2.5, 0, 0}, piecesFault.arg("2.5")},
        {"length with a decimal comma", QJsonArray{"P1", "1500,5", 3, 0, 0}, lengthFault.arg("1500,5")},
        {"length number not whole", QJsonArray{"P1", 1500.5, 3, 0, 0}, lengthFault.arg("1500.5")},
        {"length text with a point", QJsonArray{"P1", "250.7", 3, 0, 0}, lengthFault.arg("250.7")},
        {"length 0", QJsonArray{"P1", 0, 3, 0, 0}, lengthFault.arg("0")},
        {"length negative", QJsonArray{"P1", -1500, 3, 0, 0}, lengthFault.arg("-1500")},
        {"length a text", QJsonArray{"P1", "largo", 3, 0, 0}, lengthFault.arg("largo")},
        {"length beyond a 32-bit number", QJsonArray{"P1", "99999999999", 3, 0, 0},
         lengthFault.arg("99999999999")},
        {"columns in another order", QJsonArray{"P1", 3, 0, 0, 1500}, piecesFault.arg("0")},
    };
    // One connection serves every case; each case reloads the list with its own row.
    ConnectBuiltIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadRows(QStringLiteral("pedido.xls"), {Header(), c.row});
        Select(0);
        // A marker text: if a refused RUN rewrote or cleared the label, the check below would
        // fail.
        window->LabelCuts->setText(QStringLiteral("antes"));
        // Each case starts with no writes and no messages, so the checks see only this RUN.
        easyCom->writes.clear();
        dialogs.messages.clear();

        window->btnRUNClick(window->btnRUN);

        // No row is running after any refusal, the first case included, since nothing ran before
        // it.
        EXPECT_EQ(window->CurrentItem, nullptr);
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("antes"));
        EXPECT_TRUE(easyCom->writes.empty());
        if (c.message.isEmpty())
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
        else
            EXPECT_EQ(dialogs.messages, QStringList{c.message});
    }
}

// Whole numbers stored as floating values (1500.0, 2.0) and a text with a leading zero ("0800",
// read as 800) all start their row without a message; a second RUN on another row moves
// CurrentItem and rewrites the preselection.
TEST_F(ConsoleTest, WholeNumberCellsStartTheirRow)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"),
             {Header(), QJsonArray{"P1", 1500.0, 2.0, 0, 0}, QJsonArray{"P2", "0800", 1, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    EXPECT_EQ(window->CurrentItem, Row(0));
    EXPECT_EQ(machine().Preselection(), 1500);
    Select(1);
    window->btnRUNClick(window->btnRUN);
    EXPECT_EQ(window->CurrentItem, Row(1));
    EXPECT_EQ(machine().Preselection(), 800);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// The list moves on by itself to a row that cannot go to the machine: the run ends there as
// after the last row, and the operator is told why.
TEST_F(ConsoleTest, AutomaticStartOfABadRowEndsTheRun)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"),
             {Header(), QJsonArray{"P1", 1500, 1, 0, 0}, QJsonArray{"P2", "250.7", 2, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    easyCom->writes.clear();

    // The Tag fields stand for the values read from the machine. A counter of 1502 against a
    // preselection of 1500 ends the measure, and the next tick with the counter at 0 books the
    // piece. P1 reaches 1 of 1 with 1502 measured, and the list moves on to P2.
    window->lcdContadorMts->Tag = 1502;
    window->lcdPreseleccionMts->Tag = 1500;
    window->Timer2Timer();
    window->lcdContadorMts->Tag = 0;
    window->Timer2Timer();

    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "1", "1", "1502"}));
    // Finishing P1 writes preselection 0 and a counter reset; P2's length "250.7" is refused, so
    // no length write follows.
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kCounterReset}));
    EXPECT_EQ(dialogs.messages,
              QStringList{"La lista se ha detenido en la fila «P2»: la longitud «250.7» no es un número "
                          "entero de centímetros mayor que 0."});
    // CurrentItem is left on the finished row while the selection and the cuts label are cleared.
    EXPECT_EQ(window->CurrentItem, Row(0));
    EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    // P2 is refused untouched: its cells read as they were loaded.
    EXPECT_EQ(RowTexts(Row(1)), (QStringList{"P2", "250.7", "2", "0", "0"}));
    machine().Advance(std::chrono::milliseconds(0));
    EXPECT_EQ(machine().Preselection(), 0);
    EXPECT_EQ(machine().Counter(), 0);
}

TEST_F(ConsoleTest, RunNeedsConnectedStationAndSelectedRow)
{
    // Without ConnectBuiltIn there is no station, so RUN on a selected row starts nothing.
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);  // no station
    EXPECT_EQ(window->CurrentItem, nullptr);

    ConnectBuiltIn();
    // Now connected, but with nothing selected, RUN still starts nothing and leaves the label
    // empty.
    window->lvPedidos->clearSelection();
    window->btnRUNClick(window->btnRUN);  // no row selected
    EXPECT_EQ(window->CurrentItem, nullptr);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
}

// Before any connection, both reset buttons write nothing; after RUN, each writes once, in click
// order, and leaves the list and the running row alone.
TEST_F(ConsoleTest, ResetButtonsWriteToConnectedStationOnly)
{
    window->btnResetPreselectionClick();
    window->btnResetCounterClick();
    EXPECT_TRUE(easyCom->writes.empty());

    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
    // A counter of 640 makes the later reset visible as a change to 0.
    machine().SetCounter(640);
    easyCom->writes.clear();

    window->btnResetPreselectionClick();
    window->btnResetCounterClick();

    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kCounterReset}));
    machine().Advance(std::chrono::milliseconds(0));
    EXPECT_EQ(machine().Preselection(), 0);
    EXPECT_EQ(machine().Counter(), 0);
    // The list and the running row are not touched.
    EXPECT_EQ(window->CurrentItem, Row(0));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "0", "0"}));
}

TEST_F(ConsoleTest, LoadWhileRowStartsEndsTheStart)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    const QString second = TempPath(QStringLiteral("otro.xls"));
    WriteWorkbook(second, {Header(), QJsonArray{"Q1", 800, 2, 0, 0}});
    dialogs.openAnswers.push_back(second);
    // The load is posted to the event loop, so it runs only when the RUN handler lets the loop
    // turn; dialogs.openAnswers hands the second workbook's path to the open dialog.
    QTimer::singleShot(0, window.get(), [&] { window->btnLoadClick(); });
    easyCom->writes.clear();

    window->btnRUNClick(window->btnRUN);

    // The start's preselection 0 had gone out, the load sent its own; the new list's first row
    // was not started.
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kPreselectionZero}));
    // The start did not carry on after the load: no counter reset, no length write and no running
    // row; ListRows joins each row's cells with "|" and shows only Q1.
    EXPECT_EQ(window->CurrentItem, nullptr);
    EXPECT_EQ(ListRows(), (QStringList{"Q1|800|2|0|0"}));
}
