// Bad files at the two doors the operator's files come in by: the station file read at start-up
// and the workbooks loaded into the cut list. Each fault ends in its one message (or in silence
// when there is no station at all), never in a crash, and the window carries on.

#include "console/open_folder.h"
#include "e2e_fixture.h"

#include "common/settings.h"
#include "sim/machine.h"
#include "widgets/picture_box.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace console;
using namespace widgets;

namespace {

QByteArray PngPicture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The window on the built-in machine, on virtual time.
class FileFaultTest : public BuiltInTest {};

}  // namespace

// The stations are kind-1 stations on the built-in machine unless the file says otherwise.
TEST_F(FileFaultTest, StationFileFaultsShowTheirOneMessage)
{
    const QString prefix = QStringLiteral("Open XML: \\data\\machines lite.xml\nError: ");
    enum class PanelLeft { None, Unresponsive, Clickable, NotStarted };
    struct Case {
        const char* what;
        QByteArray file;  // null: no station file at all
        QMap<QString, QByteArray> pictures;
        QString message;  // empty: no message; "*": the XML reader's own description
        PanelLeft panel;
    };
    const QByteArray png = PngPicture();
    const Case cases[] = {
        {"no station file", QByteArray(), {}, {}, PanelLeft::None},
        {"no stations", "<estaciones/>", {}, {}, PanelLeft::None},
        {"not well-formed",
         "<estaciones><estacion name=\"L1\"></estaciones>",
         {},
         QStringLiteral("*"),
         PanelLeft::None},
        {"no name",
         "<estaciones><estacion PLC=\"4\" id=\"L1\"/></estaciones>",
         {},
         QStringLiteral("Could not convert variant of type (Null) into type (String)"),
         PanelLeft::None},
        {"comment in the station's place",
         "<estaciones><!-- linea 1 --><estacion name=\"L1\"/></estaciones>",
         {},
         QStringLiteral("Could not convert variant of type (Null) into type (String)"),
         PanelLeft::None},
        {"PLC in letters",
         "<estaciones><estacion name=\"L1\" PLC=\"cuatro\"/></estaciones>",
         {},
         QStringLiteral("Could not convert variant of type (OleStr) into type (Integer)"),
         PanelLeft::Unresponsive},
        {"comTime not an integer",
         "<estaciones><estacion name=\"L1\" comTime=\"1,5s\"/></estaciones>",
         {},
         QStringLiteral("Could not convert variant of type (OleStr) into type (Integer)"),
         PanelLeft::Unresponsive},
        {"Speed not an integer",
         "<estaciones><estacion name=\"L1\" Serial=\"0\" Speed=\"rapido\"/></estaciones>",
         {},
         QStringLiteral("'rapido' is not a valid integer value"),
         PanelLeft::Unresponsive},
        {"Serial not an integer",
         "<estaciones><estacion name=\"L1\" Serial=\"COM1\" Speed=\"4\"/></estaciones>",
         {},
         QStringLiteral("'COM1' is not a valid integer value"),
         PanelLeft::Unresponsive},
        {"HE not a number",
         "<estaciones><estacion name=\"L1\" HE=\"si\"/></estaciones>",
         {},
         QStringLiteral("Could not convert variant of type (OleStr) into type (Double)"),
         PanelLeft::Clickable},
        {"picture of an unknown kind",
         "<estaciones><estacion name=\"L1\" image=\"foto.txt\"/></estaciones>",
         {{QStringLiteral("foto.txt"), "not a picture"}},
         QStringLiteral("Unknown picture file extension (.txt)"),
         PanelLeft::Clickable},
        {"autorun not a number",
         "<estaciones><estacion name=\"L1\" autorun=\"si\"/></estaciones>",
         {},
         QStringLiteral("Could not convert variant of type (OleStr) into type (Double)"),
         PanelLeft::NotStarted},
        {"sound file, three stations, picture under bin/images",
         "<estaciones><estacion name=\"L1\" id=\"A\" image=\"linea.png\"/><estacion name=\"L2\" id=\"B\"/>"
         "<estacion name=\"L3\" PLC=\"x\"/></estaciones>",
         {{QStringLiteral("linea.png"), png}},
         {},
         PanelLeft::NotStarted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.messages.clear();
        ASSERT_NO_FATAL_FAILURE(StartConsole(vm.environment, c.file, c.pictures));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(dialogs.messages.size(), 1);
            if (c.message == QStringLiteral("*"))
                EXPECT_GT(dialogs.messages[0].size(), prefix.size() + 3) << dialogs.messages[0].toStdString();
            else
                EXPECT_EQ(dialogs.messages[0], prefix + c.message);
            EXPECT_TRUE(dialogs.messages[0].startsWith(prefix)) << dialogs.messages[0].toStdString();
        }

        StationPanel* panel = Panel();
        if (c.panel == PanelLeft::None) {
            EXPECT_EQ(panel, nullptr);
        } else {
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(window->StationPanels().size(), 1);
            EXPECT_EQ(panel->pos(), QPoint(20, 105));
            EXPECT_EQ(window->MeasuringPanel(), nullptr);  // nothing started by itself
            if (c.panel == PanelLeft::Unresponsive) {
                EXPECT_EQ(panel->Station(), nullptr);   // the link attribute was wrong
                EXPECT_EQ(panel->CaptionBar, nullptr);  // Setup never ran
            } else {
                EXPECT_NE(panel->Station(), nullptr);
            }
            if (c.panel == PanelLeft::NotStarted) {
                EXPECT_NE(panel->CaptionBar, nullptr);
            }
            if (c.panel == PanelLeft::NotStarted && c.message.isEmpty()) {
                EXPECT_EQ(Station().Settings().id, QStringLiteral("A"));
                ASSERT_NE(panel->MachineImage, nullptr);
                EXPECT_TRUE(panel->MachineImage->HasPicture());
            }
            // The operator clicks it: a kind-1 station without a port fails to connect, at once.
            ClickPanel();
            Advance(0);
            EXPECT_EQ(window->MeasuringPanel(), c.panel == PanelLeft::Unresponsive ? nullptr : panel);
            if (panel->Station() != nullptr) {
                EXPECT_FALSE(Station().Connected());
                EXPECT_EQ(Station().LinkAttempt(), plc::Station::Attempt::Failed);
            }
        }
        // The window lives on: its timers run, a logo double click enables loading.
        Advance(3000);
        QTest::mouseDClick(window->ImageVarnok, Qt::LeftButton);
        EXPECT_TRUE(window->btnLoad->isEnabled());
        window.reset();
    }
}

