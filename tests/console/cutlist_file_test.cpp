// Loading a cut list from a workbook, saving its references, and sorting the list.

#include "console_fixture.h"

#include "console/settings.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonObject>
#include <QToolButton>
#include <QTreeWidget>

namespace {

QJsonArray Header()
{
    return QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"};
}

QString ImportDir()
{
    return ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("<unset>"));
}

QStringList HeaderTexts(const QTreeWidget* list)
{
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c)
        texts << list->headerItem()->text(c);
    return texts;
}

QJsonArray SheetRows(const QJsonArray& sheets, int index)
{
    return sheets.at(index).toObject().value(QStringLiteral("rows")).toArray();
}

}  // namespace

TEST_F(ConsoleTest, LoadShowsHeaderColumnsWidthsAndRowsUpToFirstEmptyReference)
{
    const QJsonValue none;
    const QString path = LoadRows(
        QStringLiteral("pedido.xls"),
        {Header(),
         QJsonArray{"P1", 1500, 3, 0, 0},
         QJsonArray{"P2", 2000, none, 1, 7},          // ends at its empty middle cell
         QJsonArray{"P3", 120.5, "tres", 0, 0, "nota", "extra"},
         QJsonArray{none, 999, 1, 0, 0},              // empty reference: the list ends here
         QJsonArray{"P5", 100, 1, 0, 0}},
        // 6.25 and 12.75 characters: 62.5 and 127.5 pixels, rounded to even.
        QJsonArray{QJsonArray{0, 1600}, QJsonArray{1, 3264}, QJsonArray{2, 2560}});

    ASSERT_EQ(dialogs.openDialogs.size(), 1);
    EXPECT_EQ(dialogs.openDialogs[0].initialDir, QStringLiteral("C:\\"));
    EXPECT_EQ(dialogs.openDialogs[0].filter,
              QStringLiteral("Listas de corte|*.xls;*.xlsx;*.xlsm;*.ods;*.csv;*.txt|Ficheros Excel|*.xls;*.xlsx;*.xlsm|OpenDocument|*.ods|Texto|*.csv;*.txt|All|*.*"));

    QTreeWidget* list = window->lvPedidos;
    EXPECT_EQ(HeaderTexts(list), (QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}));
    EXPECT_EQ(list->columnWidth(0), 62);
    EXPECT_EQ(list->columnWidth(1), 128);
    EXPECT_EQ(list->columnWidth(2), 100);
    EXPECT_EQ(ListRows(), (QStringList{"P1|1500|3|0|0", "P2|2000", "P3|120.5|tres|0|0|nota|extra"}));

    EXPECT_EQ(window->ImportFileName, path);
    EXPECT_EQ(ImportDir(), QFileInfo(path).absolutePath());
    EXPECT_FALSE(ImportDir().endsWith(u'/'));
    EXPECT_TRUE(window->btnSave->isEnabled());
    EXPECT_TRUE(window->btnRUN->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ConsoleTest, SecondLoadReplacesColumnsAndRows)
{
    LoadRows(QStringLiteral("first.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    const QString second = LoadRows(QStringLiteral("second.xls"),
                                    {QJsonArray{"Ref", "Largo"}, QJsonArray{"Z9", 10}, QJsonArray{"Z8", 20}});

    EXPECT_EQ(HeaderTexts(window->lvPedidos), (QStringList{"Ref", "Largo"}));
    EXPECT_EQ(ListRows(), (QStringList{"Z9|10", "Z8|20"}));
    ASSERT_EQ(dialogs.openDialogs.size(), 2);
    EXPECT_EQ(dialogs.openDialogs[1].initialDir, temp.path());
    EXPECT_EQ(window->ImportFileName, second);
}

TEST_F(ConsoleTest, CancelledLoadChangesNothing)
{
    const QString path = LoadRows(QStringLiteral("first.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    window->btnLoadClick();   // no answer queued: the operator cancels
    EXPECT_EQ(ListRows(), (QStringList{"P1|1500|3|0|0"}));
    EXPECT_EQ(window->ImportFileName, path);
    EXPECT_TRUE(window->btnRUN->isEnabled());
}

TEST_F(ConsoleTest, UnreadableWorkbooksFailSilently)
{
    const QString emptyA1 = TempPath(QStringLiteral("empty-a1.xls"));
    WriteWorkbook(emptyA1, {QJsonArray{QJsonValue(), "Longitud"}, QJsonArray{"P1", 1500}});
    const QString corrupt = TempPath(QStringLiteral("corrupt.xls"));
    {
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A compound-file signature followed by text.
        static const char kBytes[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really a workbook";
        file.write(QByteArray(kBytes, sizeof kBytes - 1).repeated(20));
    }
    const QString missing = TempPath(QStringLiteral("missing.xls"));

    for (const QString& path : {emptyA1, corrupt, missing}) {
        SCOPED_TRACE(path.toStdString());
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("/antes"));
        LoadRows(QStringLiteral("good.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
        WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("/antes"));
        ASSERT_TRUE(window->btnRUN->isEnabled());

        dialogs.openAnswers.push_back(path);
        window->btnLoadClick();

        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_EQ(window->lvPedidos->topLevelItemCount(), 0);
        EXPECT_EQ(window->lvPedidos->columnCount(), 0);
        EXPECT_FALSE(window->btnSave->isEnabled());
        EXPECT_FALSE(window->btnRUN->isEnabled());
        EXPECT_EQ(window->ImportFileName, path);
        EXPECT_EQ(ImportDir(), QStringLiteral("/antes"));
    }
}

TEST_F(ConsoleTest, SaveWritesOnlyReferencesBesideTheLoadedWorkbook)
{
    const QString path = LoadRows(QStringLiteral("pedido.xls"),
                                  {Header(), QJsonArray{"P1", 1500, 3, 0, 0},
                                   QJsonArray{"Ñandú 2", 800, 1, 1, 801}, QJsonArray{"P3", 90, 2, 0, 0}});
    window->btnSaveClick(window->btnSave);

    const QString target = path + QStringLiteral("(SAVE).xls");
    ASSERT_TRUE(QFileInfo::exists(target));
    const QJsonArray sheets = ReadWorkbook(target);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(SheetRows(sheets, 0),
              (QJsonArray{QJsonArray{"P1"}, QJsonArray{"Ñandú 2"}, QJsonArray{"P3"}}));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Loaded again, its first reference is taken for the header.
    dialogs.openAnswers.push_back(target);
    window->btnLoadClick();
    EXPECT_EQ(HeaderTexts(window->lvPedidos), (QStringList{"P1"}));
    EXPECT_EQ(ListRows(), (QStringList{"Ñandú 2", "P3"}));
}

TEST_F(ConsoleTest, SaveAsWritesExactlyTheChosenName)
{
    const QString path = LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    const QString chosen = TempPath(QStringLiteral("copia"));
    dialogs.saveAnswers.push_back(chosen);
    window->btnSaveClick(window->mnuSaveAS);

    ASSERT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_EQ(dialogs.saveDialogs[0], path + QStringLiteral("(SAVE).xls"));
    EXPECT_EQ(SheetRows(ReadWorkbook(chosen), 0), (QJsonArray{QJsonArray{"P1"}}));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("(SAVE).xls")));

    window->btnSaveClick(window->mnuSaveAS);   // cancelled: nothing written
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("(SAVE).xls")));
}

