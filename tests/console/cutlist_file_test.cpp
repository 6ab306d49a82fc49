// Loading a cut list from a workbook, saving its references, and sorting the list.

#include "console_fixture.h"

#include "common/settings.h"
#include "support/other_user.h"
#include "widgets/picture_box.h"
#include "xls/workbook.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    const QString path = LoadRows(QStringLiteral("pedido.xls"),
                                  {Header(), QJsonArray{"P1", 1500, 3, 0, 0},
                                   QJsonArray{"P2", 2000, none, 1, 7},  // ends at its empty middle cell
                                   QJsonArray{"P3", 120.5, "tres", 0, 0, "nota", "extra"},
                                   QJsonArray{none, 999, 1, 0, 0},  // empty reference: the list ends here
                                   QJsonArray{"P5", 100, 1, 0, 0}},
                                  // 6.25 and 12.75 characters: 62.5 and 127.5 pixels, rounded to even.
                                  QJsonArray{QJsonArray{0, 1600}, QJsonArray{1, 3264}, QJsonArray{2, 2560}});

    ASSERT_EQ(dialogs.openDialogs.size(), 1);
    EXPECT_EQ(dialogs.openDialogs[0].filter,
              QStringLiteral("Listas de corte|*.xls;*.xlsx;*.xlsm;*.ods;*.csv;*.txt|Ficheros "
                             "Excel|*.xls;*.xlsx;*.xlsm|OpenDocument|*.ods|Texto|*.csv;*.txt|All|*.*"));

    QTreeWidget* list = window->lvPedidos;
    EXPECT_EQ(HeaderTexts(list),
              (QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}));
    EXPECT_EQ(list->columnWidth(0), 62);
    EXPECT_EQ(list->columnWidth(1), 128);
    EXPECT_EQ(list->columnWidth(2), 100);
    EXPECT_EQ(ListRows(), (QStringList{"P1|1500|3|0|0", "P2|2000", "P3|120.5|tres|0|0|nota|extra"}));

    EXPECT_EQ(theRun->Workbook(), path);
    EXPECT_EQ(ImportDir(), QFileInfo(path).absolutePath());
    EXPECT_FALSE(ImportDir().endsWith(u'/'));
    EXPECT_TRUE(window->btnSave->isEnabled());
    EXPECT_TRUE(window->btnRUN->isEnabled());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A header and a row that fill every column of the sheet end at its last column.
TEST_F(ConsoleTest, RowsFillingTheSheetsLastColumnLoad)
{
    QJsonArray header;
    QJsonArray row;
    for (int c = 0; c < 256; ++c) {
        header.append(QStringLiteral("C%1").arg(c + 1));
        row.append(c == 0 ? QJsonValue("P1") : QJsonValue(c));
    }
    LoadRows(QStringLiteral("ancho.xls"), {header, row});
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_EQ(window->lvPedidos->columnCount(), 256);
    ASSERT_EQ(window->lvPedidos->topLevelItemCount(), 1);
    EXPECT_EQ(Row(0)->text(255), QStringLiteral("255"));
    EXPECT_TRUE(window->btnRUN->isEnabled());
}

// The open dialog starts in the folder of the last list when that folder exists on this system;
// otherwise (never loaded, the default "C:\" off Windows, a folder gone or relative) in the
// user's documents folder, never in a path the dialog would show as a typed file name.
TEST_F(ConsoleTest, OpenDialogStartsWhereTheOperatorsFilesAre)
{
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    const QString documents = home.filePath(QStringLiteral("Documents"));

    ConnectBuiltIn();
    const struct {
        bool stored;  // false: never loaded
        QString folder;
        QString start;
    } cases[] = {
        {false, {}, documents},
        {true, QStringLiteral("C:\\"), documents},
        {true, QStringLiteral("/no/such/folder"), documents},
        {true, QStringLiteral("listas"), documents},
        {true, QString(), documents},
        {true, temp.path(), temp.path()},  // the folder of the last list, which exists
    };
    for (const auto& c : cases) {
        if (c.stored)
            WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), c.folder);
        SCOPED_TRACE(c.stored ? c.folder.toStdString() : "never loaded");
        dialogs.openDialogs.clear();
        QTest::mouseClick(window->btnLoad, Qt::LeftButton);  // the operator cancels the dialog
        ASSERT_EQ(dialogs.openDialogs.size(), 1);
        EXPECT_EQ(dialogs.openDialogs[0].initialDir, c.start);
    }
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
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
    EXPECT_EQ(theRun->Workbook(), second);
}

