// The station's state for whoever follows the console from outside (the plant feed), and the
// notice the plant feed gives the operator. Nothing here waits: the follower is told on the
// window's thread and must hand the state on without blocking.

#include "console/main_lite.h"

#include "common/dialogs.h"
#include "link/easy_connection.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QTimer>

namespace console {

void TfrmMainLite::SetStateFollower(std::function<void(const StationState&)> follower)
{
    stateFollower_ = std::move(follower);
    stateTold_.reset();
    if (!stateFollower_) {
        if (TimerState != nullptr)
            TimerState->stop();
        return;
    }
    if (TimerState == nullptr) {
        TimerState = new QTimer(this);
        TimerState->setInterval(kStateCheckMs);
        connect(TimerState, &QTimer::timeout, this, [this] {
            const StationState now = StationStateNow();
            if (stateFollower_ && stateTold_ != now) {
                stateTold_ = now;
                stateFollower_(now);
            }
        });
    }
    stateTold_ = StationStateNow();
    stateFollower_(*stateTold_);
    TimerState->start();
}

StationState TfrmMainLite::StationStateNow() const
{
    StationState state;
    // With none selected, the state is the first station's (the one the console starts with):
    // its link is none.
    const QList<plc::TEasyConnection*> panels = StationPanels();
    if (ActiveStation == nullptr && !panels.isEmpty()) {
        state.stationId = panels.first()->StationId;
        state.stationName = panels.first()->StationName();
    }
    if (ActiveStation != nullptr) {
        state.stationId = ActiveStation->StationId;
        state.stationName = ActiveStation->StationName();
        state.simulation = ActiveStation->OnSimulatedMachine();
        if (ActiveStation->LinkLost())
            state.link = StationState::Link::Lost;
        else if (ActiveStation->Connected)
            state.link = StationState::Link::Connected;
        if (state.link != StationState::Link::None) {
            state.counter = int32_t(lcdContadorMts->Tag);
            state.preselection = int32_t(lcdPreseleccionMts->Tag);
            state.machineRunning = ActiveStation->Running;
            state.guardClosed = ActiveStation->GuardClosed;
            state.endOfMeasure = EndReached;
        }
    }
    if (const std::optional<int> index = Cuts.RunningIndex()) {
        state.row = *index;
        state.reference = Cuts.Cell(*index, CutList::kReferenceColumn);
        state.length = Cuts.Cell(*index, CutList::kLengthColumn).toInt();
        state.pieces = Cuts.Cell(*index, CutList::kPiecesColumn).toInt();
        state.piecesDone = Cuts.Cell(*index, CutList::kDoneColumn).toInt();
        state.workbook = ImportFileName;
    }
    return state;
}

void TfrmMainLite::ShowPlantFeedProblem(const QString& problem)
{
    if (problem == plantFeedProblem_)
        return;
    const bool firstOfItsKind = plantFeedProblem_.isEmpty();
    plantFeedProblem_ = problem;
    if (problem.isEmpty()) {
        lblRedPlanta->hide();
        return;
    }
    lblRedPlanta->setText(QStringLiteral("Red de planta: ") + problem);
    lblRedPlanta->show();
    lblRedPlanta->raise();
    // Said once while the problem lasts: the feed retries on its own, and the machine measures on.
    if (firstOfItsKind)
        CurrentDialogs().ShowNotice(
            QStringLiteral("Red de planta: %1\nLa medición sigue y las piezas se guardan en el registro "
                           "de producción; se enviarán cuando el servidor las acepte.")
                .arg(problem));
}

}  // namespace console
