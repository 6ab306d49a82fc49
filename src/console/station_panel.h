#pragma once
// The station panel: a white square on the main window with the machine's picture, the station
// name under it and a column of small status icons on each side. It draws the station it is
// given (link, activity, failed reads, guard, run state, counter) and reports clicks; the station
// itself (plc::Station) owns the link and talks to the PLC.
//
// Icons, by place: on the right the link (connecting, connected, failed; its hint says why), the
// read and write activity and the failed reads ("Packet Error: n"); on the left the guard, the
// run state and the counter. Types "ZK" and "Q250-RX" show their state from the CIO bits.

#include "link/station.h"

#include <QDomElement>
#include <QFrame>
#include <functional>
#include <memory>

class QLabel;

namespace widgets {
class PictureBox;
}

namespace console {

class StationPanel : public QFrame {
    Q_OBJECT
public:
    // 125 x 125, white, hand cursor, flat; no children and no station until set up.
    explicit StationPanel(QWidget* parent);
    ~StationPanel() override;

    // The station the panel draws, owned by the panel from now on.
    void SetStation(std::unique_ptr<plc::Station> station);
    plc::Station* Station() const { return station_.get(); }

    // Builds the children and loads the picture named by the station element's `image`
    // attribute (the path given, else the program's bin/images/). Throws std::exception on a bad
    // HE, REL or automedida attribute or an unknown or unreadable picture file; what was built
    // so far stays.
    void Setup(const QString& name, const QDomElement& stationNode);
    const QString& StationName() const { return name_; }

    // The link icon, the caption strip and the state icons as the station now has them.
    void ShowLink();
    // The state icons: emptied while not connected; otherwise the guard, the run state and the
    // counter of the station's type (an ordinary type redraws only what changed).
    void DrawState();
    // The read and write icons, and the failed reads while there are any.
    void ShowActivity();

    widgets::PictureBox* MachineImage = nullptr;
    widgets::PictureBox* LinkIcon = nullptr;
    widgets::PictureBox* WriteIcon = nullptr;
    widgets::PictureBox* ReadIcon = nullptr;
    widgets::PictureBox* ErrorIcon = nullptr;
    widgets::PictureBox* GuardIcon = nullptr;
    widgets::PictureBox* RunIcon = nullptr;
    widgets::PictureBox* CounterIcon = nullptr;
    QLabel* CaptionBar = nullptr;

    // What the state icons show (nothing yet, on or off), so that an unchanged state is not
    // drawn again.
    enum class Shown { Nothing, On, Off };
    Shown GuardShown() const { return guardShown_; }
    Shown RunShown() const { return runShown_; }
    Shown CounterShown() const { return counterShown_; }

signals:
    // A click on the panel's free area, its picture or its run icon.
    void clicked(console::StationPanel* panel);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetIcon(int index, widgets::PictureBox* picture, Shown* shown, Shown state, const QString& hint);
    void ShowCaption();
    void ShowBusyCursor(bool busy);

    std::unique_ptr<plc::Station> station_;
    QString name_;
    Shown guardShown_ = Shown::Nothing;
    Shown runShown_ = Shown::Nothing;
    Shown counterShown_ = Shown::Nothing;
    bool busyCursor_ = false;
};

}  // namespace console
