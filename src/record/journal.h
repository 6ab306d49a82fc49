#pragma once
// The production journal: every booked piece and the events of the run, one SQLite file per
// user (Qt SQL's SQLite driver), written in WAL mode with synchronous commits, so that an entry
// the console was told is kept survives a crash or a power cut the moment it is written.
//
// The file holds one table of entries in the order they happened (`journal`; its `id` gives the
// order), a view of the booked pieces (`pieces`), and the schema's version (`schema_version`),
// brought forward by the program that opens an older file. A file that cannot be opened, is
// damaged or was written by a newer program is left as it is: the journal is then not ready,
// says why, and takes nothing.
//
// Entries of the journal table, by `kind`:
//   piece                 a booked piece: row_index (0 = first row), reference, target (the row's
//                         length, cm), measured (cm), piece (its number on the row), pieces
//   list_loaded           value: the list's rows; a new list begins (see below)
//   list_sorted           row_index: the running row's new place
//   list_resumed          the list came back after a restart; row_index: its current row
//   row_started           cause run | automatic; value: the row's length
//   row_finished          value: the row's measured total
//   list_finished
//   run_abandoned         cause load | deselection | pending_measure_dropped (value: its length)
//   link_lost, link_back
//   preselection_by_hand  value: what was written
//   counter_by_hand       value: 0
//   record_gap            the journal takes entries again after a lapse: cause entries_refused
//                         (value: the pieces it could not keep) or file_replaced (the file was
//                         deleted or moved away and this one was made in its place); it begins a
//                         list (as list_loaded) holding the list as the operator saw it then
// Since schema 3 every entry made while a list is loaded carries `list_id`, the id of that list's
// list_loaded entry, and `list_snapshots` keeps the whole list (JSON: captions, widths, rows of
// cells) at its list_loaded and each list_sorted entry: the list as it was at any entry is its
// latest snapshot with the pieces booked after it.
// Since schema 4 `feed_cursor` keeps, for each client of the plant feed, the id of the last entry
// up to which the broker took every entry (see FeedCursor).
// Since schema 5 a piece carries `tolerance`, the one in force when it was booked (cm, either way;
// NULL: none).
// The file carries the journal's own mark in its header (SQLite's application_id, kApplicationId),
// set when the file is made: a file without it is another program's and is never written. A journal
// of an earlier console, made before the mark, is known by its tables and gets the mark when opened.
// The others read the journal through JournalReader (reader.h), never through its tables.
// Each entry has its time in UTC and in local time with the offset (ISO 8601, milliseconds),
// the station's id and name and the workbook's path.

#include "run/production_record.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSqlError;
class QSqlQuery;

namespace record {

class Journal final : public run::ProductionRecord {
public:
    // The schema version this program writes.
    static constexpr int kSchemaVersion = 5;
    // The journal's mark in the file's header ("CorJ").
    static constexpr int32_t kApplicationId = 0x436F724A;

    Journal();
    ~Journal() override;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens the journal at `path`, creating the file (and its folder) when there is none, and
    // brings its schema forward. False when it cannot: Problem() says why, and nothing is taken
    // until an Open succeeds. Closes a journal that was open.
    bool Open(const QString& path);
    void Close();
    const QString& Path() const { return path_; }

    bool RecordPiece(const run::RecordPlace& place, const run::CutBooking& booking) override;
    bool RecordEvent(const run::RecordPlace& place, const run::RunEvent& event) override;
    bool RecordList(const run::RecordPlace& place, const run::RunEvent& event,
                    const run::CutListSheet& sheet) override;
    std::optional<run::KeptList> UnfinishedList(const QString& stationId) override;
    bool ResumeList(const run::RecordPlace& place, const run::KeptList& list) override;
    bool Ready() const override { return insert_ != nullptr; }
    std::optional<run::RecordLapse> Lapse() const override { return lapse_; }
    // Called after each entry is committed (the plant feed sends it at once); empty for none.
    void SetOnWritten(std::function<void()> written) { onWritten_ = std::move(written); }
    QString Problem() const override { return problem_; }

    // The text kept in the `kind` and `cause` columns.
    static QString KindText(run::RunEvent::Kind kind);
    static QString CauseText(run::RunEvent::Cause cause);

private:
    struct Entry;
    bool OpenFile();
    bool Insert(const Entry& entry);
    // Passes `written` on, telling onWritten_ when an entry was committed.
    bool Told(bool written);
    bool InsertSnapshot(const run::CutListSheet& sheet);
    std::optional<run::KeptList> ReadList(int64_t listId);
    static Entry EventEntry(const run::RecordPlace& place, const run::RunEvent& event);
    bool Fail(const QString& what, const QSqlError& error);
    bool MigrateFrom(int version);
    // Whether an unmarked database is a journal of an earlier console (its version in `version`).
    bool IsEarlierJournal(int& version);
    // Before an entry: the file at the path must be the one open. One deleted or moved away is
    // let go, and a new journal is opened at the path (a lapse: the list is to be given again).
    void FollowPath();
    void Lost(const Entry& entry);

    QString connection_;
    QString path_;
    QString problem_;
    std::unique_ptr<QSqlQuery> insert_;     // the prepared insert; null while not ready
    std::optional<int64_t> listId_;         // the list later entries belong to
    int64_t lastId_ = 0;                    // the id of the last entry written
    std::optional<int64_t> continueAfter_;  // a journal taken over: its first id follows this one
    std::function<void()> onWritten_;
    std::optional<run::RecordLapse> lapse_;  // what was lost since the list was last kept whole
    struct FileIdentity {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    std::optional<FileIdentity> opened_;  // the file opened at the path
};

// Where the journal lives: the settings store's [record] database when it names a file, else
// "produccion.sqlite" in the folder of the settings store.
QString JournalPath();

}  // namespace record
