#include "link/station.h"

#include "link/plc_protocol_factory.h"

#include <limits>
#include <stdexcept>

namespace plc {

void StationSettings::SetSerial(int32_t portIndex, int32_t speedCode)
{
    // Port numbers count from 1 (COM1 is index 0): a negative index has no port, nor has the last
    // one a port number to go to.
    if (portIndex < 0 || portIndex == std::numeric_limits<int32_t>::max())
        throw std::runtime_error(QStringLiteral("'%1' no es un índice de puerto serie válido (de 0 a %2)")
                                     .arg(portIndex)
                                     .arg(std::numeric_limits<int32_t>::max() - 1)
                                     .toStdString());
    portNumber = portIndex + 1;
    static constexpr int32_t kSpeeds[] = {4800, 9600, 19200, 38400, 57600};
    if (speedCode >= 0 && speedCode < int32_t(std::size(kSpeeds)))
        baudRate = kSpeeds[speedCode];
}

Station::Station(StationSettings settings, const LinkEnvironment& environment, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), environment_(environment),
      link_{settings_, environment_, [this](bool reading, bool writing) { ShowActivity(reading, writing); },
            [this](bool answered) { NoteExchange(answered); }, [this] { ++failCount_; }}
{
    protocol_ = MakePlcProtocol(settings_.plcKind, link_);
    Clock& clock = *environment_.clock;
    pollTimer_ = clock.MakeTimer([this] {
        pollWanted_ = true;
        RunNext();
    });
    retryTimer_ = clock.MakeTimer([this] { Retry(); });
    notMadeTimer_ = clock.MakeTimer([this] {
        const std::vector<WriteDone> told = std::move(notMade_);
        notMade_.clear();
        for (const WriteDone& write : told)
            emit writeDone(write);
    });
}

Station::~Station()
{
    ++generation_;
    // Destroying the protocol closes its port or socket; it makes no call to the vendor library.
    protocol_.reset();
}

template <class... Args>
std::function<void(Args...)> Station::Guarded(std::type_identity_t<std::function<void(Args...)>> then)
{
    return [this, generation = generation_, then = std::move(then)](Args... args) {
        if (generation == generation_)
            then(args...);
    };
}

// --- The link ---------------------------------------------------------------------------------

void Station::Connect()
{
    retryTimer_->Stop();
    Open(true);
}

void Station::Open(bool byOperator)
{
    ++generation_;
    // A reopen after an outage keeps a counter reset that never reached the PLC for its return.
    DropWrites(!byOperator);
    pollWanted_ = false;
    pollTimer_->Stop();
    repeatAfterState_ = false;
    current_ = Operation{Step::Open, 0, 0, byOperator};
    connectCode_ = -1;
    connected_ = false;
    attempt_ = Attempt::Connecting;
    hint_ = QStringLiteral("Conectando....");
    emit linkChanged();
    protocol_->Open(Guarded<const PlcOpened&>([this](const PlcOpened& opened) { OnOpened(opened); }));
}

void Station::OnOpened(const PlcOpened& opened)
{
    if (!opened.portError)
        failCount_ = 0;
    connectCode_ = opened.code;
    if (connectCode_ != 0) {
        attempt_ = Attempt::Failed;
        hint_ = QStringLiteral("Fallo conexión; código de error = ") + QString::number(connectCode_) +
                QStringLiteral(" para PLC:") + QString::number(settings_.plcKind) + QLatin1Char(' ') +
                opened.whyNot;
        simulated_ = false;
        current_.reset();
        emit linkChanged();
        return;
    }

    const bool back = Outage();
    connected_ = true;
    missed_ = 0;
    retryTimer_->Stop();
    if (back)
        Returned();
    attempt_ = Attempt::Connected;
    hint_ = protocol_->ConnectedHint();
    simulated_ = opened.simulated;
    emit linkChanged();

    // The machine state once, so that the panel shows it at once; then the polls, the first one
    // at once when the link came back after an outage.
    auto stateRead = [this, back] {
        current_.reset();
        if (polling_ && !Outage()) {
            if (back)
                pollWanted_ = true;
            else
                SchedulePoll(environment_.options.pollIntervalMs);
        }
        RunNext();
    };
    if (!protocol_->HasState()) {
        stateRead();
        return;
    }
    protocol_->ReadState(Guarded<const PlcStateRead&>([this, stateRead](const PlcStateRead& read) {
        ApplyState(read);
        ShowActivity(false, false);
        emit flagsChanged();
        stateRead();
    }));
}

void Station::Disconnect()
{
    ++generation_;
    protocol_->Close();
    DropWrites(false);
    current_.reset();
    pollWanted_ = false;
    repeatAfterState_ = false;
    pollTimer_->Stop();
    retryTimer_->Stop();
    connected_ = false;
    missed_ = 0;  // the operator's own disconnect: nothing is lost, nothing is retried
    recovering_ = false;
    failedReset_ = false;
    wantedPreselection_.reset();
    checkPreselection_ = false;
    disagreements_ = 0;
    SetMismatch(std::nullopt);
    simulated_ = false;
    attempt_ = Attempt::None;
    reading_ = false;
    writing_ = false;
    emit activityChanged();
    emit linkChanged();
}

void Station::Retry()
{
    if (!polling_ || !Outage())
        return;
    if (current_) {  // a write still goes out (or fails): reopen right after it
        retryTimer_->Start(50);
        return;
    }
    retryTimer_->Start(kRetryIntervalMs);
    Open(false);
}

void Station::NoteExchange(bool answered)
{
    if (!connected_)
        return;  // no link to lose: the exchange was made on a link that is not open
    const bool wasOutage = Outage();
    if (answered) {
        if (missed_ > 0)
            checkPreselection_ = wantedPreselection_.has_value();
        missed_ = 0;
    } else if (missed_ < kLostAfterMissed) {
        ++missed_;
    }
    if (wasOutage == Outage())
        return;
    if (Outage()) {
        pollTimer_->Stop();
        pollWanted_ = false;
        recovering_ = true;
        if (polling_)
            retryTimer_->Start(kRetryIntervalMs);  // the first reopen comes one retry interval later
    } else {
        // A write answered in the outage: the PLC is back without a reopen.
        retryTimer_->Stop();
        Returned();
        pollWanted_ = polling_;
    }
    emit linkChanged();
}

// The PLC answers again after an outage: a reset it did not take goes again before the next
// counter read, and the next complete poll checks the preselection.
void Station::Returned()
{
    repeatAfterState_ = failedReset_;
    checkPreselection_ = wantedPreselection_.has_value();
}

void Station::ShowActivity(bool reading, bool writing)
{
    reading_ = reading;
    writing_ = writing;
    emit activityChanged();
}

void Station::ApplyState(const PlcStateRead& read)
{
    if (read.guardClosed)
        flags_.guardClosed = *read.guardClosed;
    if (read.running)
        flags_.running = *read.running;
    if (read.cio0Bits)
        flags_.cio0Bits = *read.cio0Bits;
    if (read.cio1Bits)
        flags_.cio1Bits = *read.cio1Bits;
}

// --- Polling ----------------------------------------------------------------------------------

void Station::SetPolling(bool on)
{
    polling_ = on;
    if (!on) {
        pollTimer_->Stop();
        retryTimer_->Stop();
        pollWanted_ = false;
        return;
    }
    if (Outage())
        retryTimer_->Start(kRetryIntervalMs);
    else if (connected_ && !current_)
        SchedulePoll(environment_.options.pollIntervalMs);
}

void Station::SchedulePoll(qint64 ms)
{
    if (polling_ && connected_ && !Outage())
        pollTimer_->Start(ms);
}

bool Station::HoldsLengths() const { return protocol_ != nullptr && protocol_->HoldsLengths(); }

bool Station::Busy() const { return current_.has_value() || !writes_.empty() || pollWanted_; }

void Station::RunNext()
{
    if (current_ || !connected_)
        return;
    if (!writes_.empty()) {
        current_ = writes_.front();
        writes_.pop_front();
        StartWrite();
        return;
    }
    if (pollWanted_) {
        pollWanted_ = false;
        if (!polling_ || Outage())
            return;
        pollTimer_->Stop();
        StartPoll();
    }
}

void Station::Finished()
{
    const bool wrote = current_ && (current_->step == Step::Preselection || current_->step == Step::Reset);
    current_.reset();
    // A piece just set up is seen measuring without waiting out the interval.
    if (wrote && writes_.empty() && polling_ && connected_ && !Outage()) {
        pollTimer_->Stop();
        pollWanted_ = true;
    }
    RunNext();
}

void Station::StartPoll()
{
    current_ = Operation{Step::Poll};
    poll_ = Poll{nextPoll_++, std::nullopt, std::nullopt};
    PollState();
}

void Station::PollState()
{
    if (!protocol_->HasState()) {
        PollRepeats();
        return;
    }
    protocol_->ReadState(Guarded<const PlcStateRead&>([this](const PlcStateRead& read) {
        ApplyState(read);
        ShowActivity(false, false);
        emit flagsChanged();
        PollRepeats();
    }));
}

// A counter reset the PLC did not take while the link went is made again once it answers,
// before the counter is read. The reset releases a machine that waits for it, so the console's
// preselection goes first: the machine then measures against it, not against one the PLC kept
// from before the outage (otherwise it is compared at the end of the poll).
void Station::PollRepeats()
{
    const bool repeat = repeatAfterState_ && failedReset_ && connected_;
    repeatAfterState_ = false;
    if (!repeat) {
        PollLength(PlcLength::Counter);
        return;
    }
    failedReset_ = false;  // NoteWrite keeps it again if the PLC refuses once more
    auto reset = [this] {
        const Operation reset{Step::Reset};
        protocol_->RequestCounterReset(Guarded<const PlcWrite&>([this, reset](const PlcWrite& write) {
            NoteWrite(reset, write, true);
            PollLength(PlcLength::Counter);
        }));
    };
    if (!wantedPreselection_) {
        reset();
        return;
    }
    const Operation preselection{Step::Preselection, 0, *wantedPreselection_};
    ShowActivity(false, true);
    protocol_->WritePreselection(*wantedPreselection_,
                                 Guarded<const PlcWrite&>([this, preselection, reset](const PlcWrite& write) {
                                     NoteWrite(preselection, write, true);
                                     ShowActivity(false, false);
                                     reset();
                                 }));
}

void Station::PollLength(PlcLength which)
{
    ShowActivity(true, false);
    protocol_->ReadLength(which, Guarded<std::optional<int32_t>>([this, which](std::optional<int32_t> length) {
        ShowActivity(false, false);
        if (which == PlcLength::Counter) {
            poll_.counter = length;
            if (length) {
                PollLength(PlcLength::Preselection);
                return;
            }
        } else {
            poll_.preselection = length;
        }
        EndPoll();
    }));
}

// After a return, a complete poll compares the PLC's preselection with the console's and writes
// it again while they differ. A write queued meanwhile goes next and is compared at a later poll.
void Station::EndPoll()
{
    if (!poll_.Complete() || !checkPreselection_ || !wantedPreselection_ || !writes_.empty() ||
        !protocol_->HoldsLengths() || !connected_) {
        FinishPoll();
        return;
    }
    const int32_t wanted = *wantedPreselection_;
    if (*poll_.preselection == wanted) {
        checkPreselection_ = false;
        disagreements_ = 0;
        SetMismatch(std::nullopt);
        FinishPoll();
        return;
    }
    if (++disagreements_ >= kMismatchShownAfter)
        SetMismatch(PreselectionMismatch{*poll_.preselection, wanted});
    const Operation rewrite{Step::Preselection, 0, wanted};
    ShowActivity(false, true);
    protocol_->WritePreselection(wanted, Guarded<const PlcWrite&>([this, rewrite](const PlcWrite& write) {
                                     NoteWrite(rewrite, write, true);
                                     ShowActivity(false, false);
                                     FinishPoll();
                                 }));
}

void Station::FinishPoll()
{
    lastPoll_ = poll_;
    current_.reset();
    SchedulePoll(environment_.options.pollIntervalMs);
    // The first complete poll after an outage ends the lost link; the run takes the polls after it.
    const bool recovered = recovering_ && lastPoll_.Complete() && !Outage();
    if (recovered) {
        recovering_ = false;
        emit linkChanged();
    }
    emit polled(lastPoll_);
    RunNext();
}

void Station::SetMismatch(std::optional<PreselectionMismatch> mismatch)
{
    if (mismatch == mismatch_)
        return;
    mismatch_ = mismatch;
    emit mismatchChanged();
}


// --- Writes -----------------------------------------------------------------------------------

uint64_t Station::WritePreselection(int32_t value)
{
    if (connected_)
        wantedPreselection_ = value;
    return Ask(Operation{Step::Preselection, nextTicket_++, value});
}

uint64_t Station::RequestCounterReset() { return Ask(Operation{Step::Reset, nextTicket_++}); }

// Queues a write, or tells a moment later that it was not made when no link is open.
uint64_t Station::Ask(const Operation& write)
{
    if (!connected_) {
        notMade_.push_back(WriteDone::NotMade(write.ticket, KindOf(write), write.value));
        notMadeTimer_->Start(0);
        return write.ticket;
    }
    writes_.push_back(write);
    RunNext();
    return write.ticket;
}

void Station::StartWrite()
{
    const Operation write = *current_;
    if (write.step == Step::Preselection) {
        ShowActivity(false, true);
        protocol_->WritePreselection(write.value, Guarded<const PlcWrite&>([this, write](const PlcWrite& done) {
                                         NoteWrite(write, done, false);
                                         ShowActivity(false, false);
                                         Finished();
                                     }));
    } else {
        protocol_->RequestCounterReset(Guarded<const PlcWrite&>([this, write](const PlcWrite& done) {
            NoteWrite(write, done, false);
            Finished();
        }));
    }
}

// Keeps a write the PLC did not take for the link's return, forgets one it took, and tells.
void Station::NoteWrite(const Operation& operation, const PlcWrite& write, bool repeated)
{
    const WriteKind kind = KindOf(operation);
    if (write.made && connected_ && kind == WriteKind::CounterReset)
        failedReset_ = !write.taken;
    emit writeDone(WriteDone{operation.ticket, kind, operation.value, write.made, write.taken, write.notice,
                             repeated});
}

void Station::DropWrites(bool keepReset)
{
    // A write in flight is dropped with the queue: its answer, if any comes, is not waited for.
    if (current_ && (current_->step == Step::Preselection || current_->step == Step::Reset))
        writes_.push_front(*current_);
    for (const Operation& write : writes_) {
        if (keepReset && write.step == Step::Reset)
            failedReset_ = true;
        notMade_.push_back(WriteDone::NotMade(write.ticket, KindOf(write), write.value));
    }
    writes_.clear();
    if (!notMade_.empty())
        notMadeTimer_->Start(0);
}

}  // namespace plc
