#include "run/run.h"

#include "common/helpers.h"
#include "common/settings.h"

#include <QLoggingCategory>
#include <algorithm>

namespace run {

namespace {
// Integrators and the record's tests follow the booked pieces here, e.g. with
// QT_LOGGING_RULES="corvalen.pieces.info=true". Each line is written once the list shows the piece.
Q_LOGGING_CATEGORY(lcPieces, "corvalen.pieces", QtWarningMsg)
}  // namespace

std::optional<int32_t> MaxLengthSetting()
{
    QString text;
    try {
        text = ReadSetting(QStringLiteral("machine"), QStringLiteral("max_length"), QString()).trimmed();
    } catch (const ESettingsError& error) {
        qWarning("machine max_length: %s", error.what());
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int32_t length = text.toInt(&ok);
    if (!ok || length < 1) {
        qWarning("machine max_length: '%s' is no whole number of centimetres above 0; no limit is used",
                 qUtf8Printable(text));
        return std::nullopt;
    }
    return length;
}

std::optional<int32_t> ToleranceSetting()
{
    QString text;
    try {
        text = ReadSetting(QStringLiteral("report"), QStringLiteral("tolerance"), QString()).trimmed();
    } catch (const ESettingsError& error) {
        qWarning("report tolerance: %s", error.what());
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int32_t tolerance = text.toInt(&ok);
    if (!ok || tolerance < 0) {
        qWarning("report tolerance: '%s' is no whole number of centimetres from 0; no tolerance is used",
                 qUtf8Printable(text));
        return std::nullopt;
    }
    return tolerance;
}

Run::Run(Clock& clock, QObject* parent) : QObject(parent), clock_(clock)
{
    followTimer_ = clock_.MakeTimer([this] {
        if (!follower_)
            return;
        const StationState now = StateNow();
        if (told_ != now) {
            told_ = now;
            follower_(now);
        }
        followTimer_->Start(kStateCheckMs);
    });
}

Run::~Run()
{
    for (const QMetaObject::Connection& connection : connections_)
        disconnect(connection);
}

void Run::SetRecord(ProductionRecord* record) { record_ = record; }

bool Run::Connected() const { return station_ != nullptr && station_->Connected(); }

// --- The measuring station ------------------------------------------------------------------------

void Run::SetStation(plc::Station* station)
{
    if (station == station_)
        return;
    if (station_ != nullptr) {
        if (list_.RunWantsPieces() && state_ != RunState::Idle) {
            RunEvent abandoned = RowEvent(RunEvent::Kind::RunAbandoned);
            abandoned.cause = RunEvent::Cause::Deselection;
            RecordEvent(abandoned);
        }
        for (const QMetaObject::Connection& connection : connections_)
            disconnect(connection);
        connections_.clear();
    }
    station_ = station;
    // What the machine did before this station measured for the run was not seen: nothing of
    // it is booked, and a row that ran stops.
    GoIdle();
    linkLost_ = false;
    endSeenWhenLost_ = false;
    checkWaitingOnReturn_ = false;
    if (station_ != nullptr) {
        connections_.push_back(connect(station_, &plc::Station::polled, this, &Run::OnPolled));
        connections_.push_back(connect(station_, &plc::Station::writeDone, this, &Run::OnWriteDone));
        connections_.push_back(connect(station_, &plc::Station::linkChanged, this, &Run::OnLinkChanged));
        connections_.push_back(
            connect(station_, &plc::Station::mismatchChanged, this, &Run::machineNoticeChanged));
        connections_.push_back(connect(station_, &QObject::destroyed, this, [this] {
            connections_.clear();
            station_ = nullptr;
            GoIdle();
            emit machineNoticeChanged();
        }));
        linkLost_ = station_->Lost();
    }
    emit linkLostChanged();
    emit machineNoticeChanged();
    ShowEndOfMeasure();
}

void Run::OnLinkChanged()
{
    const bool lost = station_ != nullptr && station_->Lost();
    if (lost == linkLost_)
        return;
    linkLost_ = lost;
    RecordEvent(RowEvent(lost ? RunEvent::Kind::LinkLost : RunEvent::Kind::LinkBack));
    if (lost) {
        // The console does not see what the machine does meanwhile: an end of measure seen
        // before is no longer known to belong to the piece the machine is on.
        endSeenWhenLost_ = state_ == RunState::EndSeen;
        if (state_ == RunState::EndSeen)
            SetState(RunState::Measuring);
        measured_ = 0;
        SetWaiting(std::nullopt);
    } else {
        // Values from before the outage are not the machine's now: a poll after the return only.
        freshFrom_ = station_->NextPollNumber();
        checkWaitingOnReturn_ = endSeenWhenLost_;
        endSeenWhenLost_ = false;
        steadySinceMs_ = clock_.NowMs();
    }
    emit linkLostChanged();
    emit machineNoticeChanged();
    ShowEndOfMeasure();
}

// --- The machine's values -----------------------------------------------------------------------

void Run::OnPolled(const plc::Poll& poll)
{
    const bool shown = poll.counter.has_value() || poll.preselection.has_value();
    if (poll.counter)
        counter_ = *poll.counter;
    if (poll.preselection)
        preselection_ = *poll.preselection;
    if (shown)
        emit valuesChanged();
    ShowEndOfMeasure();
    if (poll.Complete() && !linkLost_)
        WatchForWaiting(*poll.counter);

    if (!poll.Complete() || poll.number < freshFrom_ || linkLost_)
        return;
    const int32_t counter = *poll.counter;
    const int32_t preselection = *poll.preselection;
    switch (state_) {
    case RunState::Idle:
        break;
    case RunState::SettingUp:
        // The PLC answered the row's set-up and a poll that began after it finds the row's length
        // as preselection. The counter below the length: the end of measure that comes next is
        // this row's, whatever the PLC said to the writes (one that refuses them, as in RUN
        // mode, holds the length all the same, and the bookings go on). At or past it: when the
        // PLC took the set-up, its counter reset included, it cleared the counter when it served
        // the reset, so a fast machine has measured the whole piece already.
        if (setUp_.empty() && preselection == length_) {
            if (counter < length_) {
                SetState(RunState::Measuring);
            } else if (resetInSetUp_ && refused_.empty()) {
                measured_ = counter;
                SetState(RunState::EndSeen);
            }
        }
        break;
    case RunState::Measuring:
        if (preselection == length_ && counter >= length_) {
            measured_ = counter;
            SetState(RunState::EndSeen);
        }
        break;
    case RunState::EndSeen:
        if (counter >= length_) {
            if (preselection == length_)
                measured_ = counter;  // the length the machine holds at the last sight of the end
        } else {
            Book();
        }
        break;
    }
}

void Run::OnWriteDone(const plc::WriteDone& write)
{
    const auto asked = std::find(setUp_.begin(), setUp_.end(), write.ticket);
    if (asked != setUp_.end()) {
        setUp_.erase(asked);
        // The last write of each kind is the one that counts (a preselection 0 written first and
        // refused matters nothing once the row's length is taken).
        if (write.made && write.taken)
            refused_.erase(write.kind);
        else
            refused_[write.kind] = true;
        return;
    }
    // The station made a refused write again once the link was back, and the PLC took it.
    if (write.repeated && write.made && write.taken)
        refused_.erase(write.kind);
}

void Run::ShowEndOfMeasure()
{
    const bool shown = EndOfMeasureShown();
    if (shown == endShown_)
        return;
    endShown_ = shown;
    emit endOfMeasureChanged();
}

bool Run::EndOfMeasureShown() const { return !linkLost_ && preselection_ != 0 && counter_ >= preselection_; }

// --- A machine waiting for the operator -------------------------------------------------------------

void Run::WatchForWaiting(int32_t counter)
{
    const qint64 now = clock_.NowMs();
    if (waitingAt_ && counter != *waitingAt_)
        SetWaiting(std::nullopt);  // the counter moved: the machine measures again
    if (counter != steadyCounter_) {
        steadyCounter_ = counter;
        steadySinceMs_ = now;
    }
    if (checkWaitingOnReturn_) {
        // The machine cut the piece whose end was on the display while the console could not
        // see it, and waits for the reset of that cut.
        checkWaitingOnReturn_ = false;
        if (counter == 0 && state_ != RunState::Idle)
            SetWaiting(counter);
        return;
    }
    const plc::MachineFlags& flags = station_->Flags();
    if (!waitingAt_ && waitingAfterMs_ > 0 && state_ == RunState::Measuring && flags.running &&
        flags.guardClosed && now - steadySinceMs_ >= waitingAfterMs_)
        SetWaiting(counter);
}

void Run::SetWaiting(std::optional<int32_t> counter)
{
    if (counter == waitingAt_)
        return;
    waitingAt_ = counter;
    emit machineNoticeChanged();
}

QString Run::MachineNotice() const
{
    if (station_ != nullptr && !linkLost_) {
        if (const auto& mismatch = station_->Mismatch())
            return QStringLiteral("El PLC no toma la preselección: tiene %1 cm y la consola pide %2 cm")
                .arg(mismatch->plc)
                .arg(mismatch->wanted);
    }
    if (waitingAt_)
        return QStringLiteral("Máquina en espera: pulse puesta a cero del contador");
    return QString();
}

// --- The run's steps ------------------------------------------------------------------------------

void Run::SetState(RunState state)
{
    if (state != state_)
        steadySinceMs_ = clock_.NowMs();  // a counter that does not move is timed from here
    state_ = state;
}

void Run::SetUp(std::vector<uint64_t> tickets, bool withReset)
{
    setUp_ = std::move(tickets);
    resetInSetUp_ = withReset;
    refused_.clear();
    measured_ = 0;
    freshFrom_ = station_ != nullptr ? station_->NextPollNumber() : 0;
    SetState(RunState::SettingUp);
}

void Run::GoIdle()
{
    const bool wasRunning = state_ != RunState::Idle;
    list_.Stop();
    setUp_.clear();
    refused_.clear();
    measured_ = 0;
    SetState(RunState::Idle);
    SetWaiting(std::nullopt);
    if (wasRunning)
        emit runningRowChanged(false);
}

std::optional<int> Run::RunningIndex() const
{
    if (state_ == RunState::Idle)
        return std::nullopt;
    return list_.RunningIndex();
}

QString Run::ProgressText() const
{
    const std::optional<int> index = RunningIndex();
    if (!index)
        return QString();
    const QString done = list_.Cell(*index, CutList::kDoneColumn);
    return (done == QStringLiteral("0") ? QStringLiteral("-") : done) + QStringLiteral(" / ") +
           list_.Cell(*index, CutList::kPiecesColumn);
}

RunStart Run::Start(int index)
{
    // A station whose PLC holds no preselection (FINS) cannot run a row.
    if (!Connected() || !station_->HoldsLengths() || index < 0 || index >= list_.RowCount())
        return RunStart{};
    return StartRow(index, false);
}

RunStart Run::StartRow(int index, bool automatic)
{
    // An end of measure not booked yet belongs to the row that ran until now; a start drops it.
    std::optional<RunEvent> dropped;
    if (state_ == RunState::EndSeen && list_.HasRunningRow()) {
        dropped = RowEvent(RunEvent::Kind::RunAbandoned);
        dropped->cause = RunEvent::Cause::PendingMeasureDropped;
        dropped->value = measured_;
    }
    const CutRowStart start = list_.Start(index);
    if (!start.Started()) {
        const QString reference = list_.Cell(index, CutList::kReferenceColumn);
        if (automatic) {
            // Started by the list itself, the run ends here as after the last row, which left
            // preselection 0 and a cleared counter.
            GoIdle();
            const QString message =
                QStringLiteral("La lista se ha detenido en la fila «%1»: %2.").arg(reference, start.fault);
            emit stopped(message);
            return RunStart{RunStart::Outcome::Refused, message};
        }
        if (start.refusal == CutRowStart::Refusal::AllPiecesDone)
            return RunStart{RunStart::Outcome::AllPiecesDone, QString()};
        return RunStart{RunStart::Outcome::Refused,
                        QStringLiteral("No se puede empezar la fila «%1»: %2.").arg(reference, start.fault)};
    }

    if (dropped)
        RecordEvent(*dropped);
    RunEvent started = RowEvent(RunEvent::Kind::RowStarted, index);
    started.cause = automatic ? RunEvent::Cause::Automatic : RunEvent::Cause::RunButton;
    started.value = start.length;
    RecordEvent(started);

    length_ = start.length;
    std::vector<uint64_t> tickets;
    tickets.push_back(station_->WritePreselection(0));
    tickets.push_back(station_->RequestCounterReset());
    tickets.push_back(station_->WritePreselection(start.length));
    SetUp(std::move(tickets), true);
    emit runningRowChanged(automatic);
    return RunStart{RunStart::Outcome::Started, QString()};
}

void Run::Book()
{
    std::optional<CutBooking> booking;
    try {
        booking = list_.Book(measured_);
    } catch (const CutListError& error) {
        // A row that cannot take a piece never starts (RUN refuses it); should one run all the
        // same, it stays as it was and the run stops there.
        qWarning("cut list: %s", error.what());
        GoIdle();
        return;
    }
    if (!booking)
        return;
    measured_ = 0;
    // The record keeps the piece before the list shows it: a piece the operator saw booked is
    // kept, whatever happens to the console next.
    if (record_ != nullptr)
        Recorded(record_->RecordPiece(PlaceNow(), *booking));
    emit rowChanged(booking->index);
    qCInfo(lcPieces, "piece shown: row %d \"%s\" piece %d/%d measured %d cm", booking->index,
           qUtf8Printable(booking->reference), booking->piece, booking->pieces, booking->measured);

    if (booking->then == CutBooking::Then::NextPiece) {
        std::vector<uint64_t> tickets;
        tickets.push_back(station_->RequestCounterReset());
        tickets.push_back(station_->WritePreselection(booking->length));
        SetUp(std::move(tickets), true);
        emit runningRowChanged(false);
        return;
    }

    RunEvent finished = RowEvent(RunEvent::Kind::RowFinished, booking->index);
    bool numeric = false;
    const int32_t total = list_.Cell(booking->index, CutList::kMeasuredColumn).toInt(&numeric);
    if (numeric)
        finished.value = total;
    RecordEvent(finished);
    emit rowCompleted();
    if (booking->then == CutBooking::Then::EndOfList)
        RecordEvent(RowEvent(RunEvent::Kind::ListFinished, booking->index));
    station_->WritePreselection(0);
    station_->RequestCounterReset();
    const std::optional<int> next = list_.NextRowToStart(*booking);
    GoIdle();
    if (next)
        StartRow(*next, true);
}

void Run::ClearPreselectionByHand()
{
    if (!Connected())
        return;
    RunEvent event = RowEvent(RunEvent::Kind::PreselectionByHand);
    event.value = 0;
    const uint64_t ticket = station_->WritePreselection(0);
    RecordEvent(event);
    // The machine no longer measures to the row's length: nothing is booked until RUN.
    if (state_ != RunState::Idle)
        SetUp({ticket}, false);
}

void Run::ClearCounterByHand()
{
    if (!Connected())
        return;
    RunEvent event = RowEvent(RunEvent::Kind::CounterByHand);
    event.value = 0;
    const uint64_t ticket = station_->RequestCounterReset();
    RecordEvent(event);
    // The counter falls because the console cleared it, not because the machine cut: the
    // measure pending is dropped, and the row books again once the counter is seen below its
    // length.
    if (state_ != RunState::Idle)
        SetUp({ticket}, true);
}

// --- The list ---------------------------------------------------------------------------------

void Run::Load(CutListSheet sheet, const QString& workbook)
{
    // A row that runs with pieces to make is abandoned where it was: in the list being replaced.
    std::optional<RunEvent> abandoned;
    RecordPlace abandonedPlace;
    if (state_ != RunState::Idle && list_.RunWantsPieces()) {
        abandoned = RowEvent(RunEvent::Kind::RunAbandoned);
        abandoned->cause = RunEvent::Cause::Load;
        abandonedPlace = PlaceNow();
    }
    const bool wasRunning = list_.HasRunningRow();
    GoIdle();
    workbook_ = workbook;
    list_.Load(std::move(sheet));
    if (abandoned)
        RecordEvent(*abandoned, abandonedPlace);
    emit listReplaced();
    RunEvent loaded = RowEvent(RunEvent::Kind::ListLoaded);
    loaded.value = list_.RowCount();
    RecordList(loaded);
    // The machine must not go on measuring for a row that is gone.
    if (wasRunning && Connected())
        station_->WritePreselection(0);
}

void Run::Resume(const KeptList& list, const RecordPlace& place)
{
    GoIdle();
    workbook_ = list.workbook;
    list_.Load(list.sheet);
    emit listReplaced();
    if (record_ != nullptr)
        Recorded(record_->ResumeList(place, list));
}

std::vector<int> Run::Sort(CutList::SortOrder order)
{
    std::vector<int> from = list_.Sort(order);
    if (from.empty())
        return from;
    // Later bookings name rows by their new places: the record keeps the list in its new order.
    RecordList(RowEvent(RunEvent::Kind::ListSorted));
    emit listSorted(from);
    return from;
}

// --- The record ---------------------------------------------------------------------------------

RecordPlace Run::PlaceNow() const
{
    RecordPlace place;
    if (station_ != nullptr) {
        place.stationId = station_->Settings().id;
        place.stationName = station_->Settings().name;
    }
    place.workbook = workbook_;
    return place;
}

RunEvent Run::RowEvent(RunEvent::Kind kind, std::optional<int> index) const
{
    RunEvent event;
    event.kind = kind;
    if (!index)
        index = list_.RunningIndex();
    if (index && *index >= 0 && *index < list_.RowCount()) {
        event.index = index;
        event.reference = list_.Cell(*index, CutList::kReferenceColumn);
    }
    return event;
}

void Run::RecordEvent(const RunEvent& event, const RecordPlace& place)
{
    if (record_ != nullptr)
        Recorded(record_->RecordEvent(place, event));
}

void Run::RecordList(const RunEvent& event)
{
    if (record_ != nullptr)
        Recorded(record_->RecordList(PlaceNow(), event, list_.Sheet()));
}

void Run::Recorded(bool taken)
{
    emit recorded(taken);
    if (!taken || closingLapse_ || record_ == nullptr)
        return;
    const std::optional<RecordLapse> lapse = record_->Lapse();
    if (!lapse)
        return;
    // The pieces booked while the record took nothing are on screen, not in the record: it gets
    // the list as the operator sees it, so that a resume gives back what the screen showed, and
    // the gap is an entry of its own for the report.
    RunEvent gap = RowEvent(RunEvent::Kind::RecordGap);
    gap.cause = lapse->fileReplaced ? RunEvent::Cause::FileReplaced : RunEvent::Cause::EntriesRefused;
    gap.value = lapse->piecesLost;
    closingLapse_ = true;
    const bool kept = list_.RowCount() > 0 ? record_->RecordList(PlaceNow(), gap, list_.Sheet())
                                           : record_->RecordEvent(PlaceNow(), gap);
    closingLapse_ = false;
    emit recorded(kept);
    if (kept && !lapse->notice.isEmpty())
        emit recordNotice(lapse->notice);
}

// --- The plant ----------------------------------------------------------------------------------

StationState Run::StateNow() const
{
    StationState state;
    // With none measuring, the state is the home station's (the one the console starts with):
    // its link is none; before the station file is read there is no station at all.
    if (station_ != nullptr) {
        state.stationId = station_->Settings().id;
        state.stationName = station_->Settings().name;
    } else if (home_) {
        state.stationId = home_->id;
        state.stationName = home_->name;
    }
    if (station_ != nullptr) {
        state.simulation = station_->OnSimulatedMachine();
        if (station_->Lost())
            state.link = StationState::Link::Lost;
        else if (station_->Connected())
            state.link = StationState::Link::Connected;
        if (state.link != StationState::Link::None) {
            state.counter = counter_;
            state.preselection = preselection_;
            state.machineRunning = station_->Flags().running;
            state.guardClosed = station_->Flags().guardClosed;
            state.endOfMeasure = EndOfMeasureShown();
        }
    }
    if (const std::optional<int> index = RunningIndex()) {
        state.row = *index;
        state.reference = list_.Cell(*index, CutList::kReferenceColumn);
        state.length = list_.Cell(*index, CutList::kLengthColumn).toInt();
        state.pieces = list_.Cell(*index, CutList::kPiecesColumn).toInt();
        state.piecesDone = list_.Cell(*index, CutList::kDoneColumn).toInt();
        state.workbook = workbook_;
    }
    return state;
}

void Run::SetStateFollower(std::function<void(const StationState&)> follower)
{
    follower_ = std::move(follower);
    told_.reset();
    if (!follower_) {
        followTimer_->Stop();
        return;
    }
    told_ = StateNow();
    follower_(*told_);
    followTimer_->Start(kStateCheckMs);
}

}  // namespace run
