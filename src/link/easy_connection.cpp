/*
 * Builds the station panel and draws its look. The constructor hands the station link the panel's
 * settings, link slots, state fields and two factory functions. It also passes two callbacks, so
 * protocol code reports activity through ShowActivity and each exchange's outcome through
 * NoteExchange. Setup needs StationNode set first, since it reads the picture and numeric
 * attributes from it and creates the picture, caption strip and icons as children. DrawState and
 * SetIcon pick pictures from the shared small-icon list by index and keep each icon's Tag as a
 * record of what it shows, with 100 meaning nothing chosen yet.
 */
#include "link/easy_connection.h"

#include "common/helpers.h"
#include "common/program_paths.h"
#include "link/qt_serial_link.h"
#include "link/qt_udp_link.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <limits>
#include <stdexcept>

namespace plc {

using widgets::PictureBox;

using widgets::SmallIcons;

namespace {

// A function-local static is built on first use and shared by every panel, so a factory set
// through SetSerialLinkFactory applies to all panels, whether it is set before or after they
// exist.
SerialLinkFactory& serialLinkFactory()
{
    static SerialLinkFactory factory;
    return factory;
}

UdpLinkFactory& udpLinkFactory()
{
    static UdpLinkFactory factory;
    return factory;
}

// The strip under the picture that shows the station name. It keeps its clicks to itself, so a
// click on the name does not select the station.
class CaptionStrip final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Accepting the press keeps it from reaching the parent panel, whose mousePressEvent would
    // report a station click.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

    // A name longer than the strip is drawn in a smaller face rather than cut at both ends.
    void paintEvent(QPaintEvent* event) override
    {
        QFont face = font();
        const int room = contentsRect().width() - 2;
        // Shrinks the face one pixel per round until the name fits the room or the size reaches 7;
        // a name that still does not fit at 7 px is drawn at 7 px anyway.
        while (QFontMetrics(face).horizontalAdvance(text()) > room && face.pixelSize() != 7) {
            // pixelSize() is -1 for a font given in points, so the real size comes from QFontInfo;
            // after the first setPixelSize the face is pixel-sized for later rounds.
            const int px = face.pixelSize() > 0 ? face.pixelSize() : QFontInfo(face).pixelSize();
            if (px <= 7)
                break;
            face.setPixelSize(px - 1);
        }
        // An unchanged face means the name fits, so QLabel draws it with its own alignment and
        // margins.
        if (face == font()) {
            QLabel::paintEvent(event);
            return;
        }
        // The frame only, not QLabel's text: the text is drawn here in the smaller face.
        QFrame::paintEvent(event);  // NOLINT(bugprone-parent-virtual-call)
        QPainter p(this);
        p.setFont(face);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), Qt::AlignCenter, text());
    }
};

// Where the station picture is: the path as given, else the program's image folder, else nowhere.
QString findPicture(const QString& value)
{
    // A relative value is tried against the working directory first, before the program's image
    // folder.
    if (QFileInfo(value).isFile())
        return value;
    // The value is appended as it stands, so a relative path with subfolders also resolves under
    // bin/images.
    const QString inImages = AppDir + QStringLiteral("/bin/images/") + value;
    if (QFileInfo(inImages).isFile())
        return inImages;
    return QString();
}

QPixmap loadPicture(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    const QString lower = extension.toLower();
    static const QStringList raster = {QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("jpg"),
                                       QStringLiteral("jpeg"), QStringLiteral("png")};
    static const QStringList metafile = {QStringLiteral("emf"), QStringLiteral("wmf")};
    // The extension is compared lower-cased, so ".PNG" is accepted; a file with no extension
    // throws here.
    if (!raster.contains(lower) && !metafile.contains(lower))
        throw std::runtime_error(
            QStringLiteral("Unknown picture file extension (.%1)").arg(extension).toStdString());

    // Raster files are read with the format forced by the extension, so a .jpg holding PNG data
    // fails instead of being sniffed; metafiles get an empty format so any installed plugin may
    // recognise them by content.
    QImageReader reader(path, metafile.contains(lower) ? QByteArray() : lower.toLatin1());
    if (metafile.contains(lower) && !reader.canRead())
        return QPixmap();  // no metafile reader on this system: the picture stays empty
    const QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reader.errorString()).toStdString());
    return QPixmap::fromImage(image);
}

}  // namespace

