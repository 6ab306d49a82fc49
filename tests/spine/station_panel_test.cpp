// The station panel on its own: its children, its picture, where it takes clicks, and how it draws
// the station it is given (link, activity, guard, run state, counter). The station is a kind-1
// station on the built-in simulated machine, on a virtual clock.

#include "common/program_paths.h"
#include "console/station_panel.h"
#include "support/icon_index.h"
#include "support/virtual_station.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace console;
using namespace plc;
using namespace widgets;

namespace {

void WritePng(const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(path, "PNG"));
}

void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A panel on a shown parent, set up from a station element with the attributes the test gives;
// AppDir points at a temporary program folder with a bin/images directory.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        savedAppDir = AppDir;
        AppDir = programDir.path();
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("bin/images")));
        ASSERT_TRUE(doc.setContent(QStringLiteral("<estaciones><estacion/></estaciones>")));
        station = doc.documentElement().firstChildElement();
        parent.resize(300, 300);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        panel = std::make_unique<StationPanel>(&parent);
        panel->show();
    }
    void TearDown() override { AppDir = savedAppDir; }

    QString imagesDir() const { return programDir.path() + QStringLiteral("/bin/images/"); }

    QTemporaryDir programDir;
    QString savedAppDir;
    QDomDocument doc;
    QDomElement station;
    QWidget parent;
    std::unique_ptr<StationPanel> panel;
};

TEST_F(PanelTest, CreatesAWhiteSquareWithoutChildrenOrStation)
{
    EXPECT_EQ(panel->size(), QSize(125, 125));
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(panel->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->Station(), nullptr);
}

TEST(StationSettings, DefaultsAndSetSerialCountPortsFromOneAndKnowFiveSpeeds)
{
    const StationSettings fresh;
    EXPECT_EQ(fresh.id, QStringLiteral("KX_Unk_0"));
    EXPECT_EQ(fresh.plcKind, 1);
    EXPECT_EQ(fresh.portNumber, 0);
    EXPECT_EQ(fresh.baudRate, 0);

    const struct {
        int32_t index, code;
        int32_t port, baud;
    } cases[] = {{0, 0, 1, 4800},  {0, 1, 1, 9600}, {0, 2, 1, 19200}, {0, 3, 1, 38400},
                 {0, 4, 1, 57600}, {1, 5, 2, 0},    {0, -1, 1, 0}};
    for (const auto& c : cases) {
        StationSettings settings;
        settings.SetSerial(c.index, c.code);
        EXPECT_EQ(settings.portNumber, c.port) << c.index << "/" << c.code;
        EXPECT_EQ(settings.baudRate, c.baud) << c.index << "/" << c.code;
    }
    StationSettings settings;
    settings.SetSerial(0, 2);
    settings.SetSerial(0, -1);  // an unknown code keeps the speed already set
    EXPECT_EQ(settings.baudRate, 19200);
    EXPECT_THROW(settings.SetSerial(2147483647, 4), std::exception);  // no port number to go to
    EXPECT_THROW(settings.SetSerial(-1, 4), std::exception);          // no port at all
}

