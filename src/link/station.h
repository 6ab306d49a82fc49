#pragma once
// A machine station: the link to its PLC, the poll of its counter, preselection and machine
// state, the writes that set a piece up, and the health of the link. No widgets and no waiting:
// exchanges are queued and run one at a time through the protocol of the station's PLC kind,
// replies come from the port's and socket's signals, time-outs from the clock's timers. The
// station tells what it learned through its signals; the station panel draws it and the run
// acts on it.
//
// Order on the wire. Writes go before the next poll: a poll in flight is never interrupted,
// and a write asked for meanwhile goes out as soon as it ends. A poll is the state read, then
// the counter, then the preselection; a read without a good answer ends the poll. Polls follow
// each other the poll interval (1 s) after the last one ended, and one begins at once after writes
// (so that a piece just set up is seen measuring without waiting out the interval).
//
// The lost link. kLostAfterMissed exchanges in a row without a good answer lose the link: the
// polls stop and the station opens the link again every kRetryIntervalMs, until it answers. It
// stays lost until a complete good poll (state, counter and preselection) after that: a value
// read before it may be one the PLC held before the outage, or half of a poll. A counter reset
// the PLC did not take while the link went is made again when it answers, before the first
// poll's counter read.
//
// The set-up after a return. After any exchange without a good answer, the next complete poll
// compares the PLC's preselection with the last one the console asked for; while they differ
// the station writes it again at the end of each poll, and a difference that lasts
// kMismatchShownAfter polls is told (PreselectionMismatch).

