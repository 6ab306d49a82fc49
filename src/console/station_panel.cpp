/*
 * Draws one PLC station as a small clickable square and keeps it in step with the station's
 * signals. SetStation hands the panel ownership of a plc::Station and wires its linkChanged,
 * flagsChanged and activityChanged signals to ShowLink, DrawState and ShowActivity. Setup then
 * builds the picture, caption and icon children; until it does, the drawing methods skip whatever
 * child is still null. The Shown fields remember what each state icon last showed, so ordinary
 * machine types redraw only on change. Clicks on the free area, the picture and the run icon all
 * leave as the clicked signal, while the caption strip swallows its own.
 */
#include "console/station_panel.h"

#include "common/helpers.h"
#include "common/program_paths.h"
#include "widgets/icons.h"
#include "widgets/picture_box.h"

#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <stdexcept>

namespace console {

using widgets::PictureBox;
using widgets::SmallIcons;

namespace {

// Indexes into SmallIcons(); SetIcon ignores any index outside that list and leaves the box blank.
constexpr int kIconConnecting = 0;
constexpr int kIconConnected = 1;
constexpr int kIconFailed = 2;
constexpr int kIconReading = 3;
constexpr int kIconWriting = 4;
constexpr int kIconGuardClosed = 5;
constexpr int kIconGuardOpen = 6;
constexpr int kIconRunning = 7;
constexpr int kIconStopped = 8;
constexpr int kIconCounter = 10;
constexpr int kIconPacketErrors = 11;

// Shared by the caption's first styling and the normal case of ShowCaption, so a recovered link
// returns to exactly the starting look.
const QString kPlainCaptionStyle = QStringLiteral("background-color: rgb(240, 240, 240); color: black;");

// The strip under the picture that shows the station name. It keeps its clicks to itself, so a
// click on the name does not select the station.
class CaptionStrip final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Accepting stops the press from reaching the panel underneath, whose mousePressEvent would
    // emit clicked.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

    // A name longer than the strip is drawn in a smaller face rather than cut at both ends.
    void paintEvent(QPaintEvent* event) override
    {
        QFont face = font();
        const int room = contentsRect().width() - 2;
        // Shrinks one pixel at a time until the text fits or the face reaches 7 px; a 12 px face
        // too wide for the room steps to 11, then 10, and so on.
        while (QFontMetrics(face).horizontalAdvance(text()) > room) {
            // pixelSize() is -1 for a face set in points, so the rendered size from QFontInfo
            // gives the starting value.
            const int px = face.pixelSize() > 0 ? face.pixelSize() : QFontInfo(face).pixelSize();
            if (px <= 7)
                break;
            face.setPixelSize(px - 1);
        }
        // An unchanged face, whether the text fitted or the face was already 7 px or smaller,
        // keeps QLabel's own painting.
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
QString FindPicture(const QString& value)
{
    // A relative value is tried against the current folder before the image folder.
    if (QFileInfo(value).isFile())
        return value;
    const QString inImages = AppDir + QStringLiteral("/bin/images/") + value;
    if (QFileInfo(inImages).isFile())
        return inImages;
    return QString();
}

QPixmap LoadPicture(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    const QString lower = extension.toLower();
    static const QStringList raster = {QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("jpg"),
                                       QStringLiteral("jpeg"), QStringLiteral("png")};
    static const QStringList metafile = {QStringLiteral("emf"), QStringLiteral("wmf")};
    // The check is case-insensitive, so "PNG" passes, while the message quotes the extension as
    // written.
    if (!raster.contains(lower) && !metafile.contains(lower))
        throw std::runtime_error(
            QStringLiteral("Unknown picture file extension (.%1)").arg(extension).toStdString());

    // Raster files are read with the format their extension names; metafiles get no format, so the
    // reader picks a plug-in from the content.
    QImageReader reader(path, metafile.contains(lower) ? QByteArray() : lower.toLatin1());
    if (metafile.contains(lower) && !reader.canRead())
        return QPixmap();  // no metafile reader on this system: the picture stays empty
    const QImage image = reader.read();
    // A raster file that fails to decode throws with the native-style path and Qt's reason, and
    // Setup lets that reach its caller.
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reader.errorString()).toStdString());
    return QPixmap::fromImage(image);
}

}  // namespace

