#pragma once
// The run: the cut list the operator works through on the measuring station, the end of each
// measure, the booking of each finished piece and the set-up of the next one, the record of all
// of it, and the state the plant follows. No widgets: the main window shows what the run says
// and hands it the operator's actions.
//
// The run moves only on fresh values: those of a poll that began after its last transition
// (the station numbers its polls). Per running row:
//
//   Idle        no row runs                                  RUN, or the list's next row -> SettingUp
//   SettingUp   preselection and counter reset written       every write answered and a poll shows
//                                                            the row's length as preselection: the
//                                                            counter below it -> Measuring; at or
//                                                            past it, every write taken (a fast
//                                                            machine) -> EndSeen
//   Measuring   the machine measures the piece               counter at or past the length -> EndSeen
//   EndSeen     FIN MEDICION; the counter is latched         counter below the length: the piece is
//                                                            booked -> SettingUp (next piece or row)
//                                                            or Idle (end of the list)
//
// A fall of the counter while setting up is the console's own reset, never a cut: a piece is
// booked only for a measure the counter was seen below the row's length for after its set-up,
// or, on a fast machine, one that began after the PLC took the set-up and the counter reset with
// it (clearing its counter). The link
// lost drops an end seen (never booked) and the run waits for a poll after the link is back. RUN,
// a load, a deselection and the operator's reset buttons drop whatever measure is pending.
//
// A machine waiting for a reset. A machine that cut a piece while the console could not see it
// waits for a counter reset the console never sends (it never saw that cut). The run says so
// (MachineNotice) when the link comes back with the counter at 0 after the end of a measure was
// on the display as it went, or when the counter has not moved for the waiting time while a
// running machine measures a row; until the counter moves.

#include "common/clock.h"
#include "link/station.h"
#include "run/cut_list.h"
#include "run/production_record.h"
#include "run/station_state.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace run {

enum class RunState { Idle, SettingUp, Measuring, EndSeen };

// What a RUN on a row did.
struct RunStart {
    enum class Outcome {
        Started,
        NoStation,      // no measuring station, it is not connected, or its PLC holds no
                        // preselection (FINS): nothing happens
        Refused,        // the row cannot go to the machine: a beep, and `message` says why
        AllPiecesDone,  // the row is complete already: a beep only
    };
    Outcome outcome = Outcome::NoStation;
    QString message;
};

// [machine] max_length in the settings store: the longest length (whole centimetres above 0)
// the machine takes; nullopt when it is not set. A value that is no such number is not used,
// with a warning in the log.
std::optional<int32_t> MaxLengthSetting();
// [report] tolerance: the tolerance (cm, either way) of a piece whose row gives none; nullopt
// (none) unless it is a whole number of centimetres from 0.
std::optional<int32_t> ToleranceSetting();

class Run : public QObject {
    Q_OBJECT
public:
    // How often the plant's follower is checked for a changed state.
    static constexpr int kStateCheckMs = 200;
    // How long a counter that does not move while a running machine measures means that it waits.
    static constexpr qint64 kDefaultMachineWaitingMs = 30000;

    explicit Run(Clock& clock, QObject* parent = nullptr);
    ~Run() override;

    // --- What the run works with ----------------------------------------------------------------
    // The record told of every booked piece (before the list shows it) and of the run's events;
    // not owned, nullptr for none.
    void SetRecord(ProductionRecord* record);
    ProductionRecord* Record() const { return record_; }
    // The measuring station (not owned), or none. Another station, or none, ends the run: a row
    // that still wanted pieces is abandoned, and what the machine did before is never booked.
    void SetStation(plc::Station* station);
    plc::Station* Station() const { return station_; }
    // The station the plant hears of while none measures (the first of the station file).
    void SetHomeStation(const plc::StationSettings& station) { home_ = station; }
    void ClearHomeStation() { home_.reset(); }

    // The longest length the machine takes (cm), as the integrator set it: longer rows are
    // refused by name. nullopt: no limit beyond a 32-bit preselection.
    void SetMaxLength(std::optional<int32_t> length) { list_.SetMaxLength(length); }
    void SetDefaultTolerance(std::optional<int32_t> tolerance) { list_.SetDefaultTolerance(tolerance); }

    // --- The list -----------------------------------------------------------------------------
    const CutList& List() const { return list_; }
    const QString& Workbook() const { return workbook_; }
    // Replaces the list with one read from `workbook`. A row that ran ends there (abandoned when
    // it still wanted pieces) and the machine's preselection is set to 0.
    void Load(CutListSheet sheet, const QString& workbook);
    // Brings back a list kept by the record: its rows with their progress; no row runs, nothing
    // goes to the PLC. `place` is where it came back (the station it belongs to).
    void Resume(const KeptList& list, const RecordPlace& place);
    // Sorts the list; the running row runs on wherever it goes. Returns each row's former place
    // in the new order (empty: nothing moved).
    std::vector<int> Sort(CutList::SortOrder order);

    // --- The operator's actions ---------------------------------------------------------------
    // RUN on the row at `index`.
    RunStart Start(int index);
    // The reset buttons beside the counter: preselection 0, counter cleared. Whatever measure
    // was pending is dropped; a running row waits for RUN (preselection) or for the counter to
    // be seen below its length again (counter) before it books anything.
    void ClearPreselectionByHand();
    void ClearCounterByHand();