TEST_F(ConsoleTest, CancelledLoadChangesNothing)
{
    const QString path = LoadRows(QStringLiteral("first.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    QTest::mouseClick(window->btnLoad, Qt::LeftButton);  // no answer queued: the operator cancels
    EXPECT_EQ(ListRows(), (QStringList{"P1|1500|3|0|0"}));
    EXPECT_EQ(theRun->Workbook(), path);
    EXPECT_TRUE(window->btnRUN->isEnabled());
}

// A workbook that cannot be read, chosen while a row runs: the list, the running row, its
// progress, the buttons, the file a save goes to and the machine's preselection all stay; the
// operator is told which file and why.
TEST_F(ConsoleTest, FailedLoadLeavesTheRunningListAndSaysWhy)
{
    const QString emptyA1 = TempPath(QStringLiteral("empty-a1.xls"));
    WriteWorkbook(emptyA1, {QJsonArray{QJsonValue(), "Longitud"}, QJsonArray{"P1", 1500}});
    // The header row and no order line below it.
    const QString headerOnly = TempPath(QStringLiteral("solo-titulos.xls"));
    QJsonArray headerRow;  // appended: a braced list of one QJsonArray is a copy of it
    headerRow.append(Header());
    WriteWorkbook(headerOnly, headerRow);
    const QString corrupt = TempPath(QStringLiteral("corrupt.xls"));
    {
        QFile file(corrupt);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A compound-file signature followed by text.
        static const char kBytes[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not really a workbook";
        file.write(QByteArray(kBytes, sizeof kBytes - 1).repeated(20));
    }
    // Binary data under a text list's name: neither a workbook nor a text list.
    const QString csv = TempPath(QStringLiteral("pedido.csv"));
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("Referencia;Longitud\0\x01\x02", 22).repeated(8));
    }
    // Beyond the size limit: a sparse file, no disk space taken.
    const QString huge = TempPath(QStringLiteral("enorme.xls"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(xls::kMaxWorkbookFileSize + 1));
    }
    // A pipe nobody writes to: opening it for reading would wait for a writer for ever.
    const QString fifo = TempPath(QStringLiteral("tuberia.xls"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString folder = TempPath(QStringLiteral("carpeta.xls"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const QString unreadable = QStringLiteral(
        "No se puede leer el fichero: no existe, no es un fichero normal o no tiene permiso para leerlo.");
    struct Case {
        QString path;
        QString reason;  // empty: any reason the workbook reader gives
    };
    const Case cases[] = {
        {emptyA1,
         QStringLiteral("La celda A1 de la primera hoja está vacía: falta la fila de títulos de la lista.")},
        {headerOnly, QStringLiteral("La primera hoja no tiene ninguna fila de pedido debajo de la fila de "
                                    "títulos (la celda A2 está vacía).")},
        {corrupt, {}},
        {csv, {}},
        {TempPath(QStringLiteral("missing.xls")), unreadable},
        {folder, unreadable},
        {fifo, unreadable},
        {QStringLiteral("/dev/zero"), unreadable},  // a device: endless bytes
        {huge, QStringLiteral("El fichero es demasiado grande para ser una lista de cortes.")},
    };

    ConnectBuiltIn();
    const QString good = LoadRows(QStringLiteral("good.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0},
                                                               QJsonArray{"P2", 900, 1, 0, 0}});
    Select(0);
    ClickRun();
    ASSERT_EQ(theRun->RunningIndex(), 0);
    WriteSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QStringLiteral("/antes"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        dialogs.messages.clear();
        easyCom->writes.clear();
        ClickLoad(c.path);

        ASSERT_EQ(dialogs.messages.size(), 1);
        const QStringList lines = dialogs.messages[0].split(u'\n');
        ASSERT_EQ(lines.size(), 2) << dialogs.messages[0].toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("No se pudo cargar el fichero: ") + c.path);
        if (c.reason.isEmpty())
            EXPECT_FALSE(lines[1].isEmpty());
        else
            EXPECT_EQ(lines[1], c.reason);

        EXPECT_EQ(ListRows(), (QStringList{"P1|1500|3|0|0", "P2|900|1|0|0"}));
        EXPECT_EQ(HeaderTexts(window->lvPedidos),
                  (QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}));
        EXPECT_EQ(theRun->RunningIndex(), 0);
        EXPECT_EQ(window->lvPedidos->selectedItems(), QList<QTreeWidgetItem*>{Row(0)});
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
        EXPECT_TRUE(window->btnSave->isEnabled());
        EXPECT_TRUE(window->btnRUN->isEnabled());
        EXPECT_EQ(theRun->Workbook(), good);
        EXPECT_EQ(ImportDir(), QStringLiteral("/antes"));
        EXPECT_TRUE(easyCom->writes.empty());
    }
    Advance(0);
    EXPECT_EQ(machine().Preselection(), 1500);
}

// Read permission is a matter of the user: the file is kept from an ordinary user.
TEST_F(ConsoleTest, WorkbookWithoutReadPermissionIsReported)
{
    LoadRows(QStringLiteral("good.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    const QString locked =
        LoadRows(QStringLiteral("cerrado.xls"), {Header(), QJsonArray{"Q1", 800, 2, 0, 0}});
    LoadRows(QStringLiteral("good.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    ASSERT_TRUE(QFile::setPermissions(temp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::WriteOwner));
    dialogs.messages.clear();
    {
        AsOrdinaryUser user;
        if (!user.Effective())
            GTEST_SKIP() << "running as root and the switch to an ordinary user was refused";
        ClickLoad(locked);
    }
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("No se pudo cargar el fichero: ") + locked +
                                               QStringLiteral("\nNo se puede leer el fichero")))
        << dialogs.messages[0].toStdString();
    EXPECT_EQ(ListRows(), (QStringList{"P1|1500|3|0|0"}));
}

TEST_F(ConsoleTest, SaveWritesOnlyReferencesBesideTheLoadedWorkbook)
{
    const QString path = LoadRows(QStringLiteral("pedido.xls"),
                                  {Header(), QJsonArray{"P1", 1500, 3, 0, 0},
                                   QJsonArray{"Ñandú 2", 800, 1, 1, 801}, QJsonArray{"P3", 90, 2, 0, 0}});
    Save(window->btnSave);

    const QString target = path + QStringLiteral("(SAVE).xls");
    ASSERT_TRUE(QFileInfo::exists(target));
    const QJsonArray sheets = ReadWorkbook(target);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(SheetRows(sheets, 0), (QJsonArray{QJsonArray{"P1"}, QJsonArray{"Ñandú 2"}, QJsonArray{"P3"}}));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Loaded again, its first reference is taken for the header.
    ClickLoad(target);
    EXPECT_EQ(HeaderTexts(window->lvPedidos), (QStringList{"P1"}));
    EXPECT_EQ(ListRows(), (QStringList{"Ñandú 2", "P3"}));
}

TEST_F(ConsoleTest, SaveAsWritesExactlyTheChosenName)
{
    const QString path = LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    const QString chosen = TempPath(QStringLiteral("copia"));
    dialogs.saveAnswers.push_back(chosen);
    Save(window->mnuSaveAS);

    ASSERT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_EQ(dialogs.saveDialogs[0], path + QStringLiteral("(SAVE).xls"));
    QJsonArray oneRow;  // appended: a braced list of one QJsonArray is a copy of it for Clang
    oneRow.append(QJsonArray{"P1"});
    EXPECT_EQ(SheetRows(ReadWorkbook(chosen), 0), oneRow);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("(SAVE).xls")));

    Save(window->mnuSaveAS);  // cancelled: nothing written
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("(SAVE).xls")));
}

TEST_F(ConsoleTest, SaveOfEmptyListWritesNothingButSaveAsStillAsks)
{
    QTest::mouseDClick(window->ImageVarnok, Qt::LeftButton);
    Save(window->btnSave);
    dialogs.saveAnswers.push_back(TempPath(QStringLiteral("elegido.xls")));
    Save(window->mnuSaveAS);

    EXPECT_EQ(dialogs.saveDialogs.size(), 1);
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(ConsoleTest, FailedSaveIsReportedAndLeavesExistingFile)
{
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});

    const QString nowhere = TempPath(QStringLiteral("no-such-folder/lista.xls"));
    dialogs.saveAnswers.push_back(nowhere);
    Save(window->mnuSaveAS);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("No se pudo guardar el fichero: ") + nowhere))
        << dialogs.messages[0].toStdString();

    // A directory in the way of the target: the save fails and the directory is untouched.
    const QString blocked = TempPath(QStringLiteral("ocupado"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/dentro")));
    dialogs.saveAnswers.push_back(blocked);
    Save(window->mnuSaveAS);
    ASSERT_EQ(dialogs.messages.size(), 2);
    EXPECT_TRUE(dialogs.messages[1].startsWith(QStringLiteral("No se pudo guardar el fichero: ") + blocked));
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral("/dentro")).isDir());
}

