// Station selection and the poll that shows the measuring station's counter and preselection.

#include "console/main_lite.h"

#include "link/easy_connection.h"
#include "widgets/seven_segment_display.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

namespace console {

using plc::TEasyConnection;
using widgets::SevenSegmentDisplay;

namespace {

// A poll that cannot go on (the station was deselected while it waited, or the PLC gave no
// good answer): it ends keeping what the displays show.
struct PollEnded {};

const QString kAuxMachineType = QStringLiteral("Q250-RX");
const QString kVersion = QStringLiteral("0.60a");

// Shows a length in centimetres on a metres display and a centimetres display: the metres take
// every character of the decimal text but the last two, the centimetres a point followed by the
// last two (or the only one). Negative numbers follow the same text rule.
void ShowMetric(int32_t value, SevenSegmentDisplay* metres, SevenSegmentDisplay* centimetres)
{
    const QString text = QString::number(value);
    metres->SetText(text.size() > 2 ? text.left(text.size() - 2) : QString());
    centimetres->SetText(QStringLiteral(".") + text.right(2));
}

// Like the operator's old bar, a position outside the range shows as the nearest end (a Qt bar
// would ignore it): a counter past the preselection shows a full bar.
void SetPosition(QProgressBar* bar, int position)
{
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

}  // namespace

void TfrmMainLite::StationClick(QObject* sender)
{
    btnLoad->setEnabled(false);
    btnSave->setEnabled(false);
    btnRUN->setEnabled(false);

    auto* panel = qobject_cast<TEasyConnection*>(sender);
    if (panel == nullptr)
        return;

    if (panel->MachineType == kAuxMachineType) {
        // Every click on a panel of this type toggles the first one that was clicked.
        if (AuxStation == nullptr) {
            AuxStation = panel;
            AuxStation->Connect();
        } else if (AuxStation->Connected) {
            AuxStation->Disconnect();
        } else {
            AuxStation->Connect();
        }
        return;
    }

    if (TEasyConnection* previous = ActiveStation) {
        if (Cuts.RunWantsPieces()) {
            RunEvent abandoned = RowEvent(RunEvent::Kind::RunAbandoned);
            abandoned.cause = RunEvent::Cause::Deselection;
            RecordRunEvent(abandoned);
        }
        // A station whose link is lost is still the operator's to disconnect.
        if (previous->Connected || previous->LinkLost())
            previous->Disconnect();
        if (panel == previous) {
            setWindowTitle(QStringLiteral("Corvalen - 1.60a"));
            panel->DrawState();
            ActiveStation = nullptr;
            ShowLinkState();
            return;
        }
    }

    ActiveStation = panel;
    panel->Connect();
    ShowLinkState();
    if (panel->Connected) {
        // What the machine did before this connection was not seen: nothing of it is booked.
        DropPendingMeasure();
        setWindowTitle(QStringLiteral("Corvalen Lite ( ") + panel->StationId + QStringLiteral(" ) - ") +
                       kVersion);
        btnLoad->setEnabled(true);
        if (resumedListWaits_) {
            resumedListWaits_ = false;
            btnSave->setEnabled(true);
            btnRUN->setEnabled(true);
        }
    }
}

void TfrmMainLite::TimerConnectedTimer()
{
    // A station whose link was lost stays selected and is polled for its reopening.
    if (ActiveStation == nullptr || (!ActiveStation->Connected && !ActiveStation->LinkLost()))
        return;

    TimerConnected->stop();
    // The poll goes on whatever happens in it: the timer is started again on every way out,
    // also when an error nobody expected leaves the handler (the application logs it).
    const auto goOn = qScopeGuard([this] {
        ShowLinkState();
        TimerConnected->start();
    });
    try {
        // The station operations process pending messages while they wait: the operator may
        // deselect the station in the middle, so it is looked up again before every step.
        auto station = [this]() -> TEasyConnection& {
            if (ActiveStation == nullptr)
                throw PollEnded{};
            return *ActiveStation;
        };

        // A lost link is opened again every few seconds, without the operator; until it is
        // back the poll reads nothing.
        if (station().LinkLost()) {
            station().RetryLostLink();
            if (!station().Connected)
                throw PollEnded{};
        }

        station().RefreshState();
        // A set-up the PLC did not take while the link went is made again once it is back. (A
        // PLC that answers but refuses a write is not pressed again: its message is shown, and
        // the end-of-measure check books nothing measured against another row's length.)
        if (LinkLostShown && !station().LinkLost() && station().HasFailedWrites())
            station().RepeatFailedWrites();

        // A read the PLC did not answer gives 0, which is no length: shown and kept, it would
        // end a measure that is still running, and the end-of-measure check would book a piece
        // the machine has not cut (and clear the counter before the cut). Such a poll ends
        // like any failed poll, keeping the last values.
        auto read = [&](int32_t (TEasyConnection::*operation)()) {
            const int32_t value = (station().*operation)();
            if (!station().LastReadAnswered)
                throw PollEnded{};
            return value;
        };

        const int32_t counter = read(&TEasyConnection::GetCounter);
        SetPosition(ProgressBar1, counter / 100);
        ShowMetric(counter, lcdContadorMts, lcdContadorCts);
        lcdContadorMts->Tag = counter;

        const int32_t preselection = read(&TEasyConnection::GetPreselection);
        ShowMetric(preselection, lcdPreseleccionMts, lcdPreseleccionCts);
        lcdPreseleccionMts->Tag = preselection;

        // The position was set against the old maximum: it is set again against the new one.
        // A maximum below the bar's minimum (a negative preselection) is refused.
        if (preselection / 100 >= ProgressBar1->minimum())
            ProgressBar1->setMaximum(preselection / 100);
        SetPosition(ProgressBar1, counter / 100);
    } catch (const PollEnded&) {
        // A failed poll keeps what the displays show; the next tick tries again.
    } catch (const std::exception& error) {
        // As a failed poll, and said in the log: a link library or a settings store that throws
        // is a fault to find, not a silence.
        qWarning("poll of station %s: %s",
                 qUtf8Printable(ActiveStation != nullptr ? ActiveStation->StationId : QString()),
                 error.what());
    }
}

void TfrmMainLite::ShowLinkState()
{
    const bool lost = ActiveStation != nullptr && ActiveStation->LinkLost();
    if (lost == LinkLostShown)
        return;
    LinkLostShown = lost;
    if (lost) {
        linkLostStation_ = ActiveStation;
        RecordRunEvent(RowEvent(RunEvent::Kind::LinkLost));
    } else {
        // Only the station that lost it can have it back; another one selected since starts afresh.
        if (linkLostStation_ != nullptr && linkLostStation_ == ActiveStation)
            RecordRunEvent(RowEvent(RunEvent::Kind::LinkBack));
        linkLostStation_ = nullptr;
    }
    // The values on the displays are the last ones the PLC gave: dimmed, they are not mistaken
    // for live ones.
    static const char* const kLitProperty = "corvalenLitBeforeLinkLost";
    for (SevenSegmentDisplay* display :
         {lcdContadorMts, lcdContadorCts, lcdPreseleccionMts, lcdPreseleccionCts}) {
        if (lost) {
            display->setProperty(kLitProperty, display->LitColor());
            display->SetLitColor(display->LitColor().darker(300));
        } else if (const QVariant lit = display->property(kLitProperty); lit.isValid()) {
            display->SetLitColor(lit.value<QColor>());
            display->setProperty(kLitProperty, QVariant());
        }
    }
    if (lost) {
        lblFinMedicion->hide();
        lcdContadorMts->SetBackgroundColor(Qt::black);
        lcdContadorCts->SetBackgroundColor(Qt::black);
    }
    // The console did not see what the machine did meanwhile: an end of measure seen before
    // is no longer known to belong to the piece the machine is on.
    DropPendingMeasure();
}

void TfrmMainLite::ImageVarnokDblClick() { btnLoad->setEnabled(true); }

void TfrmMainLite::mnuPLCInfoClick() {}

void TfrmMainLite::mnuPLCOpcionesClick() {}

void TfrmMainLite::mnuPLCProduccionClick()
{
    if (openProductionReport_ && mnuPLCStation != nullptr)
        openProductionReport_(mnuPLCStation->StationId);
}

void TfrmMainLite::SetProductionReport(std::function<void(const QString& stationId)> open)
{
    openProductionReport_ = std::move(open);
    const bool offered = mnuPLC->actions().contains(mnuPLCProduccion);
    if (openProductionReport_ && !offered) {
        mnuPLC->addSeparator();
        mnuPLC->addAction(mnuPLCProduccion);
    } else if (!openProductionReport_ && offered) {
        const QList<QAction*> items = mnuPLC->actions();
        const qsizetype at = items.indexOf(mnuPLCProduccion);
        mnuPLC->removeAction(mnuPLCProduccion);
        if (at > 0 && items[at - 1]->isSeparator())
            mnuPLC->removeAction(items[at - 1]);  // the separator added with it
    }
}

}  // namespace console
