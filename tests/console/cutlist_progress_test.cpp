// "Guardar con progreso...": the list saved with its done counts and measured totals, read by
// another program, and loaded back to go on where the run stopped.

#include "console_fixture.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <optional>

namespace {

const QString kMenuText = QStringLiteral("Guardar con progreso...");

QJsonArray HeaderWithNote()
{
    return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)", "Nota"};
}

// A number with a decimal part as the list shows it: with the system's decimal point.
QString Decimal(const char* text)
{
    return QString::fromLatin1(text).replace(u'.', QLocale::system().decimalPoint());
}

}  // namespace

class SaveProgressTest : public ConsoleTest {
protected:
    // One finished piece on the built-in machine: the counter reaches `measured`, then the cut
    // and the counter starting again.
    void MeasurePiece(int32_t measured)
    {
        Show(measured, machine().Preselection());
        ASSERT_EQ(theRun->State(), run::RunState::EndSeen) << "no end of measure at " << measured;
        Show(0, machine().Preselection());
    }

    // As the operator does it: the save button's drop-down menu, the item by its text.
    void SaveWithProgress(const std::optional<QString>& answer)
    {
        ASSERT_TRUE(window->btnSave->isEnabled());
        QAction* item = nullptr;
        for (QAction* action : window->btnSave->menu()->actions())
            if (action->text() == kMenuText)
                item = action;
        ASSERT_NE(item, nullptr);
        dialogs.saveAnswers.push_back(answer);
        // A click on the button's arrow opens the menu and waits in it; the item is clicked there.
        QMenu* menu = window->btnSave->menu();
        bool clicked = false;
        QTimer::singleShot(0, menu, [&] {
            if (!menu->isVisible())
                return;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            clicked = true;
        });
        QToolButton* button = window->btnSave;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() / 2));
        ASSERT_TRUE(clicked) << "the save button's menu did not open";
        WaitForSave();
    }

    // The window's list: captions, widths and every row's cells.
    struct Snapshot {
        QStringList captions;
        std::vector<int> widths;
        std::vector<QStringList> rows;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot List() const
    {
        Snapshot s{theRun->List().Captions(), theRun->List().Widths(), {}};
        for (int i = 0; i < theRun->List().RowCount(); ++i)
            s.rows.push_back(theRun->List().Cells(i));
        return s;
    }
};

TEST_F(SaveProgressTest, MenuOffersTheItemAfterSaveAndSaveAs)
{
    QStringList texts;
    for (const QAction* action : window->pmSave->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{"Save", "Save as...", kMenuText}));
    EXPECT_EQ(window->pmSave->defaultAction(), window->Save1);
    EXPECT_EQ(window->btnSave->menu(), window->pmSave);
}

