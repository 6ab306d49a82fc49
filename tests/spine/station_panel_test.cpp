#include "console/main_lite.h"
#include "link/easy_connection.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace console;
using namespace plc;
using namespace widgets;

namespace {

bool Shows(const PictureBox* box, int icon)
{
    return box->HasPicture() && box->pixmap().toImage() == SmallIcons().at(icon).toImage();
}

void Click(QWidget* widget)
{
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

void WritePng(const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    ASSERT_TRUE(image.save(path, "PNG"));
}

// A panel on a station element with the given attributes; AppDir points at a temporary program
// folder with a bin/images directory.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        savedAppDir = AppDir;
        AppDir = programDir.path();
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("bin/images")));
        doc.setContent(QStringLiteral("<estaciones><estacion/></estaciones>"));
        station = doc.documentElement().firstChildElement();
        panel = std::make_unique<TEasyConnection>(nullptr);
        panel->StationNode = station;
    }
    void TearDown() override { AppDir = savedAppDir; }

    QString imagesDir() const { return programDir.path() + QStringLiteral("/bin/images/"); }

    QTemporaryDir programDir;
    QString savedAppDir;
    QDomDocument doc;
    QDomElement station;
    std::unique_ptr<TEasyConnection> panel;
};

TEST_F(PanelTest, CreatesAWhiteSquareWithoutChildrenOrLink)
{
    EXPECT_EQ(panel->size(), QSize(125, 125));
    EXPECT_EQ(panel->Tag, 100);
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(panel->PortNumber, 0);
    EXPECT_EQ(panel->BaudRate, 0);
    EXPECT_EQ(panel->SerialPort, nullptr);
    EXPECT_EQ(panel->UdpClient, nullptr);
    EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_TRUE(panel->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(panel->CaptionBar, nullptr);
}

TEST_F(PanelTest, SetSerialCountsPortsFromOneAndKnowsFiveSpeeds)
{
    const struct {
        int32_t code;
        int32_t baud;
    } speeds[] = {{0, 4800}, {1, 9600}, {2, 19200}, {3, 38400}, {4, 57600}};
    for (const auto& s : speeds) {
        TEasyConnection p(nullptr);
        p.SetSerial(0, s.code);
        EXPECT_EQ(p.PortNumber, 1);
        EXPECT_EQ(p.BaudRate, s.baud) << s.code;
    }
    panel->SetSerial(1, 5);
    EXPECT_EQ(panel->PortNumber, 2);
    EXPECT_EQ(panel->BaudRate, 0);
    panel->SetSerial(0, 2);
    panel->SetSerial(0, -1);  // an unknown code keeps the speed already set
    EXPECT_EQ(panel->BaudRate, 19200);
}

TEST_F(PanelTest, SetupBuildsCaptionAndStatusPicturesInPlace)
{
    panel->Setup(QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->MachineImage, nullptr);  // no image attribute
    ASSERT_NE(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Linea 1"));
    EXPECT_EQ(panel->CaptionBar->geometry(), QRect(0, 105, 124, 18));
    const struct {
        PictureBox* box;
        QRect place;
        int tag;
        const char* hint;
    } icons[] = {
        {panel->LinkIcon, QRect(107, 0, 25, 18), 0, "Loading..."},
        {panel->ReadIcon, QRect(107, 18, 25, 18), 0, ""},
        {panel->WriteIcon, QRect(107, 36, 25, 18), 0, ""},
        {panel->ErrorIcon, QRect(107, 54, 25, 18), 0, ""},
        {panel->GuardIcon, QRect(2, 0, 25, 25), 100, "Protección abierta"},
        {panel->RunIcon, QRect(2, 40, 25, 25), 100, ""},
        {panel->CounterIcon, QRect(2, 90, 25, 25), 100, ""},
    };
    for (const auto& icon : icons) {
        ASSERT_NE(icon.box, nullptr);
        EXPECT_EQ(icon.box->geometry(), icon.place) << icon.hint;
        EXPECT_EQ(icon.box->Tag, icon.tag);
        EXPECT_EQ(icon.box->Hint(), QString::fromUtf8(icon.hint));
        EXPECT_FALSE(icon.box->HasPicture());
        EXPECT_EQ(icon.box->parentWidget(), panel.get());
    }
    // Later children lie over earlier ones: the counter icon is the topmost.
    EXPECT_EQ(panel->children().last(), panel->CounterIcon);
}

TEST_F(PanelTest, RightHandIconsFollowThePanelWidthAtSetup)
{
    panel->resize(200, 125);
    panel->Setup(QStringLiteral("x"));
    EXPECT_EQ(panel->LinkIcon->x(), 182);
    EXPECT_EQ(panel->CaptionBar->width(), 199);
}

TEST_F(PanelTest, PictureIsTakenFromThePathGivenThenFromTheProgramsImages)
{
    const QString elsewhere = programDir.path() + QStringLiteral("/elsewhere.png");
    WritePng(elsewhere, QSize(40, 30));
    WritePng(imagesDir() + QStringLiteral("machine.PNG"), QSize(60, 50));

    station.setAttribute(QStringLiteral("image"), elsewhere);
    panel->Setup(QStringLiteral("a"));
    ASSERT_NE(panel->MachineImage, nullptr);
    EXPECT_EQ(panel->MachineImage->pixmap().size(), QSize(40, 30));
    EXPECT_EQ(panel->MachineImage->geometry(), QRect(5, 5, 105, 105));

    TEasyConnection second(nullptr);
    station.setAttribute(QStringLiteral("image"), QStringLiteral("machine.PNG"));
    second.StationNode = station;
    second.Setup(QStringLiteral("b"));
    ASSERT_NE(second.MachineImage, nullptr);
    EXPECT_EQ(second.MachineImage->pixmap().size(), QSize(60, 50));  // extension case does not matter
}

TEST_F(PanelTest, MissingPictureLeavesAnEmptyClickablePicture)
{
    station.setAttribute(QStringLiteral("image"), QStringLiteral("nowhere.gif"));  // not even a known kind
    int clicks = 0;
    QObject* clickedWith = nullptr;
    panel->OnClick = [&](QObject* s) {
        ++clicks;
        clickedWith = s;
    };
    ASSERT_NO_THROW(panel->Setup(QStringLiteral("a")));
    ASSERT_NE(panel->MachineImage, nullptr);
    EXPECT_FALSE(panel->MachineImage->HasPicture());
    ASSERT_NE(panel->CaptionBar, nullptr);
    Click(panel->MachineImage);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(clickedWith, panel.get());
}

TEST_F(PanelTest, MetafileWithoutAReaderLeavesThePictureEmpty)
{
    {
        QFile wmf(imagesDir() + QStringLiteral("linea.WMF"));
        ASSERT_TRUE(wmf.open(QIODevice::WriteOnly));
        wmf.write("\xd7\xcd\xc6\x9a metafile records");
    }
    station.setAttribute(QStringLiteral("image"), QStringLiteral("linea.WMF"));
    ASSERT_NO_THROW(panel->Setup(QStringLiteral("a")));
    ASSERT_NE(panel->MachineImage, nullptr);
    EXPECT_FALSE(panel->MachineImage->HasPicture());
    EXPECT_NE(panel->CaptionBar, nullptr);
}

TEST_F(PanelTest, EmptyImageAttributeMeansNoPicture)
{
    station.setAttribute(QStringLiteral("image"), QString());
    panel->Setup(QStringLiteral("a"));
    EXPECT_EQ(panel->MachineImage, nullptr);
    EXPECT_NE(panel->CounterIcon, nullptr);
}

TEST_F(PanelTest, UnknownOrUnreadablePictureFileStopsSetupWithItsError)
{
    {
        QFile gif(imagesDir() + QStringLiteral("linea.Gif"));
        ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
        gif.write("GIF89a");
    }
    station.setAttribute(QStringLiteral("image"), QStringLiteral("linea.Gif"));
    try {
        panel->Setup(QStringLiteral("a"));
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.Gif)");
    }
    EXPECT_NE(panel->MachineImage, nullptr);
    EXPECT_EQ(panel->CaptionBar, nullptr);
    EXPECT_EQ(panel->LinkIcon, nullptr);

    {
        QFile bad(imagesDir() + QStringLiteral("broken.png"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("\x89PNG\r\n\x1a\n this is not a picture");
    }
    TEasyConnection second(nullptr);
    station.setAttribute(QStringLiteral("image"), QStringLiteral("broken.png"));
    second.StationNode = station;
    try {
        second.Setup(QStringLiteral("b"));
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
        TEasyConnection p(nullptr);
        p.StationNode = s;
        try {
            p.Setup(QStringLiteral("a"));
            ADD_FAILURE() << attribute << ": no error";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Could not convert variant of type (OleStr) into type (Double)");
        }
        EXPECT_NE(p.MachineImage, nullptr);
        EXPECT_EQ(p.CaptionBar, nullptr);
    }
    station.setAttribute(QStringLiteral("HE"), QStringLiteral("2.5"));
    EXPECT_NO_THROW(panel->Setup(QStringLiteral("a")));
}

TEST_F(PanelTest, ClicksOnPanelPictureAndRunIconSelectTheStationOthersDoNot)
{
    station.setAttribute(QStringLiteral("image"), QStringLiteral("none.png"));
    panel->Setup(QStringLiteral("a"));
    int clicks = 0;
    panel->OnClick = [&](QObject* s) {
        EXPECT_EQ(s, panel.get());
        ++clicks;
    };
    Click(panel.get());
    EXPECT_EQ(clicks, 1);
    Click(panel->MachineImage);
    EXPECT_EQ(clicks, 2);
    Click(panel->RunIcon);
    EXPECT_EQ(clicks, 3);
    for (QWidget* other : std::initializer_list<QWidget*>{
             panel->CaptionBar, panel->LinkIcon, panel->GuardIcon, panel->CounterIcon, panel->ErrorIcon})
        Click(other);
    EXPECT_EQ(clicks, 3);

    panel->OnClick = nullptr;  // no handler: a click does nothing
    Click(panel->RunIcon);
    panel->ImageClick(panel->CaptionBar);  // not a picture of a panel
}

class DrawStateTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        panel->Setup(QStringLiteral("a"));
        panel->Connected = true;
    }
};

TEST_F(DrawStateTest, NotConnectedEmptiesEveryStatusPicture)
{
    panel->DrawState();
    panel->SetIcon(1, panel->LinkIcon, 0, QStringLiteral("OK"));
    panel->ShowActivity(true, true);
    panel->Connected = false;
    panel->DrawState();
    for (PictureBox* box : {panel->LinkIcon, panel->ReadIcon, panel->WriteIcon, panel->ErrorIcon,
                            panel->GuardIcon, panel->RunIcon, panel->CounterIcon})
        EXPECT_FALSE(box->HasPicture());
    EXPECT_EQ(panel->GuardIcon->Tag, 100);
    EXPECT_EQ(panel->RunIcon->Tag, 100);
    EXPECT_EQ(panel->CounterIcon->Tag, 100);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("OK"));  // the last attempt's text stays
}