TEST_F(PanelTest, SetupBuildsCaptionAndStatusPicturesInPlace)
{
    panel->Setup(QStringLiteral("Linea 1"), station);
    EXPECT_EQ(panel->StationName(), QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->MachineImage, nullptr);  // no image attribute
    ASSERT_NE(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->CaptionBar->geometry(), QRect(0, 105, 124, 18));
    const struct {
        PictureBox* box;
        QRect place;
        const char* hint;
    } icons[] = {
        {panel->LinkIcon, QRect(107, 0, 25, 18), "Loading..."},
        {panel->ReadIcon, QRect(107, 18, 25, 18), ""},
        {panel->WriteIcon, QRect(107, 36, 25, 18), ""},
        {panel->ErrorIcon, QRect(107, 54, 25, 18), ""},
        {panel->GuardIcon, QRect(2, 0, 25, 25), "Protección abierta"},
        {panel->RunIcon, QRect(2, 40, 25, 25), ""},
        {panel->CounterIcon, QRect(2, 90, 25, 25), ""},
    };
    for (const auto& icon : icons) {
        ASSERT_NE(icon.box, nullptr);
        EXPECT_EQ(icon.box->geometry(), icon.place) << icon.hint;
        EXPECT_EQ(icon.box->Hint(), QString::fromUtf8(icon.hint));
        EXPECT_FALSE(icon.box->HasPicture());
        EXPECT_EQ(icon.box->parentWidget(), panel.get());
    }
    EXPECT_EQ(panel->GuardShown(), StationPanel::Shown::Nothing);
    EXPECT_EQ(panel->RunShown(), StationPanel::Shown::Nothing);
    EXPECT_EQ(panel->CounterShown(), StationPanel::Shown::Nothing);
    // Later children lie over earlier ones: the counter icon is the topmost.
    EXPECT_EQ(panel->children().last(), panel->CounterIcon);
}

TEST_F(PanelTest, RightHandIconsFollowThePanelWidthAtSetup)
{
    panel->resize(200, 125);
    panel->Setup(QStringLiteral("x"), station);
    EXPECT_EQ(panel->LinkIcon->x(), 182);
    EXPECT_EQ(panel->CaptionBar->width(), 199);
}

TEST_F(PanelTest, PictureIsTakenFromThePathGivenThenFromTheProgramsImages)
{
    const QString elsewhere = programDir.path() + QStringLiteral("/elsewhere.png");
    WritePng(elsewhere, QSize(40, 30));
    WritePng(imagesDir() + QStringLiteral("machine.PNG"), QSize(60, 50));

    station.setAttribute(QStringLiteral("image"), elsewhere);
    panel->Setup(QStringLiteral("a"), station);
    ASSERT_NE(panel->MachineImage, nullptr);
    EXPECT_EQ(panel->MachineImage->pixmap().size(), QSize(40, 30));
    EXPECT_EQ(panel->MachineImage->geometry(), QRect(5, 5, 105, 105));

    StationPanel second(&parent);
    station.setAttribute(QStringLiteral("image"), QStringLiteral("machine.PNG"));
    second.Setup(QStringLiteral("b"), station);
    ASSERT_NE(second.MachineImage, nullptr);
    EXPECT_EQ(second.MachineImage->pixmap().size(), QSize(60, 50));  // extension case does not matter
}

TEST_F(PanelTest, MissingPictureLeavesAnEmptyClickablePicture)
{
    station.setAttribute(QStringLiteral("image"), QStringLiteral("nowhere.gif"));  // not even a known kind
    ASSERT_NO_THROW(panel->Setup(QStringLiteral("a"), station));
    ASSERT_NE(panel->MachineImage, nullptr);
    EXPECT_FALSE(panel->MachineImage->HasPicture());
    ASSERT_NE(panel->CaptionBar, nullptr);
    QSignalSpy clicked(panel.get(), &StationPanel::clicked);
    QTest::mouseClick(panel->MachineImage, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked[0][0].value<StationPanel*>(), panel.get());
}

TEST_F(PanelTest, MetafileWithoutAReaderLeavesThePictureEmpty)
{
    WriteFile(imagesDir() + QStringLiteral("linea.WMF"), "\xd7\xcd\xc6\x9a metafile records");
    station.setAttribute(QStringLiteral("image"), QStringLiteral("linea.WMF"));
    ASSERT_NO_THROW(panel->Setup(QStringLiteral("a"), station));
    ASSERT_NE(panel->MachineImage, nullptr);
    EXPECT_FALSE(panel->MachineImage->HasPicture());
    EXPECT_NE(panel->CaptionBar, nullptr);
}

TEST_F(PanelTest, EmptyImageAttributeMeansNoPicture)
{
    station.setAttribute(QStringLiteral("image"), QString());
    panel->Setup(QStringLiteral("a"), station);
    EXPECT_EQ(panel->MachineImage, nullptr);
    EXPECT_NE(panel->CounterIcon, nullptr);
}