// The two callbacks capture this, so every activity report and exchange outcome from the station
// link lands on this panel.
TEasyConnection::TEasyConnection(QWidget* owner)
    : QFrame(owner), station_{PortNumber,
                              BaudRate,
                              NetAddress,
                              SerialPort,
                              UdpClient,
                              &MakeSerialLink,
                              &MakeUdpLink,
                              GuardClosed,
                              Running,
                              Cio0Bits,
                              Cio1Bits,
                              FailCount,
                              [this](bool reading, bool writing) { ShowActivity(reading, writing); },
                              [this](bool answered) { NoteExchange(answered); }}
{
    // The 125 x 125 size is what Setup's child geometry is laid out against: picture 5 to 110,
    // caption strip from 105, icon column from width − 18.
    resize(125, 125);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setFrameStyle(QFrame::NoFrame);
    setToolTip(QString());
}

TEasyConnection::~TEasyConnection()
{
    // Destroying the link objects closes them; errors on the way out are of no use to anyone.
    try {
        // Each close has its own try, so a throwing serial close still lets the UDP link
        // disconnect.
        if (SerialPort && SerialPort->IsOpen())
            SerialPort->Close();
    } catch (...) {
    }
    try {
        if (UdpClient && UdpClient->IsConnected())
            UdpClient->Disconnect();
    } catch (...) {
    }
    SerialPort.reset();
    UdpClient.reset();
}

void TEasyConnection::SetSerial(int32_t portIndex, int32_t speedCode)
{
    // Port numbers count from 1: the last index has no port number (nor a port name) to go to.
    if (portIndex == std::numeric_limits<int32_t>::max())
        throw std::runtime_error(
            QStringLiteral("'%1' is not a valid serial port index").arg(portIndex).toStdString());
    PortNumber = portIndex + 1;
    // Codes 0 to 4 map to 4800 through 57600; any other code leaves BaudRate as it was, e.g. code
    // 7 on a fresh panel keeps 0.
    switch (speedCode) {
    case 0:
        BaudRate = 4800;
        break;
    case 1:
        BaudRate = 9600;
        break;
    case 2:
        BaudRate = 19200;
        break;
    case 3:
        BaudRate = 38400;
        break;
    case 4:
        BaudRate = 57600;
        break;
    default:
        break;
    }
}