TEST_F(DrawStateTest, OrdinaryTypeRedrawsOnlyWhatChanged)
{
    panel->MachineType = QStringLiteral("zk");  // not exactly "ZK"
    panel->Running = true;
    panel->GuardClosed = false;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->RunIcon, 7));
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Funcionando"));
    EXPECT_TRUE(Shows(panel->GuardIcon, 6));
    EXPECT_EQ(panel->GuardIcon->Tag, 0);
    EXPECT_TRUE(Shows(panel->CounterIcon, 10));
    EXPECT_EQ(panel->CounterIcon->Hint(), QStringLiteral("Contador"));

    // Unchanged flags: nothing is drawn again (a marked hint survives).
    for (PictureBox* box : {panel->RunIcon, panel->GuardIcon, panel->CounterIcon})
        box->SetHint(QStringLiteral("mark"));
    panel->DrawState();
    for (PictureBox* box : {panel->RunIcon, panel->GuardIcon, panel->CounterIcon})
        EXPECT_EQ(box->Hint(), QStringLiteral("mark"));

    panel->Running = false;
    panel->GuardClosed = true;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->RunIcon, 8));
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Parada"));
    EXPECT_TRUE(Shows(panel->GuardIcon, 5));
    EXPECT_EQ(panel->GuardIcon->Hint(), QStringLiteral("Protección cerrada"));
    EXPECT_EQ(panel->CounterIcon->Hint(), QStringLiteral("mark"));

    // After a disconnection the next display draws all three again.
    panel->Connected = false;
    panel->DrawState();
    panel->Connected = true;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->RunIcon, 8));
    EXPECT_TRUE(Shows(panel->GuardIcon, 5));
    EXPECT_EQ(panel->CounterIcon->Hint(), QStringLiteral("Contador"));
}