StationPanel::StationPanel(QWidget* parent) : QFrame(parent)
{
    resize(125, 125);
    // Without auto-fill the white Window colour would not be painted behind the children.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setFrameStyle(QFrame::NoFrame);
    setToolTip(QString());
}

StationPanel::~StationPanel()
{
    // Restores the override cursor if an operator's attempt was still running, so a panel
    // destroyed mid-attempt does not leave the whole application on the hourglass.
    ShowBusyCursor(false);
    // The station goes before the children it draws on.
    if (station_)
        station_->disconnect(this);
    station_.reset();
}

void StationPanel::SetStation(std::unique_ptr<plc::Station> station)
{
    // Any earlier station is destroyed here, its connections with it; a null station leaves
    // ShowLink and ShowActivity returning early.
    station_ = std::move(station);
    if (!station_)
        return;
    connect(station_.get(), &plc::Station::linkChanged, this, &StationPanel::ShowLink);
    connect(station_.get(), &plc::Station::flagsChanged, this, &StationPanel::DrawState);
    connect(station_.get(), &plc::Station::activityChanged, this, &StationPanel::ShowActivity);
}

void StationPanel::Setup(const QString& name, const QDomElement& stationNode)
{
    name_ = name;
    const int w = width();

    const QString image = stationNode.attribute(QStringLiteral("image"));
    // An element without the attribute and one with an empty value both get no picture box; a name
    // FindPicture cannot resolve gets an empty box.
    if (stationNode.hasAttribute(QStringLiteral("image")) && !image.isEmpty()) {
        MachineImage = new PictureBox(this);
        MachineImage->setObjectName(QStringLiteral("MachineImage"));
        MachineImage->setGeometry(5, 5, 105, 105);
        // Clicks on the picture, like those on the run icon below, reach the main window as panel
        // clicks through this connect.
        connect(MachineImage, &PictureBox::clicked, this, [this] { emit clicked(this); });
        MachineImage->show();
        const QString path = FindPicture(image);
        if (!path.isEmpty())
            MachineImage->SetPicture(LoadPicture(path));
    }

    // Checked before the caption and icons exist: a bad value throws with only the picture built,
    // and ShowLink, DrawState and ShowActivity then find those children null and skip them.
    for (const char* attribute : {"HE", "REL", "automedida"}) {
        const QString key = QString::fromLatin1(attribute);
        if (!stationNode.hasAttribute(key))
            continue;
        // The station file may carry them; the machine does not use them, but they must be numbers.
        if (!StrToNumber(stationNode.attribute(key)))
            throw std::runtime_error("Could not convert variant of type (OleStr) into type (Double)");
    }

    auto* caption = new CaptionStrip(name, this);
    caption->setObjectName(QStringLiteral("CaptionBar"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setAutoFillBackground(true);
    caption->setStyleSheet(kPlainCaptionStyle);
    caption->setGeometry(0, 105, w - 1, 18);
    caption->setCursor(Qt::ArrowCursor);
    caption->show();
    CaptionBar = caption;

    auto makeIcon = [this](const char* objectName, int left, int top, int width, int height) {
        auto* icon = new PictureBox(this);
        icon->setObjectName(QString::fromLatin1(objectName));
        icon->setGeometry(left, top, width, height);
        icon->show();
        return icon;
    };
    // Right column: link, read, write and error icons stacked 18 pixels apart from the top; the
    // left column holds guard, run and counter.
    LinkIcon = makeIcon("LinkIcon", w - 18, 0, 25, 18);
    LinkIcon->SetHint(QStringLiteral("Loading..."));
    ReadIcon = makeIcon("ReadIcon", w - 18, 18, 25, 18);
    WriteIcon = makeIcon("WriteIcon", w - 18, 36, 25, 18);
    ErrorIcon = makeIcon("ErrorIcon", w - 18, 54, 25, 18);
    GuardIcon = makeIcon("GuardIcon", 2, 0, 25, 25);
    GuardIcon->SetHint(QStringLiteral("Protección abierta"));
    RunIcon = makeIcon("RunIcon", 2, 40, 25, 25);
    connect(RunIcon, &PictureBox::clicked, this, [this] { emit clicked(this); });
    CounterIcon = makeIcon("CounterIcon", 2, 90, 25, 25);
    // Run once now so the caption already shows a lost or simulated link that the station reports
    // before its first linkChanged.
    ShowCaption();
}

void StationPanel::SetIcon(int index, PictureBox* picture, Shown* shown, Shown state, const QString& hint)
{
    // With no box nothing is recorded, so the Shown field keeps its old value.
    if (picture == nullptr)
        return;
    // Clearing first means an index outside SmallIcons() leaves the box empty rather than showing
    // the previous icon; the hint and the recorded state are still set.
    picture->ClearPicture();
    const QList<QPixmap>& icons = SmallIcons();
    if (index >= 0 && index < icons.size())
        picture->SetPicture(icons[index]);
    picture->SetHint(hint);
    if (shown != nullptr)
        *shown = state;
}

void StationPanel::ShowLink()
{
    if (!station_)
        return;
    // The busy cursor follows the station on every link change, before any icon work, so it is
    // released even when LinkIcon was never built.
    ShowBusyCursor(station_->OperatorConnecting());
    if (LinkIcon != nullptr) {
        switch (station_->LinkAttempt()) {
        case plc::Station::Attempt::None:
            LinkIcon->ClearPicture();  // its hint keeps the last text
            break;
        case plc::Station::Attempt::Connecting:
            SetIcon(kIconConnecting, LinkIcon, nullptr, Shown::Nothing, station_->LinkHint());
            break;
        case plc::Station::Attempt::Connected:
            SetIcon(kIconConnected, LinkIcon, nullptr, Shown::Nothing, station_->LinkHint());
            break;
        case plc::Station::Attempt::Failed:
            SetIcon(kIconFailed, LinkIcon, nullptr, Shown::Nothing, station_->LinkHint());
            break;
        }
    }
    if (station_->LinkAttempt() == plc::Station::Attempt::None) {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::white);
        setPalette(colours);
    }
    ShowCaption();
    // A disconnected station shows no state; a failed attempt leaves what was shown before.
    if (station_->LinkAttempt() == plc::Station::Attempt::None)
        DrawState();
}

// The caption strip: the station name; in red with "SIN COMUNICACIÓN" while the link is lost,
// in amber with "SIMULACIÓN" while the built-in machine answers.
void StationPanel::ShowCaption()
{
    if (CaptionBar == nullptr)
        return;
    // Lost is tested first, so a simulated machine whose link is also lost shows the red text.
    const bool lost = station_ && station_->Lost();
    const bool simulated = station_ && station_->OnSimulatedMachine();
    if (lost) {
        CaptionBar->setText(name_ + QStringLiteral(" — SIN COMUNICACIÓN"));
        CaptionBar->setStyleSheet(QStringLiteral("background-color: #d00000; color: white; font-weight: bold;"));
    } else if (simulated) {
        CaptionBar->setText(name_ + QStringLiteral(" — SIMULACIÓN"));
        CaptionBar->setStyleSheet(QStringLiteral("background-color: #f0c000; color: black; font-weight: bold;"));
    } else {
        CaptionBar->setText(name_);
        CaptionBar->setStyleSheet(kPlainCaptionStyle);
    }
}

void StationPanel::DrawState()
{
    // Before Setup has built the state icons nothing is drawn, and the Shown fields keep their
    // values.
    if (GuardIcon == nullptr || RunIcon == nullptr || CounterIcon == nullptr)
        return;
    if (!station_ || !station_->Connected()) {
        // Resetting to Nothing makes the next connected pass redraw every icon of an ordinary
        // type: with running true, On is compared with Nothing and the icon is drawn.
        guardShown_ = runShown_ = counterShown_ = Shown::Nothing;
        for (PictureBox* icon : {LinkIcon, ReadIcon, WriteIcon, ErrorIcon, GuardIcon, RunIcon, CounterIcon})
            if (icon != nullptr)
                icon->ClearPicture();
        return;
    }
    const plc::MachineFlags& flags = station_->Flags();
    const QString& type = station_->Settings().machineType;
    auto guard = [this](bool closed) {
        if (closed)
            SetIcon(kIconGuardClosed, GuardIcon, &guardShown_, Shown::On, QStringLiteral("Protección cerrada"));
        else
            SetIcon(kIconGuardOpen, GuardIcon, &guardShown_, Shown::Off, QStringLiteral("Protección abierta"));
    };
    auto running = [this](bool on) {
        if (on)
            SetIcon(kIconRunning, RunIcon, &runShown_, Shown::On, QStringLiteral("Funcionando"));
        else
            SetIcon(kIconStopped, RunIcon, &runShown_, Shown::Off, QStringLiteral("Parada"));
    };
    // ZK and Q250-RX are redrawn on every flags change with no Shown comparison; Q250-RX sets only
    // the guard and leaves the run and counter icons as they were.
    if (type == QStringLiteral("ZK")) {
        // Closed only when CIO 1 bits 2, 3 and 4 are all set; with those set but CIO 0 bits 0 and
        // 1 clear, the panel shows closed and stopped.
        const bool closed = flags.cio1Bits[2] && flags.cio1Bits[3] && flags.cio1Bits[4];
        guard(closed);
        running(closed && (flags.cio0Bits[0] || flags.cio0Bits[1]));
    } else if (type == QStringLiteral("Q250-RX")) {
        guard(flags.cio0Bits[0] && flags.cio0Bits[1] && flags.cio0Bits[2] && flags.cio0Bits[3]);
    } else {
        // Each icon is redrawn only when its recorded state differs from the flag, so repeated
        // identical flags cause no repaint.
        if (runShown_ != (flags.running ? Shown::On : Shown::Off))
            running(flags.running);
        if (guardShown_ != (flags.guardClosed ? Shown::On : Shown::Off))
            guard(flags.guardClosed);
        // Ordinary types always show the counter in its off picture, drawn once after each
        // connect.
        if (counterShown_ != Shown::Off)
            SetIcon(kIconCounter, CounterIcon, &counterShown_, Shown::Off, QStringLiteral("Contador"));
    }
}

void StationPanel::ShowActivity()
{
    if (ReadIcon == nullptr || WriteIcon == nullptr || !station_)
        return;
    const QList<QPixmap>& icons = SmallIcons();
    // All three are cleared and redrawn from the station each time; when the fail count returns to
    // zero only the error picture goes, and its hint keeps the last text.
    ReadIcon->ClearPicture();
    WriteIcon->ClearPicture();
    if (ErrorIcon != nullptr)
        ErrorIcon->ClearPicture();
    if (station_->Reading())
        ReadIcon->SetPicture(icons.at(kIconReading));
    if (station_->Writing())
        WriteIcon->SetPicture(icons.at(kIconWriting));
    if (station_->FailCount() > 0 && ErrorIcon != nullptr) {
        ErrorIcon->SetPicture(icons.at(kIconPacketErrors));
        ErrorIcon->SetHint(QStringLiteral("Packet Error: %1").arg(station_->FailCount()));
    }
}

// The hourglass while the operator's connection attempt lasts, whatever way it ends.
void StationPanel::ShowBusyCursor(bool busy)
{
    // Qt stacks override cursors and needs one restore per set; skipping repeated values keeps
    // each set paired with a single restore.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void StationPanel::mousePressEvent(QMouseEvent* event)
{
    // Accepted for every button so presses stop at the panel; only the left button selects.
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit clicked(this);
}

// The second press of a double click is no second click: the first press has selected (or
// deselected) the station already, and a second station click would undo it at once.
void StationPanel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void StationPanel::paintEvent(QPaintEvent* event)
{
    // With NoFrame set this paints no frame, so the grey border below is the panel's only outline.
    QFrame::paintEvent(event);
    QPainter p(this);
    p.setPen(QColor(160, 160, 160));
    // Shrinking the rectangle by one pixel keeps the right and bottom edges of the one-pixel pen
    // inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace console
