// Station selection, and what the window shows of the measuring station: its counter and
// preselection, the end of each measure and the lost link.

#include "widgets/dialogs.h"
#include "console/main_window.h"
#include "console/station_panel.h"
#include "widgets/seven_segment_display.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>

namespace console {

using widgets::SevenSegmentDisplay;

namespace {

const QString kAuxMachineType = QStringLiteral("Q250-RX");
const QString kVersion = QStringLiteral("0.60a");
const QColor kBlinkGreen(0, 89, 0);
const char* const kLitBeforeLinkLost = "corvalenLitBeforeLinkLost";
// Lit segments of a lost link's displays: at a little over half their brightness, well above
// the unlit segments.
constexpr int kLostDimming = 170;

// Shows a length in centimetres on a metres display and a centimetres display: the whole metres,
// and a point followed by always two digits of centimetres. Below one metre the metres display
// shows its 0, so that 5 cm reads 0.05 and never .5 (half a metre); a negative length keeps its
// sign on the metres.
void ShowMetric(int32_t value, SevenSegmentDisplay* metres, SevenSegmentDisplay* centimetres)
{
    const QString digits = QString::number(qAbs(qint64(value))).rightJustified(3, u'0');
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    metres->SetText(sign + digits.left(digits.size() - 2));
    centimetres->SetText(QStringLiteral(".") + digits.right(2));
}

// Like the operator's old bar, a position outside the range shows as the nearest end (a Qt bar
// would ignore it): a counter past the preselection shows a full bar.
void SetPosition(QProgressBar* bar, int position)
{
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

}  // namespace

void MainWindow::OnStationClicked(StationPanel* panel)
{
    btnLoad->setEnabled(false);
    btnSave->setEnabled(false);
    btnRUN->setEnabled(false);
    if (panel == nullptr || panel->Station() == nullptr)
        return;
    plc::Station& station = *panel->Station();

    if (station.Settings().machineType == kAuxMachineType) {
        // Every click on a panel of this type toggles the first one that was clicked.
        if (auxiliary_ == nullptr) {
            auxiliary_ = panel;
            station.Connect();
        } else if (auxiliary_->Station()->Connected()) {
            auxiliary_->Station()->Disconnect();
        } else {
            auxiliary_->Station()->Connect();
        }
        return;
    }

    if (StationPanel* previous = measuring_) {
        plc::Station& old = *previous->Station();
        disconnect(&old, &plc::Station::linkChanged, this, &MainWindow::OnMeasuringLinkChanged);
        run_.SetStation(nullptr);  // a row that still wanted pieces is abandoned
        old.SetPolling(false);
        // A station whose link is lost, or that is still trying, is the operator's to disconnect.
        if (old.Connected() || old.Lost() || old.LinkAttempt() == plc::Station::Attempt::Connecting)
            old.Disconnect();
        awaitingConnect_ = false;
        if (panel == previous) {
            setWindowTitle(QStringLiteral("Corvalen - 1.60a"));
            panel->DrawState();
            measuring_ = nullptr;
            ShowListRefusal();
            return;
        }
    }

    measuring_ = panel;
    ShowListRefusal();
    awaitingConnect_ = true;
    run_.SetStation(&station);
    connect(&station, &plc::Station::linkChanged, this, &MainWindow::OnMeasuringLinkChanged);
    station.SetPolling(true);
    station.Connect();
}

void MainWindow::OnMeasuringLinkChanged()
{
    if (measuring_ == nullptr || !awaitingConnect_)
        return;
    plc::Station& station = *measuring_->Station();
    if (station.LinkAttempt() == plc::Station::Attempt::Connecting)
        return;
    // The outcome of the operator's connection: a failed one leaves the title and the load
    // button as they were, and the panel selected.
    awaitingConnect_ = false;
    if (!station.Connected())
        return;
    setWindowTitle(QStringLiteral("Corvalen Lite ( ") + station.Settings().id + QStringLiteral(" ) - ") +
                   kVersion);
    if (!ListRefusal().isEmpty())
        return;  // load and RUN stay off; their tool tips say why
    btnLoad->setEnabled(true);
    // A list on screen goes on with this station as after a load: the run it had ended with the
    // deselection, and RUN starts it again from the done counts (a list brought back after a
    // restart waits here for its station too).
    if (run_.List().RowCount() > 0) {
        btnSave->setEnabled(true);
        btnRUN->setEnabled(true);
    }
}

void MainWindow::OnWriteDone(const plc::WriteDone& write)
{
    // A notice, not a modal box: the machine goes on and the list on booking meanwhile.
    if (write.made && !write.taken)
        CurrentDialogs().ShowNotice(write.notice, this);
}

void MainWindow::ConnectRun()
{
    connect(&run_, &run::Run::valuesChanged, this, &MainWindow::ShowValues);
    connect(&run_, &run::Run::endOfMeasureChanged, this, &MainWindow::ShowEndOfMeasure);
    connect(&run_, &run::Run::linkLostChanged, this, &MainWindow::ShowLinkLost);
    connect(&run_, &run::Run::machineNoticeChanged, this, &MainWindow::ShowMachineNotice);
    connect(&run_, &run::Run::listReplaced, this, &MainWindow::ShowCutList);
    connect(&run_, &run::Run::listSorted, this, &MainWindow::ShowSortedList);
    connect(&run_, &run::Run::rowChanged, this, &MainWindow::ShowCutRow);
    connect(&run_, &run::Run::runningRowChanged, this, &MainWindow::ShowRunningRow);
    connect(&run_, &run::Run::rowCompleted, this, [this] { lvPedidos->clearSelection(); });
    connect(&run_, &run::Run::stopped, this, &MainWindow::ShowStopped);
    connect(&run_, &run::Run::recorded, this, &MainWindow::ShowRecordState);
    connect(&run_, &run::Run::recordNotice, this,
            [this](const QString& text) { CurrentDialogs().ShowNotice(text, this); });
}

void MainWindow::ShowValues()
{
    const int32_t counter = run_.Counter();
    const int32_t preselection = run_.Preselection();
    SetPosition(ProgressBar1, counter / 100);
    ShowMetric(counter, lcdContadorMts, lcdContadorCts);
    ShowMetric(preselection, lcdPreseleccionMts, lcdPreseleccionCts);
    // The position was set against the old maximum: it is set again against the new one. A
    // maximum below the bar's minimum (a negative preselection) is refused.
    if (preselection / 100 >= ProgressBar1->minimum())
        ProgressBar1->setMaximum(preselection / 100);
    SetPosition(ProgressBar1, counter / 100);
}

void MainWindow::ShowEndOfMeasure()
{
    if (run_.EndOfMeasureShown()) {
        lblFinMedicion->show();
        BlinkEndOfMeasure();
        return;
    }
    blink_->Stop();
    lblFinMedicion->hide();
    lcdContadorMts->SetBackgroundColor(Qt::black);
    lcdContadorCts->SetBackgroundColor(Qt::black);
}

// While the end of a measure shows, the counter's background changes once a second.
void MainWindow::BlinkEndOfMeasure()
{
    const QColor next = lcdContadorMts->BackgroundColor() == QColor(Qt::black) ? kBlinkGreen : QColor(Qt::black);
    lcdContadorMts->SetBackgroundColor(next);
    lcdContadorCts->SetBackgroundColor(next);
    blink_->Start(1000);
}

void MainWindow::ShowLinkLost()
{
    const bool lost = run_.LinkLost();
    if (lost == linkLostShown_)
        return;
    linkLostShown_ = lost;
    ShowMachineNotice();
    // The values on the displays are the last ones the PLC gave: dimmed, they are not mistaken
    // for live ones, and still read from a few metres away.
    for (SevenSegmentDisplay* display : {lcdContadorMts, lcdContadorCts, lcdPreseleccionMts, lcdPreseleccionCts}) {
        if (lost) {
            display->setProperty(kLitBeforeLinkLost, display->LitColor());
            display->SetLitColor(display->LitColor().darker(kLostDimming));
        } else if (const QVariant lit = display->property(kLitBeforeLinkLost); lit.isValid()) {
            display->SetLitColor(lit.value<QColor>());
            display->setProperty(kLitBeforeLinkLost, QVariant());
        }
    }
}

void MainWindow::ShowMachineNotice()
{
    QFont face = lblAvisoMaquina->font();
    face.setFamily(QStringLiteral("Tahoma"));
    face.setBold(true);
    QPalette colors = lblAvisoMaquina->palette();
    if (run_.LinkLost()) {
        lblAvisoMaquina->setText(QStringLiteral("SIN COMUNICACIÓN CON EL PLC"));
        face.setPixelSize(22);
        colors.setColor(QPalette::Window, QColor(0xd0, 0, 0));
        colors.setColor(QPalette::WindowText, Qt::white);
    } else if (const QString notice = run_.MachineNotice(); !notice.isEmpty()) {
        lblAvisoMaquina->setText(notice);
        face.setPixelSize(13);
        colors.setColor(QPalette::Window, QColor(0xf0, 0xc0, 0));
        colors.setColor(QPalette::WindowText, Qt::black);
    } else {
        lblAvisoMaquina->clear();
        lblAvisoMaquina->hide();
        return;
    }
    lblAvisoMaquina->setFont(face);
    lblAvisoMaquina->setPalette(colors);
    lblAvisoMaquina->show();
    lblAvisoMaquina->raise();
}

void MainWindow::EnableLoadByHand()
{
    if (ListRefusal().isEmpty())
        btnLoad->setEnabled(true);
}

QString MainWindow::ListRefusal() const
{
    if (measuring_ == nullptr || measuring_->Station() == nullptr || measuring_->Station()->HoldsLengths())
        return {};
    return QStringLiteral(
               "No disponible con la estación «%1»: se comunica por FINS, que no lee el contador ni "
               "escribe la preselección, y no trabaja listas de corte.")
        .arg(measuring_->Station()->Settings().id);
}

void MainWindow::ShowListRefusal()
{
    const QString why = ListRefusal();
    btnLoad->setToolTip(why.isEmpty() ? loadHint_ : loadHint_ + u'\n' + why);
    btnRUN->setToolTip(why.isEmpty() ? runHint_ : runHint_ + u'\n' + why);
}

void MainWindow::OpenProductionReport()
{
    if (openProductionReport_ && menuPanel_ != nullptr && menuPanel_->Station() != nullptr)
        openProductionReport_(menuPanel_->Station()->Settings().id);
}

void MainWindow::SetProductionReport(std::function<void(const QString& stationId)> open)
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