// A small filesystem of its own, filled up after a first good save: the second save cannot
// write its bytes, so the first file stays as it was and the operator is told.
TEST_F(ConsoleTest, SaveOnAFullDiskKeepsTheEarlierFile)
{
    const QString disk = TempPath(QStringLiteral("disco"));
    ASSERT_TRUE(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount(path.constData()); }
    } unmount{QFile::encodeName(disk)};

    QJsonArray rows{Header(), QJsonArray{"P-0", 100, 1, 0, 0}};
    const QString list = LoadRows(QStringLiteral("pedido.xls"), rows);
    const QString target = disk + QStringLiteral("/lista.xls");
    dialogs.saveAnswers.push_back(target);
    Save(window->mnuSaveAS);
    ASSERT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    ASSERT_GT(before.size(), 0);

    // Fill what is left of the disk.
    {
        QFile filler(disk + QStringLiteral("/relleno"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    // One more row: a workbook of a few kilobytes, which the device takes into its buffer at
    // once and can write out only when the file is closed.
    rows.append(QJsonArray{"P-1", 200, 2, 0, 0});
    WriteWorkbook(list, rows);
    ClickLoad(list);
    ASSERT_EQ(window->lvPedidos->topLevelItemCount(), 2);

    dialogs.saveAnswers.push_back(target);
    Save(window->mnuSaveAS);

    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith(QStringLiteral("No se pudo guardar el fichero: ") + target))
        << dialogs.messages[0].toStdString();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files), (QStringList{"lista.xls", "relleno"}));
}