TEST_F(PanelTest, UnknownOrUnreadablePictureFileStopsSetupWithItsError)
{
    WriteFile(imagesDir() + QStringLiteral("linea.Gif"), "GIF89a");
    station.setAttribute(QStringLiteral("image"), QStringLiteral("linea.Gif"));
    try {
        panel->Setup(QStringLiteral("a"), station);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.Gif)");
    }
    EXPECT_NE(panel->MachineImage, nullptr);
    EXPECT_EQ(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->LinkIcon, nullptr);

    WriteFile(imagesDir() + QStringLiteral("broken.png"), "\x89PNG\r\n\x1a\n this is not a picture");
    StationPanel second(&parent);
    station.setAttribute(QStringLiteral("image"), QStringLiteral("broken.png"));
    try {
        second.Setup(QStringLiteral("b"), station);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("broken.png"))) << e.what();
    }
    EXPECT_EQ(second.CaptionBar, nullptr);
}

TEST_F(PanelTest, BadNumberInHeRelOrAutomedidaStopsSetupAfterThePicture)
{
    for (const char* attribute : {"HE", "REL", "automedida"}) {
        QDomDocument d;
        d.setContent(QStringLiteral("<e><s image='x.png' HE='1' REL='0' automedida='1.0'/></e>"));
        QDomElement s = d.documentElement().firstChildElement();
        s.setAttribute(QString::fromLatin1(attribute), QStringLiteral("si"));
        StationPanel p(&parent);
        try {
            p.Setup(QStringLiteral("a"), s);
            ADD_FAILURE() << attribute << ": no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Could not convert variant of type (OleStr) into type (Double)");
        }
        EXPECT_NE(p.MachineImage, nullptr);
        EXPECT_EQ(p.CaptionBar, nullptr);
    }
    station.setAttribute(QStringLiteral("HE"), QStringLiteral("2.5"));
    EXPECT_NO_THROW(panel->Setup(QStringLiteral("a"), station));
}

TEST_F(PanelTest, ClicksOnPanelPictureAndRunIconSelectTheStationOthersDoNot)
{
    station.setAttribute(QStringLiteral("image"), QStringLiteral("none.png"));
    panel->Setup(QStringLiteral("a"), station);
    QSignalSpy clicked(panel.get(), &StationPanel::clicked);
    // Between the picture and the right-hand icons there is the panel itself.
    QTest::mouseClick(panel.get(), Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() - 24, 112));
    QTest::mouseClick(panel->MachineImage, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseClick(panel->RunIcon, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_EQ(clicked.size(), 3);
    for (const QList<QVariant>& click : clicked)
        EXPECT_EQ(click[0].value<StationPanel*>(), panel.get());
    for (QWidget* other : std::initializer_list<QWidget*>{
             panel->CaptionBar, panel->LinkIcon, panel->GuardIcon, panel->CounterIcon, panel->ErrorIcon})
        QTest::mouseClick(other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(panel.get(), Qt::RightButton, Qt::NoModifier, QPoint(panel->width() - 24, 112));
    EXPECT_EQ(clicked.size(), 3);
}

TEST(StationIcons, TwelveDistinctSmallIcons)
{
    const QList<QPixmap>& icons = SmallIcons();
    ASSERT_EQ(icons.size(), 12);
    for (int i = 0; i < icons.size(); ++i) {
        EXPECT_EQ(icons[i].size(), QSize(16, 16));
        for (int j = 0; j < i; ++j)
            EXPECT_NE(icons[i].toImage(), icons[j].toImage()) << i << " " << j;
    }
}

// A panel drawing a kind-1 station on the built-in machine (standing still, guard closed).
class DrawStateTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        vm = std::make_unique<VirtualBuiltInMachine>(VirtualBuiltInMachine::StandingMachine());
    }
    // The panel's station goes before the machine and the clock it runs on.
    void TearDown() override
    {
        panel.reset();
        PanelTest::TearDown();
    }
    // Gives the panel its station, of this type, and sets it up.
    Station& Draw(const QString& type = QString())
    {
        StationSettings settings;
        settings.name = QStringLiteral("a");
        settings.machineType = type;
        settings.SetSerial(0, 4);
        panel->SetStation(std::make_unique<Station>(settings, vm->environment));
        panel->Station()->SetPolling(true);
        panel->Setup(settings.name, station);
        return *panel->Station();
    }
    void Connect()
    {
        panel->Station()->Connect();
        vm->clock.Advance(0);
        ASSERT_TRUE(panel->Station()->Connected());
    }
    void Poll() { vm->clock.Advance(Station::kPollIntervalMs); }
    std::vector<PictureBox*> StateIcons() const
    {
        return {panel->RunIcon, panel->GuardIcon, panel->CounterIcon};
    }

    std::unique_ptr<VirtualBuiltInMachine> vm;
};