// Each bad workbook is refused with its one message; the list, its run and the machine carry on.
TEST_F(FileFaultTest, BadWorkbooksAreRefusedAndTheRunGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(StartBuiltInStation());
    const QString good = MakeWorkbook(QStringLiteral("bueno.xls"),
                                      {QJsonArray{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"},
                                       QJsonArray{"R-1", 1200, 3, 0, 0}});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();
    const QString truncated = temp.filePath(QStringLiteral("cortado.xls"));
    const QString tail = temp.filePath(QStringLiteral("sin_cabecera_ole.xls"));
    const QString garbage = temp.filePath(QStringLiteral("texto.xls"));
    const QString empty = temp.filePath(QStringLiteral("vacio.xls"));
    const QString folder = temp.filePath(QStringLiteral("carpeta.xls"));
    WriteFile(truncated, goodBytes.left(goodBytes.size() / 2));
    WriteFile(tail, goodBytes.mid(512));
    // Binary junk: a text list under an .xls name is a cut list now (the content decides).
    WriteFile(garbage, QByteArray("Referencia\0Longitud\x01Piezas\nR-1;1200;2\n", 38).repeated(40));
    WriteFile(empty, {});
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString noHeader =
        MakeWorkbook(QStringLiteral("a1_vacia.xls"),
                     {QJsonArray{QJsonValue(), "Longitud"}, QJsonArray{"R-1", 1200, 2, 0, 0}});

    ASSERT_NO_FATAL_FAILURE(LoadWorkbook(good));
    ASSERT_TRUE(window->btnRUN->isEnabled());
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QString()), temp.path());
    ClickRow(0);
    vm.machine.SetRunning(true);
    ClickRun();

    for (const QString& path : {truncated, tail, garbage, empty, folder, noHeader,
                                temp.filePath(QStringLiteral("no_existe.xls"))}) {
        SCOPED_TRACE(path.toStdString());
        dialogs.messages.clear();
        ASSERT_NO_FATAL_FAILURE(LoadWorkbook(path));
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(
            dialogs.messages[0].startsWith(QStringLiteral("No se pudo cargar el fichero: ") + path + u'\n'))
            << dialogs.messages[0].toStdString();
        EXPECT_EQ(theRun->Workbook(), good);
        EXPECT_TRUE(window->btnRUN->isEnabled());
        EXPECT_TRUE(window->btnSave->isEnabled());
        ASSERT_EQ(window->lvPedidos->topLevelItemCount(), 1);
        EXPECT_EQ(theRun->RunningIndex(), 0);
        RunFor(1000);
    }

    // The run went on all the while: every piece booked once, with its length.
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 3; }, 60000));
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "1200", "3", "3", "3603"}));
    EXPECT_EQ(PiecesCut(), 3);
    Advance(0);
    EXPECT_EQ(vm.machine.Preselection(), 0);
}