// A folder the operator may not write in, holding a list file they may: no temporary file can be
// made beside it, so the file is written in place.
TEST_F(ConsoleTest, SaveInAFolderWithoutWritePermissionWritesTheFileInPlace)
{
    LoadRows(QStringLiteral("pedido.xls"),
             {Header(), QJsonArray{"P1", 1500, 3, 0, 0}, QJsonArray{"P2", 90, 1, 0, 0}});
    const QString folder = TempPath(QStringLiteral("compartida"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/lista.xls");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old contents");
    }
    const uid_t user = AsOrdinaryUser::User();
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), user, gid_t(-1)), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
    const QString elsewhere = folder + QStringLiteral("/nueva.xls");  // no file to write in place
    {
        AsOrdinaryUser as;
        if (!as.Effective())
            GTEST_SKIP() << "running as root and the switch to an ordinary user was refused";
        dialogs.saveAnswers.push_back(target);
        Save(window->mnuSaveAS);
        dialogs.saveAnswers.push_back(elsewhere);
        Save(window->mnuSaveAS);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    EXPECT_EQ(SheetRows(ReadWorkbook(target), 0), (QJsonArray{QJsonArray{"P1"}, QJsonArray{"P2"}}));
    ASSERT_EQ(dialogs.messages.size(), 1) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_TRUE(
        dialogs.messages[0].startsWith(QStringLiteral("No se pudo guardar el fichero: ") + elsewhere));
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"lista.xls"}));
}