TEST_F(DrawStateTest, NotConnectedEmptiesEveryStatusPicture)
{
    Station& s = Draw();
    Connect();
    s.WritePreselection(400);  // the write icon shows while the write is under way
    ASSERT_EQ(IconIndex(panel->WriteIcon), 4);
    ASSERT_EQ(IconIndex(panel->LinkIcon), 1);
    ASSERT_EQ(IconIndex(panel->GuardIcon), 5);

    s.Disconnect();
    for (PictureBox* box : {panel->LinkIcon, panel->ReadIcon, panel->WriteIcon, panel->ErrorIcon,
                            panel->GuardIcon, panel->RunIcon, panel->CounterIcon})
        EXPECT_FALSE(box->HasPicture()) << box->objectName().toStdString();
    EXPECT_EQ(panel->GuardShown(), StationPanel::Shown::Nothing);
    EXPECT_EQ(panel->RunShown(), StationPanel::Shown::Nothing);
    EXPECT_EQ(panel->CounterShown(), StationPanel::Shown::Nothing);
    EXPECT_EQ(panel->LinkIcon->Hint(),
              QStringLiteral("Conectado COM:1 a 57600"));  // the last attempt's text stays
    vm->clock.Advance(5000);                               // nothing answered later draws again
    EXPECT_FALSE(panel->GuardIcon->HasPicture());
    EXPECT_FALSE(panel->WriteIcon->HasPicture());
}

TEST_F(DrawStateTest, OrdinaryTypeRedrawsOnlyWhatChanged)
{
    Draw(QStringLiteral("zk"));  // not exactly "ZK"
    vm->machine.SetRunning(true);
    Connect();
    EXPECT_EQ(IconIndex(panel->RunIcon), 7);
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Funcionando"));
    EXPECT_EQ(IconIndex(panel->GuardIcon), 5);
    EXPECT_EQ(panel->GuardShown(), StationPanel::Shown::On);
    EXPECT_EQ(IconIndex(panel->CounterIcon), 10);
    EXPECT_EQ(panel->CounterIcon->Hint(), QStringLiteral("Contador"));

    // Unchanged flags: nothing is drawn again (a marked hint survives).
    for (PictureBox* box : StateIcons())
        box->SetHint(QStringLiteral("mark"));
    Poll();
    for (PictureBox* box : StateIcons())
        EXPECT_EQ(box->Hint(), QStringLiteral("mark"));

    vm->machine.SetGuardClosed(false);  // the machine stops with it
    Poll();
    EXPECT_EQ(IconIndex(panel->RunIcon), 8);
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Parada"));
    EXPECT_EQ(IconIndex(panel->GuardIcon), 6);
    EXPECT_EQ(panel->GuardIcon->Hint(), QStringLiteral("Protección abierta"));
    EXPECT_EQ(panel->GuardShown(), StationPanel::Shown::Off);
    EXPECT_EQ(panel->CounterIcon->Hint(), QStringLiteral("mark"));

    // After a disconnection the first display of the next connection draws all three again.
    for (PictureBox* box : StateIcons())
        box->SetHint(QStringLiteral("mark"));
    panel->Station()->Disconnect();
    Connect();
    EXPECT_EQ(IconIndex(panel->RunIcon), 8);
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Parada"));
    EXPECT_EQ(IconIndex(panel->GuardIcon), 6);
    EXPECT_EQ(panel->GuardIcon->Hint(), QStringLiteral("Protección abierta"));
    EXPECT_EQ(panel->CounterIcon->Hint(), QStringLiteral("Contador"));
}

