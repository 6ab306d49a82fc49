// Starting a cut-list row and the two reset buttons, against the built-in machine.

#include "console_fixture.h"

#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>

namespace {

using Write = RecordingEasyCom::Write;
const Write kPreselectionZero{10, 20, 0};
const Write kCounterReset{4, 44, 1};

QJsonArray Header()
{
    return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"};
}

}  // namespace

TEST_F(ConsoleTest, RunWritesZeroResetThenLength)
{
    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    machine().SetCounter(777);
    easyCom->writes.clear();

    window->btnRUNClick(window->btnRUN);

    EXPECT_EQ(window->CurrentItem, Row(0));
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero, kCounterReset, {10, 20, 1500}}));
    machine().Advance(std::chrono::milliseconds(0));
    EXPECT_EQ(machine().Preselection(), 1500);
    EXPECT_EQ(machine().Counter(), 0);
}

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
    struct Case {
        const char* what;
        QJsonArray row;
    };
    const Case cases[] = {
        {"all pieces done (beep)", QJsonArray{"P1", 1500, 3, 3, 4500}},
        {"more done than pieces (beep)", QJsonArray{"P1", 1500, 3, 4, 4500}},
        {"pieces not a number (beep)", QJsonArray{"P1", 1500, "tres", 0, 0}},
        {"row ends before the done cell", QJsonArray{"P1", 1500, 3}},
    };
    ConnectBuiltIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadRows(QStringLiteral("pedido.xls"), {Header(), c.row});
        Select(0);
        window->LabelCuts->setText(QStringLiteral("antes"));
        easyCom->writes.clear();

        window->btnRUNClick(window->btnRUN);

        EXPECT_EQ(window->CurrentItem, nullptr);
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("antes"));
        EXPECT_TRUE(easyCom->writes.empty());
        EXPECT_TRUE(dialogs.messages.isEmpty());
    }
}

TEST_F(ConsoleTest, RunNeedsConnectedStationAndSelectedRow)
{
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);   // no station
    EXPECT_EQ(window->CurrentItem, nullptr);

    ConnectBuiltIn();
    window->lvPedidos->clearSelection();
    window->btnRUNClick(window->btnRUN);   // no row selected
    EXPECT_EQ(window->CurrentItem, nullptr);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
}

TEST_F(ConsoleTest, ResetButtonsWriteToConnectedStationOnly)
{
    window->btnResetPreselectionClick();
    window->btnResetCounterClick();
    EXPECT_TRUE(easyCom->writes.empty());

    ConnectBuiltIn();
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    window->btnRUNClick(window->btnRUN);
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
    QTimer::singleShot(0, window.get(), [&] { window->btnLoadClick(); });
    easyCom->writes.clear();

    window->btnRUNClick(window->btnRUN);

    // The preselection 0 had gone out; the new list's first row was not started.
    EXPECT_EQ(easyCom->writes, (std::vector<Write>{kPreselectionZero}));
    EXPECT_EQ(window->CurrentItem, nullptr);
    EXPECT_EQ(ListRows(), (QStringList{"Q1|800|2|0|0"}));
}