// A sound workbook chosen while a row runs replaces the list: the run ends, the preselection goes
// to 0 and the machine measures no more pieces for the list that is gone.
TEST_F(FileFaultTest, WorkbookLoadedDuringARunEndsIt)
{
    vm.machine.SetCycle(sim::CutCycle::FreeRunning);
    ASSERT_NO_FATAL_FAILURE(LoadAndSelect(Rows({{"R-1", 1000, 5, 0, 0}})));
    ClickRun();
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 1 && EndOfMeasureShown(); }, 30000));

    ASSERT_NO_FATAL_FAILURE(
        LoadWorkbook(MakeList(QStringLiteral("otro.xls"), Rows({{"S-1", 700, 2, 0, 0}}))));
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    Advance(0);
    EXPECT_EQ(vm.machine.Preselection(), 0);
    const int cut = PiecesCut();
    RunFor(10000);
    EXPECT_EQ(PiecesCut(), cut);
    EXPECT_EQ(RowTexts(0), (QStringList{"S-1", "700", "2", "0", "0"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// "import_dir" read back as a list (two folders with a comma between them): the load button
// opens the dialog where it opens without a stored folder and the load works; the console does
// not end.
TEST_F(FileFaultTest, ImportDirThatIsNotATextStartsTheDialogInTheDefaultFolder)
{
    {
        QFile ini(settings.Path());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[config]\nimport_dir=/srv/listas, /home/operario\n");
    }
    ASSERT_NO_FATAL_FAILURE(StartConsole(vm.environment, QByteArray()));
    QTest::mouseDClick(window->ImageVarnok, Qt::LeftButton);
    ASSERT_TRUE(window->btnLoad->isEnabled());
    const QString list = MakeWorkbook(QStringLiteral("pedido.xls"),
                                      {QJsonArray{"Referencia", "Longitud"}, QJsonArray{"R-1", 1200}});

    ASSERT_NO_FATAL_FAILURE(LoadWorkbook(list));
    ASSERT_EQ(dialogs.openDialogs.size(), 1);
    EXPECT_EQ(dialogs.openDialogs[0].initialDir, OpenDialogStartFolder(QStringLiteral("C:\\")));
    EXPECT_EQ(window->lvPedidos->topLevelItemCount(), 1);
    EXPECT_EQ(ReadSetting(QStringLiteral("config"), QStringLiteral("import_dir"), QString()), temp.path());
}
