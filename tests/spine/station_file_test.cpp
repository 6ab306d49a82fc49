// The station file beside the program (data/machines lite.xml): the panel of its first station,
// the station it draws with the settings the file gives, what each fault of the file leaves on
// the window, and a station that starts at once.

#include "common/program_paths.h"
#include "support/icon_index.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"
#include "window_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plc;
using namespace widgets;

namespace {

// Every message the window shows for a station file error starts with this text, which is the
// file's path under the program folder followed by the error description. Tests split a message at
// its length.
const QString kPrefix = QStringLiteral("Open XML: \\data\\machines lite.xml\nError: ");

// A program folder in a temporary directory with its station file, and the shown main window that
// reads it. Its stations are kind-1 stations on the built-in machine unless the file says otherwise.
class StationFileTest : public WindowTest {
protected:
    void SetUp() override
    {
        // Every later path is built from this folder, so nothing can run without it.
        ASSERT_TRUE(programDir.isValid());
        window = MakeWindow();
        // Shown, so that clicks land where the operator's would; its first activation finds no
        // station file beside the test program.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(window->StationPanels().isEmpty());
        // AppDir is switched only after the window's first activation has looked beside the test
        // program. TearDown puts it back so that later tests see the program's own folder.
        savedAppDir = AppDir;
        AppDir = programDir.path();
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("data")));
        // Picture names without a path are looked up in bin/images, as the picture test shows.
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("bin/images")));
    }
    void TearDown() override
    {
        // The window and its panels and stations are removed here, while AppDir still points at
        // the temporary folder.
        window.reset();
        AppDir = savedAppDir;
    }

    void WriteStationFile(const QByteArray& content)
    {
        // WriteOnly truncates the file, so each call replaces what an earlier case wrote. The file
        // closes when the QFile leaves scope, so its content is on disk before the following
        // LoadStations.
        QFile file(programDir.path() + QStringLiteral("/data/machines lite.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // One station element with the given attribute text inside a document element.
    void WriteStation(const QByteArray& attributes)
    {
        // For example, WriteStation("name='a'") writes an estaciones element holding one estacion
        // element with name='a'.
        WriteStationFile("<?xml version='1.0'?>\n<estaciones>\n  <estacion " + attributes +
                         "/>\n</estaciones>\n");
    }
    StationPanel* OnlyPanel()
    {
        const QList<StationPanel*> panels = window->StationPanels();
        // Returns null for no panel and also for several panels, so a single ASSERT_NE in the
        // caller catches both.
        return panels.size() == 1 ? panels[0] : nullptr;
    }
    // Whether the operator's click on the panel reaches the window: the panel becomes the
    // measuring station. A second click deselects it again.
    bool ClickReachesTheWindow(StationPanel* panel)
    {
        ClickPanel(panel);
        // The second click puts the window back to no measuring panel, so this can be called again
        // for the next case in a loop.
        const bool selected = window->MeasuringPanel() == panel;
        if (selected)
            ClickPanel(panel);
        return selected;
    }

    QTemporaryDir programDir;
    QString savedAppDir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(StationFileTest, MissingFileOrStationlessFileGivesNoPanelAndNoMessage)
{
    // No file exists yet in the temporary folder, and loading stays silent.
    window->LoadStations(false);
    EXPECT_TRUE(window->StationPanels().isEmpty());
    // A document element holding only whitespace counts as a file with no stations and is not an
    // error.
    WriteStationFile("<estaciones>\n\n   </estaciones>");
    window->LoadStations(false);
    EXPECT_TRUE(window->StationPanels().isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(StationFileTest, StationWithoutOptionalAttributesTakesTheDefaults)
{
    WriteStation("name='Linea 1'");
    window->LoadStations(false);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    StationPanel* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), window.get());
    // The panel has a fixed place and size on the window when the file gives none.
    EXPECT_EQ(panel->geometry(), QRect(20, 105, 125, 125));
    ASSERT_NE(panel->Station(), nullptr);
    const StationSettings& settings = panel->Station()->Settings();
    EXPECT_EQ(settings.name, QStringLiteral("Linea 1"));
    EXPECT_EQ(settings.plcKind, 1);
    EXPECT_EQ(settings.machineType, QString());
    EXPECT_EQ(settings.portNumber, 0);
    EXPECT_EQ(settings.baudRate, 0);
    EXPECT_EQ(settings.netAddress, QString());
    // With no id attribute, the station keeps the default id of a fresh StationSettings.
    EXPECT_EQ(settings.id, QStringLiteral("KX_Unk_0"));
    EXPECT_EQ(panel->StationName(), QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(panel->property("HelpKeyword").toString(), QStringLiteral("0"));
    ASSERT_NE(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Linea 1"));
    // No image attribute means no picture widget at all, rather than an empty one.
    EXPECT_EQ(panel->MachineImage, nullptr);
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    // Loading alone neither selects the panel nor starts a measurement.
    EXPECT_EQ(run.Station(), nullptr);
    EXPECT_TRUE(ClickReachesTheWindow(panel));
}

TEST_F(StationFileTest, EveryAttributeReachesTheStation)
{
    // Every attribute is given at once. Serial='1' with Speed='2' gives port 2 and 19200 baud,
    // since the port is the serial index plus one. comTime, HE, REL and automedida must be
    // accepted without a message, but their values are not checked here.
    WriteStation(
        "name='Q' PLC='$6' type='ZK' Serial='1' Speed='2' TCPIP='192.168.0.7' id='L7' comTime='0x20' "
        "HE='1' REL='0' automedida='1.0'");
    window->LoadStations(false);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();
    StationPanel* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->Station(), nullptr);
    const StationSettings& settings = panel->Station()->Settings();
    EXPECT_EQ(settings.plcKind, 6);
    EXPECT_EQ(settings.machineType, QStringLiteral("ZK"));
    EXPECT_EQ(settings.portNumber, 2);
    EXPECT_EQ(settings.baudRate, 19200);
    EXPECT_EQ(settings.netAddress, QStringLiteral("192.168.0.7"));
    EXPECT_EQ(settings.id, QStringLiteral("L7"));
}

TEST_F(StationFileTest, PortNeedsBothSerialAndSpeed)
{
    // Serial alone or Speed alone leaves both the port and the baud at 0. Both together set the
    // port to index plus one, and an unknown speed code such as 9 still sets the port but leaves
    // the baud at 0.
    const struct {
        QByteArray attributes;
        int32_t port, baud;
    } cases[] = {
        {"name='a' Serial='0'", 0, 0},
        {"name='a' Speed='4'", 0, 0},
        {"name='a' Serial='0' Speed='9'", 1, 0},
        {"name='a' Serial='0' Speed='4'", 1, 57600},
    };
    for (const auto& c : cases) {
        // Each case overwrites the file and loads again. OnlyPanel then expects exactly one panel,
        // so the earlier panel must have been replaced rather than added to.
        WriteStation(c.attributes);
        window->LoadStations(false);
        StationPanel* panel = OnlyPanel();
        ASSERT_NE(panel, nullptr) << c.attributes.constData();
        EXPECT_EQ(panel->Station()->Settings().portNumber, c.port) << c.attributes.constData();
        EXPECT_EQ(panel->Station()->Settings().baudRate, c.baud) << c.attributes.constData();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(StationFileTest, OnlyTheFirstStationBecomesAPanel)
{
    // The element names do not matter, and only the first element becomes a panel. The bad PLC
    // value and the autorun of the later ones raise no message and start nothing, so they are
    // never read.
    WriteStationFile("<lista>\n"
                     "  <a name='Primera' id='P1'/>\n"
                     "  <b name='Segunda' PLC='letras' id='P2'/>\n"
                     "  <c id='P3' autorun='1'/>\n"
                     "</lista>");
    window->LoadStations(false);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    StationPanel* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Station()->Settings().id, QStringLiteral("P1"));
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
}

// A reload replaces the panel and its station; a measuring station goes with its panel, and the
// run measures on no station.
TEST_F(StationFileTest, ReloadReplacesThePanel)
{
    // Serial and Speed are given so that the station can connect on the built-in machine. The
    // click makes it the measuring station, and Advance(0) runs the pending connection.
    WriteStation("name='a' id='first' Serial='0' Speed='4'");
    window->LoadStations(false);
    QPointer<StationPanel> first = OnlyPanel();
    ASSERT_FALSE(first.isNull());
    QPointer<Station> firstStation = first->Station();
    ClickPanel(first);
    vm.clock.Advance(0);
    ASSERT_TRUE(firstStation->Connected());
    ASSERT_EQ(run.Station(), firstStation.data());

    WriteStation("name='b' id='second'");
    // The reload clears the measuring panel and the run's station before the new panel appears.
    window->LoadStations(true);
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_EQ(run.Station(), nullptr);
    StationPanel* second = OnlyPanel();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Station()->Settings().id, QStringLiteral("second"));
    // The old panel and station are deleted later, so the QPointers become null only once the
    // deferred deletions have been delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstStation.isNull());
    vm.clock.Advance(5000);  // nothing of the first station is left to run
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
}

TEST_F(StationFileTest, ErrorsBeforeThePanelLeaveNoPanel)
{
    const struct {
        QByteArray content;
        QString description;  // empty: any non-empty text of the XML reader
    } cases[] = {
        {"<estaciones><estacion name='a'></estaciones>", {}},
        {"not xml at all", {}},
        {"", {}},
        {"<estaciones><estacion PLC='4'/></estaciones>",
         QStringLiteral("Could not convert variant of type (Null) into type (String)")},
        {"<estaciones><!-- la primera --><estacion name='a'/></estaciones>",
         QStringLiteral("Could not convert variant of type (Null) into type (String)")},
        {"<estaciones>texto<estacion name='a'/></estaciones>",
         QStringLiteral("Could not convert variant of type (Null) into type (String)")},
    };
    // Each case fails before any panel is placed. The first three are read errors of the XML
    // reader. A station with no name, and a comment or a text placed before the station, all give
    // the same conversion error.
    for (const auto& c : cases) {
        // Messages are cleared per case so that the count of one covers only this load.
        dialogs.messages.clear();
        WriteStationFile(c.content);
        window->LoadStations(false);
        EXPECT_TRUE(window->StationPanels().isEmpty()) << c.content.constData();
        ASSERT_EQ(dialogs.messages.size(), 1) << c.content.constData();
        const QString& message = dialogs.messages[0];
        ASSERT_TRUE(message.startsWith(kPrefix)) << message.toStdString();
        if (c.description.isEmpty())
            EXPECT_GT(message.size(), kPrefix.size()) << c.content.constData();
        else
            EXPECT_EQ(message.mid(kPrefix.size()), c.description);
    }
}

TEST_F(StationFileTest, ErrorsAfterThePanelLeaveItInTheStateReached)
{
    {
        // Only a GIF header is written, so the file exists but its extension is not a known
        // picture kind.
        QFile gif(programDir.path() + QStringLiteral("/bin/images/linea.gif"));
        ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
        gif.write("GIF89a");
    }
    const struct {
        QByteArray attributes;
        const char* description;
        bool caption;    // Setup ran to the end
        bool clickable;  // a click reaches the window
        bool picture;    // MachineImage built
    } cases[] = {
        {"name='a' PLC='letras'", "Could not convert variant of type (OleStr) into type (Integer)", false,
         false, false},
        {"name='a' PLC='1' comTime='1s'", "Could not convert variant of type (OleStr) into type (Integer)",
         false, false, false},
        {"name='a' Serial='0' Speed='rapido'", "'rapido' is not a valid integer value", false, false, false},
        {"name='a' Serial='COM1' Speed='4'", "'COM1' is not a valid integer value", false, false, false},
        {"name='a' Serial='x' Speed='y'", "'y' is not a valid integer value", false, false,
         false},  // Speed first
        {"name='a' Serial='0' Speed='4 '", "'4 ' is not a valid integer value", false, false, false},
        {"name='a' Serial='2147483647' Speed='4'",
         "'2147483647' no es un índice de puerto serie válido (de 0 a 2147483646)", false, false, false},
        {"name='a' Serial='-1' Speed='4'", "'-1' no es un índice de puerto serie válido (de 0 a 2147483646)",
         false, false, false},
        {"name='a' Serial='-2147483648' Speed='4'",
         "'-2147483648' no es un índice de puerto serie válido (de 0 a 2147483646)", false, false, false},
        {"name='a' image='linea.gif'", "Unknown picture file extension (.gif)", false, true, true},
        {"name='a' image='x.png' REL='no'", "Could not convert variant of type (OleStr) into type (Double)",
         false, true, true},
        {"name='a' autorun='si'", "Could not convert variant of type (OleStr) into type (Double)", true, true,
         false},
    };
    // The cases show the order of the steps after the panel is placed. Number and serial errors
    // leave the panel unclickable. Picture and HE/REL errors come after the click is wired and the
    // picture built, and an autorun error comes after the caption. Speed is checked before Serial.
    // A serial index must lie from 0 to 2147483646, so that adding one still fits in 32 bits, and
    // a trailing space makes a speed invalid.
    for (const auto& c : cases) {
        dialogs.messages.clear();
        WriteStation(c.attributes);
        window->LoadStations(false);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.attributes.constData();
        EXPECT_EQ(dialogs.messages[0], kPrefix + QString::fromUtf8(c.description));
        StationPanel* panel = OnlyPanel();
        ASSERT_NE(panel, nullptr) << c.attributes.constData();
        // The panel is in place before any of these errors.
        EXPECT_EQ(panel->pos(), QPoint(20, 105));
        EXPECT_EQ(panel->CaptionBar != nullptr, c.caption) << c.attributes.constData();
        EXPECT_EQ(panel->MachineImage != nullptr, c.picture) << c.attributes.constData();
        EXPECT_EQ(window->MeasuringPanel(), nullptr);  // nor did an autorun start it
        EXPECT_EQ(ClickReachesTheWindow(panel), c.clickable) << c.attributes.constData();
    }
}

TEST_F(StationFileTest, PictureFromTheProgramsImagesAndMissingPictureIsNoError)
{
    // A named file in bin/images is found even though the attribute gives no folder.
    QImage image(105, 105, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(programDir.path() + QStringLiteral("/bin/images/linea1.png")));
    WriteStation("name='a' image='linea1.png'");
    window->LoadStations(false);
    ASSERT_NE(OnlyPanel(), nullptr);
    ASSERT_NE(OnlyPanel()->MachineImage, nullptr);
    EXPECT_TRUE(OnlyPanel()->MachineImage->HasPicture());

    // A missing file still builds an empty picture widget, lets Setup reach the caption, and shows
    // no message.
    WriteStation("name='a' image='no_existe.bmp'");
    window->LoadStations(false);
    ASSERT_NE(OnlyPanel(), nullptr);
    ASSERT_NE(OnlyPanel()->MachineImage, nullptr);
    EXPECT_FALSE(OnlyPanel()->MachineImage->HasPicture());
    EXPECT_NE(OnlyPanel()->CaptionBar, nullptr);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A station of a kind that never connects: started, it is the measuring station and its
// connection attempt shows at once; the attempt fails and leaves the failed-link icon.
TEST_F(StationFileTest, AutorunOneStartsTheStationAtOnce)
{
    // PLC='99' is the kind that never connects. autorun counts as on for '1', '1.0' and ' 1', and
    // not for '0' or '2'. It is ignored on a reload.
    const struct {
        QByteArray attributes;
        bool reload;
        bool started;
    } cases[] = {
        {"name='a' PLC='99' autorun='1'", false, true},
        {"name='a' PLC='99' autorun='1.0'", false, true},
        {"name='a' PLC='99' autorun=' 1'", false, true},
        {"name='a' PLC='99' autorun='1'", true, false},
        {"name='a' PLC='99' autorun='0'", false, false},
        {"name='a' PLC='99' autorun='2'", false, false},
        {"name='a' PLC='99'", false, false},
    };
    for (const auto& c : cases) {
        WriteStation(c.attributes);
        window->LoadStations(c.reload);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.attributes.constData();
        StationPanel* panel = OnlyPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(window->MeasuringPanel() == panel, c.started)
            << c.attributes.constData() << " reload " << c.reload;
        // The link icon shows index 0 as soon as the station starts, before the clock has run, and
        // 2 once the failed attempt has run. An unstarted station's link icon stays at -1
        // throughout.
        EXPECT_EQ(IconIndex(panel->LinkIcon), c.started ? 0 : -1) << c.attributes.constData();
        vm.clock.Advance(0);
        EXPECT_EQ(IconIndex(panel->LinkIcon), c.started ? 2 : -1) << c.attributes.constData();
        EXPECT_FALSE(panel->Station()->Connected());
    }
}

TEST_F(StationFileTest, PanelOffersTheStationMenu)
{
    WriteStation("name='a'");
    window->LoadStations(false);
    StationPanel* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    // The operator's right click on the panel's free area, as the window system brings it (the
    // context menu request comes from the window's own handling of the click).
    const QPoint at = panel->mapTo(window.get(), QPoint(panel->width() - 24, 112));
    // The click goes to the window's native handle at window coordinates, so it follows the window
    // system's path to the panel's custom context menu request.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_TRUE(window->mnuPLC->isVisible());
    EXPECT_EQ(window->MeasuringPanel(), nullptr);  // a right click selects nothing
    // The menu is hidden so that it does not stay open into TearDown.
    window->mnuPLC->hide();
}

}  // namespace