void TEasyConnection::Setup(const QString& name)
{
    stationName_ = name;
    const int w = width();

    const QString image = StationNode.attribute(QStringLiteral("image"));
    // With no image attribute, or an empty one, MachineImage stays null; a file that cannot be
    // found leaves an empty box; an unknown or unreadable file throws after the box exists.
    if (StationNode.hasAttribute(QStringLiteral("image")) && !image.isEmpty()) {
        MachineImage = new PictureBox(this);
        MachineImage->setGeometry(5, 5, 105, 105);
        connect(MachineImage, &PictureBox::clicked, this, [this](PictureBox* s) { ImageClick(s); });
        MachineImage->show();
        const QString path = findPicture(image);
        if (!path.isEmpty())
            MachineImage->SetPicture(loadPicture(path));
    }

    // A present attribute must parse as a number; a bad one throws before the caption strip and
    // icons exist, and DrawState and ShowActivity then skip their icon work because the pointers
    // are null.
    for (const char* attribute : {"HE", "REL", "automedida"}) {
        const QString key = QString::fromLatin1(attribute);
        if (!StationNode.hasAttribute(key))
            continue;
        const auto number = StrToNumber(StationNode.attribute(key));
        if (!number)
            throw std::runtime_error("Could not convert variant of type (OleStr) into type (Double)");
        (void)(*number == 1.0);  // the station file may carry it; the machine does not use it
    }

    auto* caption = new CaptionStrip(name, this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setAutoFillBackground(true);
    caption->setStyleSheet(QStringLiteral("background-color: rgb(240, 240, 240); color: black;"));
    // At w − 1 wide the strip stops one pixel short, so the grey border that paintEvent draws at x
    // = 124 on a 125-wide panel stays visible.
    caption->setGeometry(0, 105, w - 1, 18);
    caption->setCursor(Qt::ArrowCursor);
    caption->show();
    CaptionBar = caption;

    auto makeIcon = [this](int left, int top, int width, int height) {
        auto* icon = new PictureBox(this);
        icon->setGeometry(left, top, width, height);
        icon->show();
        return icon;
    };
    // The right column starts 18 px from the edge but is 25 wide, so on a 125-px panel it spans
    // 107 to 131 and the panel clips it; its four icons stack 18 px apart.
    LinkIcon = makeIcon(w - 18, 0, 25, 18);
    LinkIcon->SetHint(QStringLiteral("Loading..."));
    ReadIcon = makeIcon(w - 18, 18, 25, 18);
    WriteIcon = makeIcon(w - 18, 36, 25, 18);
    ErrorIcon = makeIcon(w - 18, 54, 25, 18);
    GuardIcon = makeIcon(2, 0, 25, 25);
    // Tag 100 equals neither 0 nor 1, so the first DrawState of a connected generic machine sets
    // these icons whatever the state.
    GuardIcon->Tag = 100;
    GuardIcon->SetHint(QStringLiteral("Protección abierta"));
    RunIcon = makeIcon(2, 40, 25, 25);
    RunIcon->Tag = 100;
    // A click on the run icon, like one on the picture, goes through ImageClick and counts as a
    // station click.
    connect(RunIcon, &PictureBox::clicked, this, [this](PictureBox* s) { ImageClick(s); });
    CounterIcon = makeIcon(2, 90, 25, 25);
    CounterIcon->Tag = 100;
}

void TEasyConnection::SetIcon(int index, PictureBox* picture, int tag, const QString& hint)
{
    if (picture == nullptr)
        return;
    // The picture is cleared first, so an index outside the icon list leaves it empty, yet the
    // hint and tag are still set.
    picture->ClearPicture();
    const QList<QPixmap>& icons = SmallIcons();
    if (index >= 0 && index < icons.size())
        picture->SetPicture(icons[index]);
    picture->SetHint(hint);
    picture->Tag = tag;
}

void TEasyConnection::DrawState()
{
    if (GuardIcon && RunIcon && CounterIcon) {
        // Resetting the Tags to 100 makes the generic branch redraw every icon after the next
        // Connect, even if the state has not changed.
        if (!Connected) {
            GuardIcon->Tag = 100;
            RunIcon->Tag = 100;
            CounterIcon->Tag = 100;
            for (PictureBox* icon :
                 {LinkIcon, ReadIcon, WriteIcon, ErrorIcon, GuardIcon, RunIcon, CounterIcon})
                if (icon)
                    icon->ClearPicture();
        } else if (MachineType == QStringLiteral("ZK")) {
            // For ZK, the guard counts as closed only when Cio1Bits 2, 3 and 4 are all set;
            // "Funcionando" also needs the guard closed, e.g. Cio0Bits[0] set with Cio1Bits[3]
            // clear shows "Parada".
            const bool guard = Cio1Bits[2] && Cio1Bits[3] && Cio1Bits[4];
            if (guard)
                SetIcon(5, GuardIcon, 1, QStringLiteral("Protección cerrada"));
            else
                SetIcon(6, GuardIcon, 0, QStringLiteral("Protección abierta"));
            if (guard && (Cio0Bits[0] || Cio0Bits[1]))
                SetIcon(7, RunIcon, 1, QStringLiteral("Funcionando"));
            else
                SetIcon(8, RunIcon, 0, QStringLiteral("Parada"));
        } else if (MachineType == QStringLiteral("Q250-RX")) {
            // Q250-RX shows only the guard, from Cio0Bits 0 to 3; the run and counter icons keep
            // whatever they showed before.
            if (Cio0Bits[0] && Cio0Bits[1] && Cio0Bits[2] && Cio0Bits[3])
                SetIcon(5, GuardIcon, 1, QStringLiteral("Protección cerrada"));
            else
                SetIcon(6, GuardIcon, 0, QStringLiteral("Protección abierta"));
        } else {
            // Comparing the Tag first means an icon is reloaded only when its state flips, not on
            // every call.
            if (Running && RunIcon->Tag != 1)
                SetIcon(7, RunIcon, 1, QStringLiteral("Funcionando"));
            else if (!Running && RunIcon->Tag != 0)
                SetIcon(8, RunIcon, 0, QStringLiteral("Parada"));
            if (GuardClosed && GuardIcon->Tag != 1)
                SetIcon(5, GuardIcon, 1, QStringLiteral("Protección cerrada"));
            else if (!GuardClosed && GuardIcon->Tag != 0)
                SetIcon(6, GuardIcon, 0, QStringLiteral("Protección abierta"));
            if (CounterIcon->Tag != 0)
                SetIcon(10, CounterIcon, 0, QStringLiteral("Contador"));
        }
    }
    // Lets queued repaints of the changed icons run before control returns to the caller.
    QCoreApplication::processEvents();
}

void TEasyConnection::ShowActivity(bool reading, bool writing)
{
    // Read and write icons are cleared and then set, so a call with neither flag leaves both
    // empty; the error icon shows whenever FailCount is above zero, and this method never lowers
    // FailCount.
    if (ReadIcon && WriteIcon) {
        try {
            const QList<QPixmap>& icons = SmallIcons();
            ReadIcon->ClearPicture();
            WriteIcon->ClearPicture();
            if (ErrorIcon)
                ErrorIcon->ClearPicture();
            if (reading)
                ReadIcon->SetPicture(icons.at(3));
            if (writing)
                WriteIcon->SetPicture(icons.at(4));
            if (FailCount > 0 && ErrorIcon) {
                ErrorIcon->SetPicture(icons.at(11));
                ErrorIcon->SetHint(QStringLiteral("Packet Error: %1").arg(FailCount));
            }
        } catch (...) {
            // Activity display is a courtesy: a drawing problem must not break an exchange.
        }
    }
    QCoreApplication::processEvents();
}

void TEasyConnection::ImageClick(QObject* sender)
{
    // The sender may be any QObject; only a PictureBox whose parent is a panel reaches OnClick,
    // and the panel, not the icon, is passed as the sender.
    auto* picture = qobject_cast<PictureBox*>(sender);
    if (picture == nullptr)
        return;
    auto* panel = qobject_cast<TEasyConnection*>(picture->parentWidget());
    if (panel && panel->OnClick)
        panel->OnClick(panel);
}

void TEasyConnection::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && OnClick)
        OnClick(this);
}

// The second press of a double click is no second click: the first press has selected (or
// deselected) the station already, and a second station click would undo it at once.
void TEasyConnection::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TEasyConnection::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    {
        QPainter p(this);
        p.setPen(QColor(160, 160, 160));
        // The inner scope ends this QPainter before OnPaint runs, so a handler that paints draws
        // on top of the border without a second painter open on the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (OnPaint)
        OnPaint(this);
}

void TEasyConnection::SetSerialLinkFactory(SerialLinkFactory factory)
{
    // Passing an empty function brings back the Qt serial link that MakeSerialLink falls back to.
    serialLinkFactory() = std::move(factory);
}

void TEasyConnection::SetUdpLinkFactory(UdpLinkFactory factory) { udpLinkFactory() = std::move(factory); }

std::unique_ptr<SerialLink> TEasyConnection::MakeSerialLink()
{
    // The factory is checked on each call, so changing it affects only links made afterwards.
    if (serialLinkFactory())
        return serialLinkFactory()();
    return CreateQtSerialLink();
}

std::unique_ptr<UdpLink> TEasyConnection::MakeUdpLink()
{
    if (udpLinkFactory())
        return udpLinkFactory()();
    return CreateQtUdpLink();
}

}  // namespace plc