    // --- What the window shows ----------------------------------------------------------------
    RunState State() const { return state_; }
    // The row the machine is measuring for; none while idle.
    std::optional<int> RunningIndex() const;
    // The progress label: "done / pieces" of the running row ("-" for none done); empty while idle.
    QString ProgressText() const;
    // The last counter and preselection the station read (the displays show them).
    int32_t Counter() const { return counter_; }
    int32_t Preselection() const { return preselection_; }
    // FIN MEDICION: the counter at or past a preselection other than 0, with the link alive. The
    // displays and the signal keep the last values when the station is deselected.
    bool EndOfMeasureShown() const;
    // The measuring station's link is lost: the displays show old values.
    bool LinkLost() const { return linkLost_; }
    // What the operator must know about the machine besides its values (empty: nothing): the
    // PLC that does not take the preselection, or a machine waiting for a counter reset.
    QString MachineNotice() const;
    // The machine waits for the operator's counter reset (see above).
    bool MachineWaiting() const { return waitingAt_.has_value(); }
    // The waiting time of a counter that does not move; 0 turns that sign off.
    void SetMachineWaitingAfter(qint64 ms) { waitingAfterMs_ = ms; }
    // The length latched at the end seen (0 when none is pending).
    int32_t MeasuredLength() const { return measured_; }

    // --- The plant -----------------------------------------------------------------------------
    StationState StateNow() const;
    // Told the state at once and then each time it changes (checked every kStateCheckMs);
    // an empty function stops it.
    void SetStateFollower(std::function<void(const StationState&)> follower);

signals:
    void listReplaced();  // Load, Resume
    void listSorted(const std::vector<int>& from);
    void rowChanged(int index);  // a booking changed the row's cells
    // The running row changed: started (by RUN or by the list), finished, stopped, abandoned.
    // `automatic`: the list went on by itself (the window selects the row).
    void runningRowChanged(bool automatic);
    // The running row got its last piece (the list clears its selection; the next row, if any,
    // starts right after).
    void rowCompleted();
    void valuesChanged();        // Counter, Preselection
    void endOfMeasureChanged();  // EndOfMeasureShown
    void linkLostChanged();
    void machineNoticeChanged();
    // The list stopped by itself on a row it cannot start: the operator hears a beep and reads why.
    void stopped(const QString& message);
    // After each entry: whether the record took it (Problem() of the record says why not).
    void recorded(bool taken);
    // Something the record has to tell the operator once (its file was replaced under it).
    void recordNotice(const QString& text);

private:
    void OnPolled(const plc::Poll& poll);
    void OnWriteDone(const plc::WriteDone& write);
    void OnLinkChanged();
    RunStart StartRow(int index, bool automatic);
    void Book();
    // The run waits for these writes and a fresh poll; `withReset`: they clear the counter.
    void SetUp(std::vector<uint64_t> tickets, bool withReset);
    void GoIdle();
    void SetState(RunState state);
    void ShowEndOfMeasure();
    bool Connected() const;
    void WatchForWaiting(int32_t counter);
    void SetWaiting(std::optional<int32_t> counter);

    RecordPlace PlaceNow() const;
    RunEvent RowEvent(RunEvent::Kind kind, std::optional<int> index = std::nullopt) const;
    void RecordEvent(const RunEvent& event, const RecordPlace& place);
    void RecordEvent(const RunEvent& event) { RecordEvent(event, PlaceNow()); }
    void RecordList(const RunEvent& event);
    // Passes on whether the record took an entry; once it takes entries again after a lapse, it
    // is given the list as the operator sees it and the gap as an entry of its own.
    void Recorded(bool taken);

    Clock& clock_;
    ProductionRecord* record_ = nullptr;
    plc::Station* station_ = nullptr;
    std::optional<plc::StationSettings> home_;
    std::vector<QMetaObject::Connection> connections_;

    CutList list_;
    QString workbook_;

    RunState state_ = RunState::Idle;
    int32_t length_ = 0;                      // the running row's length: the preselection it set up
    uint64_t freshFrom_ = 0;                  // polls numbered below began before the last transition
    std::vector<uint64_t> setUp_;             // the set-up's writes not answered yet
    bool resetInSetUp_ = false;               // the set-up clears the counter
    std::map<plc::WriteKind, bool> refused_;  // the set-up's last write of each kind was not taken
    int32_t measured_ = 0;

    int32_t counter_ = 0;
    int32_t preselection_ = 0;
    bool endShown_ = false;
    bool linkLost_ = false;

    qint64 waitingAfterMs_ = kDefaultMachineWaitingMs;
    bool endSeenWhenLost_ = false;       // the end of a measure was on the display as the link went
    bool checkWaitingOnReturn_ = false;  // the first poll after the return looks for a waiting machine
    int32_t steadyCounter_ = 0;          // the counter, unchanged since steadySinceMs_
    qint64 steadySinceMs_ = 0;
    std::optional<int32_t> waitingAt_;  // the machine waits with its counter there

    bool closingLapse_ = false;  // the lapse's own entry is being written

    std::function<void(const StationState&)> follower_;
    std::optional<StationState> told_;
    std::unique_ptr<Timer> followTimer_;
};

}  // namespace run