// --- Sort --------------------------------------------------------------------------------------

TEST(CutListCompare, FoldsAsciiOnlyAndReturnsCodeDifferences)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"1000", "200", '1' - '2'}, {"abc", "ABC", 0},     {"ab", "abc", -1},  // a prefix comes first
        {"abcd", "ab", 2},          {"", "x", -1},         {"a", "B", 'A' - 'B'},
        {"é", "e", 0xE9 - 'E'},                             // accented letters are not folded
        {"ñ", "Ñ", 0xF1 - 0xD1},    {"[", "a", '[' - 'A'},  // '[' lies between the upper and lower case
                                                            // letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(run::CutList::Compare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected);
    }
}

TEST_F(ConsoleTest, ColumnClicksSortAsTextAndReverse)
{
    const QJsonValue none;
    LoadRows(QStringLiteral("orden.xls"),
             {Header(), QJsonArray{"b-2", 200, 1, 0, 0}, QJsonArray{"A-1", 1000, 2, 0, 0},
              QJsonArray{"c-3", 30, 3, 0, 0}, QJsonArray{"d-4"}});  // no length cell
    Select(2);                                                      // c-3

    // The very first click on the first column counts as the second click on it.
    ClickHeader(0);
    EXPECT_EQ(ListRows(), (QStringList{"d-4", "c-3|30|3|0|0", "b-2|200|1|0|0", "A-1|1000|2|0|0"}));
    ClickHeader(0);
    EXPECT_EQ(ListRows(), (QStringList{"A-1|1000|2|0|0", "b-2|200|1|0|0", "c-3|30|3|0|0", "d-4"}));

    // Another column: ascending, numbers as text, a missing cell as empty text.
    ClickHeader(1);
    EXPECT_EQ(ListRows(), (QStringList{"d-4", "A-1|1000|2|0|0", "b-2|200|1|0|0", "c-3|30|3|0|0"}));
    ClickHeader(1);
    EXPECT_EQ(ListRows(), (QStringList{"c-3|30|3|0|0", "b-2|200|1|0|0", "A-1|1000|2|0|0", "d-4"}));

    // The selected row stays selected wherever it went.
    const QList<QTreeWidgetItem*> selected = window->lvPedidos->selectedItems();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0]->text(0), QStringLiteral("c-3"));
}

TEST_F(ConsoleTest, InPlaceEditingIsRefused)
{
    LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    QTreeWidget* list = window->lvPedidos;
    const QRect cell = list->visualRect(list->model()->index(0, 1));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::keyClick(list, Qt::Key_F2);
    EXPECT_EQ(list->viewport()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly), nullptr);
    EXPECT_EQ(ListRows(), QStringList{"P1|1500|3|0|0"});
}

TEST_F(ConsoleTest, DemoCutListLoads)
{
    const QString demo = QStringLiteral(CORVALEN_SOURCE_DIR "/data/pedido-demo.xls");
    ClickLoad(demo);

    EXPECT_EQ(HeaderTexts(window->lvPedidos),
              (QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"}));
    ASSERT_FALSE(ListRows().isEmpty());
    EXPECT_EQ(ListRows().first(), QStringLiteral("P-1001|1500|3|0|0"));
    EXPECT_TRUE(window->btnRUN->isEnabled());
}

TEST_F(ConsoleTest, SaveFollowsTheListsPresentOrder)
{
    const QString path =
        LoadRows(QStringLiteral("pedido.xls"), {Header(), QJsonArray{"b", 1, 1, 0, 0},
                                                QJsonArray{"C", 2, 1, 0, 0}, QJsonArray{"a", 3, 1, 0, 0}});
    ClickHeader(1);  // by length: b, C, a
    ClickHeader(1);  // reversed: a, C, b
    Save(window->Save1);
    EXPECT_EQ(SheetRows(ReadWorkbook(path + QStringLiteral("(SAVE).xls")), 0),
              (QJsonArray{QJsonArray{"a"}, QJsonArray{"C"}, QJsonArray{"b"}}));
}