// "ZK" and "Q250-RX" show their state from the CIO bits, whatever the guard and run flags say.
// (The CIO bits come from a FINS station; here a kind-1 station leaves them all clear.)
TEST_F(DrawStateTest, ZkAndQ250RxIgnoreTheGuardAndRunFlags)
{
    const struct {
        const char* type;
        int guard, run, counter;
    } cases[] = {{"ZK", 6, 8, -1}, {"Q250-RX", 6, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        panel = std::make_unique<StationPanel>(&parent);
        panel->show();
        Draw(QString::fromLatin1(c.type));
        vm->machine.SetRunning(true);
        Connect();
        ASSERT_TRUE(panel->Station()->Flags().running);
        ASSERT_TRUE(panel->Station()->Flags().guardClosed);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guard);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.run);
        EXPECT_EQ(IconIndex(panel->CounterIcon), c.counter);
        Poll();  // drawn again from the same bits
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guard);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.run);
    }
    EXPECT_EQ(panel->RunShown(), StationPanel::Shown::Nothing);
}

// The read icon shows while a read is under way, the write icon while a write is; the read
// icon's own hint stays.
TEST_F(DrawStateTest, ActivityIconsShowWhileTheirExchangesLast)
{
    Station& s = Draw();
    Connect();
    panel->ReadIcon->SetHint(QStringLiteral("r"));
    QStringList shown;  // what the two icons showed at each change the station told
    QObject::connect(&s, &Station::activityChanged, &parent, [&] {
        shown << QStringLiteral("%1/%2").arg(IconIndex(panel->ReadIcon)).arg(IconIndex(panel->WriteIcon));
    });

    s.WritePreselection(400);
    EXPECT_EQ(IconIndex(panel->WriteIcon), 4);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    vm->clock.Advance(0);  // the write is answered, and a poll follows at once
    EXPECT_EQ(shown.first(), QStringLiteral("-1/4"));
    EXPECT_TRUE(shown.contains(QStringLiteral("3/-1"))) << shown.join(u' ').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("3/4")));
    EXPECT_EQ(shown.last(), QStringLiteral("-1/-1"));
    EXPECT_EQ(panel->ReadIcon->Hint(), QStringLiteral("r"));
    EXPECT_FALSE(panel->ErrorIcon->HasPicture());  // no failed reads
}

// A panel that was never set up has nothing to draw on: what its station tells draws nothing.
TEST_F(DrawStateTest, StationOfAPanelNotSetUpDrawsNothing)
{
    StationSettings settings;
    settings.SetSerial(0, 4);
    panel->SetStation(std::make_unique<Station>(settings, vm->environment));
    panel->Station()->SetPolling(true);
    panel->Station()->Connect();
    vm->clock.Advance(3 * Station::kPollIntervalMs);
    EXPECT_TRUE(panel->Station()->Connected());
    EXPECT_TRUE(panel->findChildren<QWidget*>().isEmpty());
    panel->Station()->Disconnect();
}

// The panel goes with its station; the station's link is not closed with the library (a vendor
// library's port stays as it was: destroying makes no call to it).
TEST_F(DrawStateTest, DestroyingThePanelTakesItsStationAlongWithoutALibraryCall)
{
    Draw();
    Connect();
    QPointer<Station> owned = panel->Station();
    panel.reset();
    EXPECT_TRUE(owned.isNull());
    uint8_t buffer[4] = {};
    EXPECT_EQ(vm->library->Read_Object_Value(0, 10, 50, buffer), 0) << "the library's port was closed";
    vm->clock.Advance(5000);  // nothing of the station is left to run
}

}  // namespace