TEST_F(SaveProgressTest, SavedListReadsInXlrdAndLoadsBackToGoOn)
{
    ConnectBuiltIn();
    const QString path = LoadRows(
        QStringLiteral("pedido.xls"),
        {HeaderWithNote(), QJsonArray{"P1", 1500, 3, 0, 0, "urgente"}, QJsonArray{"Ñandú 2", "0800", 2, 1, 801},
         QJsonArray{"P3", 120.5, "tres", 0, 0, "x", "más allá de los títulos"},
         QJsonArray{"P4", -40, "+5", "-0", "1500,5", 1e20, "12345678901234567"}},
        QJsonArray{QJsonArray{0, 1600}, QJsonArray{1, 3264}, QJsonArray{2, 2560}, QJsonArray{5, 5000}});
    Select(0);
    ClickRun();
    MeasurePiece(1502);
    MeasurePiece(1501);
    ASSERT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "2", "3003", "urgente"}));
    const Snapshot saved = List();
    EXPECT_EQ(saved.widths, (std::vector<int>{62, 128, 100, 80, 80, 195}));

    const QString target = TempPath(QStringLiteral("turno.xls"));
    SaveWithProgress(target);
    EXPECT_EQ(dialogs.saveDialogs, QStringList{path + QStringLiteral("(PROGRESO).xls")});
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();

    // (a) As another program reads it: each cell with its type, T text and N number.
    struct Expected {
        QStringList texts;
        const char* types;
    };
    const Expected expected[] = {
        {{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)", "Nota"}, "TTTTTT"},
        {{"P1", "1500", "3", "2", "3003", "urgente"}, "TNNNNT"},
        {{"Ñandú 2", "0800", "2", "1", "801"}, "TTNNN"},
        {{"P3", Decimal("120.5"), "tres", "0", "0", "x", "más allá de los títulos"}, "TTTNNTT"},
        {{"P4", "-40", "+5", "-0", "1500,5", "1E+20", "12345678901234567"}, "TNTTTTT"},
    };
    const QJsonArray sheets = ReadWorkbook(target, true);
    ASSERT_EQ(sheets.size(), 1);
    const QJsonObject sheet = sheets[0].toObject();
    const QJsonArray rows = sheet[QStringLiteral("rows")].toArray();
    const QJsonArray types = sheet[QStringLiteral("types")].toArray();
    ASSERT_EQ(rows.size(), int(std::size(expected)));
    for (int r = 0; r < rows.size(); ++r) {
        const Expected& row = expected[r];
        const QJsonArray values = rows[r].toArray();
        for (int c = 0; c < values.size(); ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
            const QString text = c < row.texts.size() ? row.texts[c] : QString();
            const bool number = c < row.texts.size() && row.types[c] == 'N';
            EXPECT_EQ(types[r].toArray()[c].toInt(), text.isEmpty() ? 0 : number ? 2 : 1);
            if (number)
                EXPECT_EQ(values[c].toDouble(), text.toDouble());
            else
                EXPECT_EQ(values[c].toString(), text);
        }
    }
    // The loaded widths in 1/256 of a character (62, 128, 100, 80, 80 and 195 pixels); the last
    // column, beyond the titles, has the default 8 characters.
    EXPECT_EQ(sheet[QStringLiteral("widths")].toArray(),
              (QJsonArray{1587, 3277, 2560, 2048, 2048, 4992, 2048}));

    // (b) Loaded back: the same list, cell for cell, and RUN goes on from the done count.
    ClickLoad(target);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_EQ(List(), saved);
    for (int c = 0; c < int(saved.widths.size()); ++c)
        EXPECT_EQ(window->lvPedidos->columnWidth(c), saved.widths[size_t(c)]) << c;
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);  // the load ended the run

    Select(0);
    ClickRun();
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("2 / 3"));
    EXPECT_EQ(machine().Preselection(), 1500);
    MeasurePiece(1500);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "3", "4503", "urgente"}));
    // The row is complete: the next one starts by itself from its own done count.
    EXPECT_EQ(theRun->RunningIndex(), 1);
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 2"));
    EXPECT_EQ(machine().Preselection(), 800);
}

TEST_F(SaveProgressTest, FailedWriteIsReportedAndLeavesWhatWasThere)
{
    const QString path =
        LoadRows(QStringLiteral("pedido.xls"), {HeaderWithNote(), QJsonArray{"P1", 1500, 3, 1, 1502}});
    const QString blocked = TempPath(QStringLiteral("ocupado"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/dentro")));
    const QString targets[] = {
        TempPath(QStringLiteral("no-such-folder/lista.xls")),  // a folder that does not exist
        blocked,                                               // a folder where the file would go
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        dialogs.messages.clear();
        SaveWithProgress(target);
        EXPECT_EQ(
            dialogs.messages,
            QStringList{QStringLiteral("No se pudo guardar el fichero: ") + target +
                        QStringLiteral("\nNo se pudo escribir entero (disco lleno, sin permiso o carpeta "
                                       "inexistente). Si ya había un fichero con ese nombre, sigue "
                                       "como estaba.")});
    }
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/dentro")).isDir());
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

TEST_F(SaveProgressTest, CancelledOrEmptyListWritesNothing)
{
    // No list yet (the button is off; the menu's handler alone asks nothing either).
    EXPECT_FALSE(window->btnSave->isEnabled());
    window->SaveWithProgress();
    EXPECT_TRUE(dialogs.saveDialogs.isEmpty());

    const QString path =
        LoadRows(QStringLiteral("pedido.xls"), {HeaderWithNote(), QJsonArray{"P1", 1500, 3, 1, 1502}});
    SaveWithProgress(std::nullopt);  // the operator cancels the dialog
    EXPECT_EQ(dialogs.saveDialogs.size(), 1);

    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), (QStringList{"pedido.xls"}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_EQ(theRun->Workbook(), path);
}