TEST_F(DrawStateTest, ZkTypeReadsTheCioBits)
{
    panel->MachineType = QStringLiteral("ZK");
    panel->Running = true;  // not used for this type
    panel->Cio0Bits[0] = true;
    panel->Cio1Bits[2] = panel->Cio1Bits[4] = true;  // bit 3 clear: guard open
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->GuardIcon, 6));
    EXPECT_TRUE(Shows(panel->RunIcon, 8));
    EXPECT_FALSE(panel->CounterIcon->HasPicture());

    panel->Cio1Bits[3] = true;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->GuardIcon, 5));
    EXPECT_TRUE(Shows(panel->RunIcon, 7));
    EXPECT_EQ(panel->RunIcon->Tag, 1);

    panel->Cio0Bits[0] = false;
    panel->Cio0Bits[1] = true;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->RunIcon, 7));
    panel->Cio0Bits[1] = false;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->RunIcon, 8));
}

TEST_F(DrawStateTest, Q250RxShowsOnlyTheGuard)
{
    panel->MachineType = QStringLiteral("Q250-RX");
    panel->Running = true;
    panel->Cio0Bits[0] = panel->Cio0Bits[1] = panel->Cio0Bits[2] = true;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->GuardIcon, 6));
    EXPECT_FALSE(panel->RunIcon->HasPicture());
    EXPECT_FALSE(panel->CounterIcon->HasPicture());
    panel->Cio0Bits[3] = true;
    panel->DrawState();
    EXPECT_TRUE(Shows(panel->GuardIcon, 5));
    EXPECT_EQ(panel->RunIcon->Tag, 100);
}

