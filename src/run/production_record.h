#pragma once
// What the console tells the production record: every booked piece, before the list shows it,
// and the events of the run around the pieces (a row started or finished, the list finished, a
// run abandoned, the link lost and back, a value written by hand). The main window calls it; the
// record module keeps it (record::Journal) and the program joins the two. Without a record the
// console measures as it always did; a record that cannot write never stops it either.

#include "run/cut_list.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

namespace run {

// Where an entry happened: the measuring station and the list's workbook.
struct RecordPlace {
    QString stationId;
    QString stationName;
    QString workbook;  // the workbook's path as it was loaded; empty before any load
};

// An event of the run, beside the booked pieces.
struct RunEvent {
    enum class Kind {
        ListLoaded,          // a list was loaded (value: its rows); a new list begins
        ListSorted,          // the rows were sorted (index: the running row's new place)
        ListResumed,         // a kept list came back after a restart (index: its current row)
        RowStarted,          // a row went to the machine (cause: RUN or automatic; value: its length)
        RowFinished,         // a row's last piece was booked (value: its measured total)
        ListFinished,        // the last row of the list was finished
        RunAbandoned,        // the running row stopped without finishing (cause says why)
        LinkLost,            // the measuring station's link counts as lost
        LinkBack,            // the same station's link answers again
        PreselectionByHand,  // the operator wrote the preselection (value: what was written)
        CounterByHand,       // the operator cleared the counter (value: 0)
        RecordGap,           // the record takes entries again after a gap (cause says which; value:
                             // the pieces it did not keep) and holds the list as the operator sees it
    };
    enum class Cause {
        None,
        RunButton,              // RowStarted: the operator pressed RUN
        Automatic,              // RowStarted: the list went on by itself after a finished row
        Load,                   // RunAbandoned: another list was loaded
        Deselection,            // RunAbandoned: the measuring station was deselected
        PendingMeasureDropped,  // RunAbandoned: RUN dropped a measure not booked yet (value: its length)
        EntriesRefused,         // RecordGap: entries were refused (a full disk, a file held elsewhere)
        FileReplaced,           // RecordGap: the file was deleted or moved away; a new one goes on
    };

    Kind kind = Kind::ListLoaded;
    Cause cause = Cause::None;
    std::optional<int> index;  // the row's place in the list, for an event about a row
    QString reference;         // that row's reference
    std::optional<int32_t> value;
};

// A list the record can give back as it was: the list as last kept, with every piece booked on
// it since, the row that was current, and when the last entry about it was written.
struct KeptList {
    int64_t id = 0;  // the record's own name for the list
    QString stationId;
    QString workbook;  // the path it was loaded from
    CutListSheet sheet;
    std::optional<int> currentRow;
    QDateTime lastEntry;  // local time
};

// What the record lost since it last held the list as the operator sees it: entries it could not
// keep, or its file deleted or moved away while the console wrote to it (the record goes on in a
// new file at its path, which holds no list yet).
struct RecordLapse {
    bool fileReplaced = false;
    int entriesLost = 0;
    int piecesLost = 0;  // of the entries lost, booked pieces
    QString notice;      // fileReplaced: what the operator is told, once
};

class ProductionRecord {
public:
    virtual ~ProductionRecord() = default;
    // Keeps one booked piece, committed to disk when it returns true. False when it could not
    // be kept: Problem() says why.
    virtual bool RecordPiece(const RecordPlace& place, const CutBooking& booking) = 0;
    // Keeps one event of the run, as RecordPiece.
    virtual bool RecordEvent(const RecordPlace& place, const RunEvent& event) = 0;
    // Keeps an event that comes with the whole list as it stands (done counts and totals
    // included): ListLoaded, after which every entry belongs to the new list, and ListSorted.
    virtual bool RecordList(const RecordPlace& place, const RunEvent& event, const CutListSheet& sheet) = 0;
    // The station's last list when some row of it still has pieces to make; nullopt when there
    // is none, or when the record cannot tell (Problem() then says why).
    virtual std::optional<KeptList> UnfinishedList(const QString& stationId) = 0;
    // Goes on with a kept list: it is the list later entries belong to, and a ListResumed entry
    // (at the list's current row) says when it came back.
    virtual bool ResumeList(const RecordPlace& place, const KeptList& list) = 0;
    // Whether the record can take entries (false after an open that failed).
    virtual bool Ready() const = 0;
    // A lapse since the record last held the list: once it takes entries again, the run gives it a
    // RecordGap entry with the whole list (RecordList, or RecordEvent with no list), which ends it.
    virtual std::optional<RecordLapse> Lapse() const { return std::nullopt; }
    // Why the last entry or the opening failed, in the operator's words; empty when nothing did.
    virtual QString Problem() const = 0;
};

}  // namespace run