#include "common/clock.h"
#include "link/plc_protocol.h"
#include "link/station_settings.h"

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace plc {

// The machine's flags as the last good state read left them (a word not read keeps its value).
struct MachineFlags {
    bool guardClosed = false;
    bool running = false;
    std::array<bool, 12> cio0Bits{};
    std::array<bool, 6> cio1Bits{};
    bool operator==(const MachineFlags&) const = default;
};

// One poll's values. Polls are numbered from 1 in the order they begin, so that whoever acts on
// them can tell a poll that began after some moment from one that was already under way.
struct Poll {
    uint64_t number = 0;
    std::optional<int32_t> counter;       // cm; nullopt: no good answer (the poll ended there)
    std::optional<int32_t> preselection;  // cm; nullopt: not answered, or not read
    bool Complete() const { return counter.has_value() && preselection.has_value(); }
};

enum class WriteKind { Preselection, CounterReset };

// A write asked of the station has been done, or could not be made.
struct WriteDone {
    uint64_t ticket = 0;  // as WritePreselection / RequestCounterReset gave it
    WriteKind kind = WriteKind::Preselection;
    int32_t value = 0;    // the preselection written; 0 for a reset
    bool made = false;    // false: nothing was sent (not connected, or the kind has no such write)
    bool taken = false;   // the PLC took it
    QString notice;       // made and not taken: what the operator is told
    bool repeated = false;  // made again by the station after a return (a ticket of 0)

    // A write that was not made.
    static WriteDone NotMade(uint64_t ticket, WriteKind kind, int32_t value)
    {
        WriteDone write;
        write.ticket = ticket;
        write.kind = kind;
        write.value = value;
        return write;
    }
};

class Station : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 1000;  // the console's poll interval (LinkOptions)
    // A poll of a silent PLC makes two exchanges on every link kind (the state read, then the
    // counter read, which ends the poll; FINS reads its two CIO words), so four is two polls in
    // a row without a single good answer: a real outage. A glitch of up to three spoiled or late
    // replies in a row never reaches it.
    static constexpr int kLostAfterMissed = 4;
    static constexpr int kRetryIntervalMs = 3000;
    // Complete polls in a row that find the PLC's preselection other than the console's before
    // the difference is told.
    static constexpr int kMismatchShownAfter = 3;

    // The PLC holds another preselection than the console asked for.
    struct PreselectionMismatch {
        int32_t plc = 0;
        int32_t wanted = 0;
        bool operator==(const PreselectionMismatch&) const = default;
    };

    Station(StationSettings settings, const LinkEnvironment& environment, QObject* parent = nullptr);
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    const StationSettings& Settings() const { return settings_; }

    // --- The link -------------------------------------------------------------------------------
    // What the link icon shows: nothing, the attempt, connected, or the failed attempt.
    enum class Attempt { None, Connecting, Connected, Failed };

    // Opens the link of the station's kind and tests the PLC (a connected station is opened
    // afresh); on success the machine state is read once. linkChanged tells each step.
    void Connect();
    // Closes the link at once; what was queued or in flight is dropped (a queued write is
    // reported as not made). Forgets the writes the PLC did not take.
    void Disconnect();

    Attempt LinkAttempt() const { return attempt_; }
    // An attempt the operator asked for is under way (a reopen after an outage is not one).
    bool OperatorConnecting() const
    {
        return attempt_ == Attempt::Connecting && current_ && current_->byOperator;
    }
    QString LinkHint() const { return hint_; }  // the link icon's hint
    int32_t ConnectCode() const { return connectCode_; }
    // The link is open and the PLC answered its test (also while lost, until a reopen fails).
    bool Connected() const { return connected_; }
    // The PLC has not answered kLostAfterMissed exchanges in a row; it stays lost until a
    // complete good poll after it answers again, or until the operator disconnects.
    bool Lost() const { return Outage() || recovering_; }
    // Whether its PLC holds the counter and the preselection: a cut list runs on it.
    bool HoldsLengths() const;
    // The built-in simulated machine answers (kind 1, chosen in the settings store).
    bool OnSimulatedMachine() const { return simulated_; }
    // Reads of the PLC's own protocol without a good answer since the last successful connect.
    int32_t FailCount() const { return failCount_; }
    const MachineFlags& Flags() const { return flags_; }
    bool Reading() const { return reading_; }
    bool Writing() const { return writing_; }

    // --- Polling --------------------------------------------------------------------------------
    // While on, a connected station is polled and a lost one reopened. Off: no poll starts (one
    // in flight ends).
    void SetPolling(bool on);
    bool Polling() const { return polling_; }
    // The number the next poll to begin will have.
    uint64_t NextPollNumber() const { return nextPoll_; }
    // The last poll's values (number 0 before the first).
    const Poll& LastPoll() const { return lastPoll_; }

    // --- Writes ---------------------------------------------------------------------------------
    // Queued in order, before the next poll. Each returns its ticket; writeDone tells the outcome.
    uint64_t WritePreselection(int32_t value);
    uint64_t RequestCounterReset();
    // The PLC's preselection has differed from the console's for kMismatchShownAfter complete
    // polls in a row after a return (written again at each); nullopt once they agree.
    const std::optional<PreselectionMismatch>& Mismatch() const { return mismatch_; }
    // Whether anything is queued or in flight.
    bool Busy() const;

signals:
    // The link icon, the connection, the lost link or the simulation changed.
    void linkChanged();
    // A state read changed or confirmed the flags.
    void flagsChanged();
    // The read and write icons (and the failure count shown with them).
    void activityChanged();
    void polled(const plc::Poll& poll);
    void writeDone(const plc::WriteDone& write);
    void mismatchChanged();

private:
    enum class Step { Open, Poll, Preselection, Reset };
    struct Operation {
        Step step = Step::Poll;
        uint64_t ticket = 0;
        int32_t value = 0;
        bool byOperator = false;
    };
    // Calls `then` with the protocol's answer unless the station was connected or disconnected
    // since the exchange began.
    template <class... Args>
    std::function<void(Args...)> Guarded(std::type_identity_t<std::function<void(Args...)>> then);

    static WriteKind KindOf(const Operation& write)
    {
        return write.step == Step::Reset ? WriteKind::CounterReset : WriteKind::Preselection;
    }
    uint64_t Ask(const Operation& write);
    void Open(bool byOperator);
    void OnOpened(const PlcOpened& opened);
    void RunNext();
    void StartWrite();
    void Finished();
    void StartPoll();
    void PollState();
    void PollRepeats();
    void PollLength(PlcLength which);
    void EndPoll();
    void FinishPoll();
    void Returned();
    void SetMismatch(std::optional<PreselectionMismatch> mismatch);
    // kLostAfterMissed exchanges in a row without a good answer: polls stop, reopens go on.
    bool Outage() const { return missed_ >= kLostAfterMissed; }
    void SchedulePoll(qint64 ms);
    void Retry();
    void NoteExchange(bool answered);
    void NoteWrite(const Operation& operation, const PlcWrite& write, bool repeated);
    void ShowActivity(bool reading, bool writing);
    void DropWrites(bool keepReset);
    void ApplyState(const PlcStateRead& read);

    StationSettings settings_;
    const LinkEnvironment& environment_;
    PlcStationLink link_;
    std::unique_ptr<PlcProtocol> protocol_;

    Attempt attempt_ = Attempt::None;
    QString hint_ = QStringLiteral("Loading...");
    int32_t connectCode_ = 0;
    bool connected_ = false;
    bool simulated_ = false;
    int missed_ = 0;
    int32_t failCount_ = 0;
    MachineFlags flags_;
    bool reading_ = false;
    bool writing_ = false;

    bool polling_ = false;
    bool pollWanted_ = false;        // a poll goes next, once the writes queued are out
    bool repeatAfterState_ = false;  // the link just came back: a failed reset goes before the counter read
    bool recovering_ = false;        // answering again after an outage: lost until a complete poll
    uint64_t nextPoll_ = 1;
    Poll lastPoll_;
    Poll poll_;  // the poll in flight

    std::optional<Operation> current_;
    std::deque<Operation> writes_;
    std::vector<WriteDone> notMade_;  // writes asked for while not connected, told a moment later
    uint64_t nextTicket_ = 1;
    uint64_t generation_ = 0;  // moved on by Connect and Disconnect: older answers are dropped
    bool failedReset_ = false;
    std::optional<int32_t> wantedPreselection_;  // the last one the console asked for
    bool checkPreselection_ = false;             // after a return: compared at the next complete poll
    int disagreements_ = 0;
    std::optional<PreselectionMismatch> mismatch_;

    std::unique_ptr<Timer> pollTimer_;
    std::unique_ptr<Timer> retryTimer_;
    std::unique_ptr<Timer> notMadeTimer_;
};

}  // namespace plc