TEST_F(PanelTest, ShowActivityShowsReadWriteAndPacketErrors)
{
    TEasyConnection bare(nullptr);
    bare.FailCount = 2;
    bare.ShowActivity(true, true);  // before Setup: nothing to draw on, no failure

    panel->Setup(QStringLiteral("a"));
    panel->ReadIcon->SetHint(QStringLiteral("r"));
    panel->ShowActivity(true, false);
    EXPECT_TRUE(Shows(panel->ReadIcon, 3));
    EXPECT_FALSE(panel->WriteIcon->HasPicture());
    EXPECT_FALSE(panel->ErrorIcon->HasPicture());
    EXPECT_EQ(panel->ReadIcon->Hint(), QStringLiteral("r"));

    panel->FailCount = 3;
    panel->ShowActivity(false, true);
    EXPECT_FALSE(panel->ReadIcon->HasPicture());
    EXPECT_TRUE(Shows(panel->WriteIcon, 4));
    EXPECT_TRUE(Shows(panel->ErrorIcon, 11));
    EXPECT_EQ(panel->ErrorIcon->Hint(), QStringLiteral("Packet Error: 3"));

    panel->FailCount = 0;
    panel->ShowActivity(false, false);
    EXPECT_FALSE(panel->WriteIcon->HasPicture());
    EXPECT_FALSE(panel->ErrorIcon->HasPicture());
}

TEST_F(PanelTest, SetIconPutsTheIconHintAndTag)
{
    panel->Setup(QStringLiteral("a"));
    panel->SetIcon(9, panel->GuardIcon, 7, QStringLiteral("h"));
    EXPECT_TRUE(Shows(panel->GuardIcon, 9));
    EXPECT_EQ(panel->GuardIcon->Tag, 7);
    EXPECT_EQ(panel->GuardIcon->Hint(), QStringLiteral("h"));
    panel->SetIcon(12, panel->GuardIcon, 1, QStringLiteral("none"));  // no such icon: left empty
    EXPECT_FALSE(panel->GuardIcon->HasPicture());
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

TEST_F(PanelTest, PaintCallsOnPaintAfterwards)
{
    int paints = 0;
    panel->OnPaint = [&](QObject* s) {
        EXPECT_EQ(s, panel.get());
        ++paints;
    };
    (void)panel->grab();
    EXPECT_GE(paints, 1);
}

// Records whether the panel closed and freed its link.
class RecordingSerialLink final : public SerialLink {
public:
    explicit RecordingSerialLink(std::vector<std::string>* log) : log_(log) {}
    ~RecordingSerialLink() override { log_->push_back("freed"); }
    void Open(const QString&) override { open_ = true; }
    void Close() override
    {
        open_ = false;
        log_->push_back("closed");
    }
    bool IsOpen() const override { return open_; }
    void ClearBuffers() override {}
    void Write(const QByteArray&) override {}
    QByteArray Read(int) override { return {}; }

private:
    std::vector<std::string>* log_;
    bool open_ = false;
};

TEST_F(PanelTest, DestroyClosesAndFreesTheSerialPort)
{
    std::vector<std::string> log;
    auto link = std::make_unique<RecordingSerialLink>(&log);
    link->Open(QStringLiteral("COM1"));
    panel->SerialPort = std::move(link);
    panel.reset();
    EXPECT_EQ(log, (std::vector<std::string>{"closed", "freed"}));
}

}  // namespace