TEST_F(ConsoleTest, SaveOfEmptyListWritesNothingButSaveAsStillAsks)
{
    window->ImportFileName = TempPath(QStringLiteral("nada.xls"));
    window->btnSaveClick(window->btnSave);
    dialogs.saveAnswers.push_back(TempPath(QStringLiteral("elegido.xls")));
    window->btnSaveClick(window->mnuSaveAS);

    EXPECT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ConsoleTest, FailedSaveIsReportedAndLeavesExistingFile)
{
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});

    const QString nowhere = TempPath(QStringLiteral("no-such-folder/lista.xls"));
    dialogs.saveAnswers.push_back(nowhere);
    window->btnSaveClick(window->mnuSaveAS);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("No se pudo guardar el fichero: ") + nowhere))
        << dialogs.messages[0].toStdString();

    // A directory in the way of the target: the save fails and the directory is untouched.
    const QString blocked = TempPath(QStringLiteral("ocupado"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/dentro")));
    dialogs.saveAnswers.push_back(blocked);
    window->btnSaveClick(window->mnuSaveAS);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].startsWith(QStringLiteral("No se pudo guardar el fichero: ") + blocked));
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/dentro")).isDir());
}

// --- Sort --------------------------------------------------------------------------------------

TEST_F(ConsoleTest, CompareFoldsAsciiOnlyAndReturnsCodeDifferences)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1000", "200", '1' - '2'},
        {"abc", "ABC", 0},
        {"ab", "abc", -1},              // a prefix comes first
        {"abcd", "ab", 2},
        {"", "x", -1},
        {"a", "B", 'A' - 'B'},
        {"é", "e", 0xE9 - 'E'},         // accented letters are not folded
        {"ñ", "Ñ", 0xF1 - 0xD1},
        {"[", "a", '[' - 'A'},          // '[' lies between the upper and lower case letters
    };
    QTreeWidgetItem first;
    QTreeWidgetItem second;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        first.setText(0, QString::fromUtf8(c.a));
        second.setText(0, QString::fromUtf8(c.b));
        window->SortColumn = 0;
        window->SortDescending = false;
        EXPECT_EQ(window->lvPedidosCompare(&first, &second), c.expected);
        window->SortDescending = true;
        EXPECT_EQ(window->lvPedidosCompare(&first, &second), -c.expected);
    }
}

