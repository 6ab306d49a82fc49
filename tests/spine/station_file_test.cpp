#include "console/main_lite.h"
#include "link/easy_connection.h"
#include "support/recording_dialogs.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace console;
using namespace plc;
using namespace widgets;

namespace {

const QString kPrefix = QStringLiteral("Open XML: \\data\\machines lite.xml\nError: ");

// A program folder in a temporary directory with its station file, and the main window that reads it.
class StationFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        savedAppDir = AppDir;
        AppDir = programDir.path();
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("data")));
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("bin/images")));
    }
    void TearDown() override { AppDir = savedAppDir; }

    void WriteStationFile(const QByteArray& content)
    {
        QFile file(programDir.path() + QStringLiteral("/data/machines lite.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // One station element with the given attribute text inside a document element.
    void WriteStation(const QByteArray& attributes)
    {
        WriteStationFile("<?xml version='1.0'?>\n<estaciones>\n  <estacion " + attributes +
                         "/>\n</estaciones>\n");
    }
    TEasyConnection* OnlyPanel()
    {
        const QList<TEasyConnection*> panels = window.StationPanels();
        return panels.size() == 1 ? panels[0] : nullptr;
    }

    QTemporaryDir programDir;
    QString savedAppDir;
    RecordingDialogs dialogs;
    TfrmMainLite window;
};

TEST_F(StationFileTest, MissingFileOrStationlessFileGivesNoPanelAndNoMessage)
{
    window.LoadStations(false);
    EXPECT_TRUE(window.StationPanels().isEmpty());
    WriteStationFile("<estaciones>\n\n   </estaciones>");
    window.LoadStations(false);
    EXPECT_TRUE(window.StationPanels().isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(StationFileTest, StationWithoutOptionalAttributesTakesTheDefaults)
{
    WriteStation("name='Linea 1'");
    window.LoadStations(false);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    TEasyConnection* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->geometry(), QRect(20, 105, 125, 125));
    EXPECT_EQ(panel->Tag, 100);
    EXPECT_EQ(panel->PlcKind, 1);
    EXPECT_EQ(panel->MachineType, QString());
    EXPECT_EQ(panel->PortNumber, 0);
    EXPECT_EQ(panel->BaudRate, 0);
    EXPECT_EQ(panel->NetAddress, QString());
    EXPECT_EQ(panel->StationId, QStringLiteral("KX_Unk_0"));
    EXPECT_EQ(panel->StationNode.attribute(QStringLiteral("name")), QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(panel->property("HelpKeyword").toString(), QStringLiteral("0"));
    ASSERT_NE(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->MachineImage, nullptr);
    EXPECT_TRUE(static_cast<bool>(panel->OnClick));
    EXPECT_EQ(window.ActiveStation, nullptr);
}

TEST_F(StationFileTest, EveryAttributeReachesThePanel)
{
    WriteStation(
        "name='Q' PLC='$6' type='ZK' Serial='1' Speed='2' TCPIP='192.168.0.7' id='L7' comTime='0x20' "
        "HE='1' REL='0' automedida='1.0'");
    window.LoadStations(false);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'|').toStdString();
    TEasyConnection* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->PlcKind, 6);
    EXPECT_EQ(panel->MachineType, QStringLiteral("ZK"));
    EXPECT_EQ(panel->PortNumber, 2);
    EXPECT_EQ(panel->BaudRate, 19200);
    EXPECT_EQ(panel->NetAddress, QStringLiteral("192.168.0.7"));
    EXPECT_EQ(panel->StationId, QStringLiteral("L7"));
}

TEST_F(StationFileTest, PortNeedsBothSerialAndSpeed)
{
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
        WriteStation(c.attributes);
        window.LoadStations(false);
        TEasyConnection* panel = OnlyPanel();
        ASSERT_NE(panel, nullptr) << c.attributes.constData();
        EXPECT_EQ(panel->PortNumber, c.port) << c.attributes.constData();
        EXPECT_EQ(panel->BaudRate, c.baud) << c.attributes.constData();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(StationFileTest, OnlyTheFirstStationBecomesAPanel)
{
    WriteStationFile("<lista>\n"
                     "  <a name='Primera' id='P1'/>\n"
                     "  <b name='Segunda' PLC='letras' id='P2'/>\n"
                     "  <c id='P3' autorun='1'/>\n"
                     "</lista>");
    window.LoadStations(false);
    EXPECT_TRUE(dialogs.messages.isEmpty());
    TEasyConnection* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->StationId, QStringLiteral("P1"));
    EXPECT_EQ(window.ActiveStation, nullptr);
}

TEST_F(StationFileTest, ReloadReplacesThePanel)
{
    WriteStation("name='a' id='first'");
    window.LoadStations(false);
    QPointer<TEasyConnection> first = OnlyPanel();
    ASSERT_FALSE(first.isNull());
    window.ActiveStation = first;  // the measuring station must not outlive its panel
    WriteStation("name='b' id='second'");
    window.LoadStations(true);
    EXPECT_EQ(window.ActiveStation, nullptr);
    TEasyConnection* second = OnlyPanel();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->StationId, QStringLiteral("second"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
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
    for (const auto& c : cases) {
        dialogs.messages.clear();
        WriteStationFile(c.content);
        window.LoadStations(false);
        EXPECT_TRUE(window.StationPanels().isEmpty()) << c.content.constData();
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
        QFile gif(programDir.path() + QStringLiteral("/bin/images/linea.gif"));
        ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
        gif.write("GIF89a");
    }
    const struct {
        QByteArray attributes;
        const char* description;
        bool caption;    // Setup ran to the end
        bool clickable;  // the click handler was set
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
        {"name='a' Serial='2147483647' Speed='4'", "'2147483647' is not a valid serial port index", false,
         false, false},
        {"name='a' image='linea.gif'", "Unknown picture file extension (.gif)", false, true, true},
        {"name='a' image='x.png' REL='no'", "Could not convert variant of type (OleStr) into type (Double)",
         false, true, true},
        {"name='a' autorun='si'", "Could not convert variant of type (OleStr) into type (Double)", true, true,
         false},
    };
    for (const auto& c : cases) {
        dialogs.messages.clear();
        WriteStation(c.attributes);
        window.LoadStations(false);
        ASSERT_EQ(dialogs.messages.size(), 1) << c.attributes.constData();
        EXPECT_EQ(dialogs.messages[0], kPrefix + QString::fromUtf8(c.description));
        TEasyConnection* panel = OnlyPanel();
        ASSERT_NE(panel, nullptr) << c.attributes.constData();
        EXPECT_EQ(panel->pos(), QPoint(20, 105));
        EXPECT_EQ(panel->CaptionBar != nullptr, c.caption) << c.attributes.constData();
        EXPECT_EQ(static_cast<bool>(panel->OnClick), c.clickable) << c.attributes.constData();
        EXPECT_EQ(panel->MachineImage != nullptr, c.picture) << c.attributes.constData();
        EXPECT_EQ(window.ActiveStation, nullptr);
    }
}

TEST_F(StationFileTest, PictureFromTheProgramsImagesAndMissingPictureIsNoError)
{
    QImage image(105, 105, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(programDir.path() + QStringLiteral("/bin/images/linea1.png")));
    WriteStation("name='a' image='linea1.png'");
    window.LoadStations(false);
    ASSERT_NE(OnlyPanel(), nullptr);
    ASSERT_NE(OnlyPanel()->MachineImage, nullptr);
    EXPECT_TRUE(OnlyPanel()->MachineImage->HasPicture());

    WriteStation("name='a' image='no_existe.bmp'");
    window.LoadStations(false);
    ASSERT_NE(OnlyPanel(), nullptr);
    ASSERT_NE(OnlyPanel()->MachineImage, nullptr);
    EXPECT_FALSE(OnlyPanel()->MachineImage->HasPicture());
    EXPECT_NE(OnlyPanel()->CaptionBar, nullptr);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A station of a kind that never connects: its click runs the connection attempt, which fails
// quickly and leaves the failed-link icon on the panel.
TEST_F(StationFileTest, AutorunOneStartsTheStationAtOnce)
{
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
        window.ActiveStation = nullptr;
        WriteStation(c.attributes);
        window.LoadStations(c.reload);
        EXPECT_TRUE(dialogs.messages.isEmpty()) << c.attributes.constData();
        TEasyConnection* panel = OnlyPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(window.ActiveStation == panel, c.started)
            << c.attributes.constData() << " reload " << c.reload;
        EXPECT_EQ(panel->LinkIcon->HasPicture(), c.started) << c.attributes.constData();
        if (c.started) {
            EXPECT_EQ(panel->LinkIcon->pixmap().toImage(), SmallIcons().at(2).toImage());
            EXPECT_FALSE(panel->Connected);
        }
    }
}

TEST_F(StationFileTest, PanelOffersTheStationMenu)
{
    WriteStation("name='a'");
    window.LoadStations(false);
    TEasyConnection* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(10, 10), panel->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(panel, &request);
    EXPECT_TRUE(window.mnuPLC->isVisible());
    window.mnuPLC->hide();
}

TEST_F(StationFileTest, PanelClickReachesStationClick)
{
    WriteStation("name='a' PLC='99'");
    window.LoadStations(false);
    TEasyConnection* panel = OnlyPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(static_cast<bool>(panel->OnClick));
    panel->OnClick(panel);
    EXPECT_EQ(window.ActiveStation, panel);
}

}  // namespace