TEST_F(ConsoleTest, ColumnClicksSortAsTextAndReverse)
{
    const QJsonValue none;
    LoadRows(QStringLiteral("orden.xls"), {Header(),
                                          QJsonArray{"b-2", 200, 1, 0, 0},
                                          QJsonArray{"A-1", 1000, 2, 0, 0},
                                          QJsonArray{"c-3", 30, 3, 0, 0},
                                          QJsonArray{"d-4"}});   // no length cell
    Select(2);   // c-3

    // The very first click on the first column counts as the second click on it.
    window->lvPedidosColumnClick(0);
    EXPECT_EQ(ListRows(), (QStringList{"d-4", "c-3|30|3|0|0", "b-2|200|1|0|0", "A-1|1000|2|0|0"}));
    window->lvPedidosColumnClick(0);
    EXPECT_EQ(ListRows(), (QStringList{"A-1|1000|2|0|0", "b-2|200|1|0|0", "c-3|30|3|0|0", "d-4"}));

    // Another column: ascending, numbers as text, a missing cell as empty text.
    window->lvPedidosColumnClick(1);
    EXPECT_FALSE(window->SortDescending);
    EXPECT_EQ(ListRows(), (QStringList{"d-4", "A-1|1000|2|0|0", "b-2|200|1|0|0", "c-3|30|3|0|0"}));
    window->lvPedidosColumnClick(1);
    EXPECT_EQ(ListRows(), (QStringList{"c-3|30|3|0|0", "b-2|200|1|0|0", "A-1|1000|2|0|0", "d-4"}));

    // The selected row stays selected wherever it went.
    const QList<QTreeWidgetItem*> selected = window->lvPedidos->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0]->text(0), QStringLiteral("c-3"));
}

TEST_F(ConsoleTest, InPlaceEditingIsRefused)
{
    QTreeWidgetItem item;
    bool allow = true;
    window->lvPedidosEditing(&item, allow);
    EXPECT_FALSE(allow);
}

TEST_F(ConsoleTest, DemoCutListLoads)
{
    const QString demo = QStringLiteral(CORVALEN_SOURCE_DIR "/data/pedido-demo.xls");
    dialogs.openAnswers.push_back(demo);
    window->btnLoadClick();

    EXPECT_EQ(HeaderTexts(window->lvPedidos),
              (QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}));
    ASSERT_FALSE(ListRows().isEmpty());
    EXPECT_EQ(ListRows().first(), QStringLiteral("P-1001|1500|3|0|0"));
    EXPECT_TRUE(window->btnRUN->isEnabled());
}

TEST_F(ConsoleTest, SaveFollowsTheListsPresentOrder)
{
    const QString path = LoadRows(QStringLiteral("pedido.xls"),
                                  {Header(), QJsonArray{"b", 1, 1, 0, 0}, QJsonArray{"C", 2, 1, 0, 0},
                                   QJsonArray{"a", 3, 1, 0, 0}});
    window->lvPedidosColumnClick(1);   // by length: b, C, a
    window->lvPedidosColumnClick(1);   // reversed: a, C, b
    window->btnSaveClick(window->Save1);
    EXPECT_EQ(SheetRows(ReadWorkbook(path + QStringLiteral("(SAVE).xls")), 0),
              (QJsonArray{QJsonArray{"a"}, QJsonArray{"C"}, QJsonArray{"b"}}));
}
