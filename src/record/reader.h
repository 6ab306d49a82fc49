#pragma once
// The production journal read by the rest of the program: the report (the stations, a station's
// pieces in a stretch of time) and the plant feed (the entries after one, in order). Only the
// record knows the journal's tables; the others read through a JournalReader.
//
// A reader has a read-only connection of its own to the file, so the console goes on booking
// while it reads, and it never changes the file. Qt SQL's connections belong to the thread that
// opened them: a reader is opened, used and destroyed on one thread. A read in the background
// makes its reader there (one reader per thread).

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace record {

class JournalConnection;

// A station the journal holds: its id and the name of its latest entry.
struct JournalStation {
    QString id;
    QString name;
    bool operator==(const JournalStation&) const = default;
};

// A booked piece as the journal keeps it.
struct BookedPiece {
    int64_t id = 0;     // its entry in the journal
    QString timeUtc;    // ISO 8601 with milliseconds, ending in Z
    QString timeLocal;  // the same moment in the station's local time, with its offset
    QString workbook;
    QString reference;
    int rowIndex = 0;              // the row's place in its list (0 = first row)
    int target = 0;                // the row's length, cm
    int measured = 0;              // cm
    int piece = 0;                 // its number on the row
    int pieces = 0;                // the row's count
    std::optional<int> tolerance;  // cm, either way, as it was when the piece was booked; nullopt: none
};

// A gap in what the journal kept: the entry it wrote when it took entries again.
struct JournalGap {
    QString timeLocal;          // when it took entries again, in the station's local time with its offset
    bool fileReplaced = false;  // its file had been deleted or moved away (else entries were refused)
    int piecesLost = 0;         // booked pieces it did not keep
};

// An event of a station's run, as the report reads its stoppages: its time (ISO 8601 in UTC), its
// kind and cause (see journal.h).
struct RunMark {
    QString timeUtc;
    QString kind;
    QString cause;
    bool operator==(const RunMark&) const = default;
};

// One entry of the journal, a piece or an event (see journal.h for the kinds and their columns).
struct JournalEntry {
    int64_t id = 0;  // rising: the journal's order
    QString timeUtc;
    QString stationId;
    QString workbook;
    QString kind;
    QString cause;  // empty: none
    std::optional<int> row;
    QString reference;  // meaningful when row is set
    std::optional<int> target;
    std::optional<int> measured;
    std::optional<int> piece;
    std::optional<int> pieces;
    std::optional<int64_t> value;
    std::optional<int> tolerance;  // a piece's, cm either way, as it was booked with; nullopt: none

    bool IsPiece() const { return kind == QStringLiteral("piece"); }
};

class JournalReader {
public:
    // How long a read that meets the console's commit waits for it, unless Open is told otherwise.
    static constexpr int kDefaultBusyTimeoutMs = 2000;

    JournalReader();
    ~JournalReader();
    JournalReader(const JournalReader&) = delete;
    JournalReader& operator=(const JournalReader&) = delete;

    // Opens the journal file at `path` read-only. False when it cannot be read: it is missing, not
    // a file, damaged, no journal (another program's database) or of a newer console; Problem()
    // says which, in the operator's words ("No se puede leer el registro de producción (path):
    // ..."). The file is never created nor changed.
    bool Open(const QString& path, int busyTimeoutMs = kDefaultBusyTimeoutMs);
    void Close();
    bool IsOpen() const;
    // Why the last Open or read failed; empty after one that succeeded.
    QString Problem() const;

    // The stations of the journal by id, each with the name of its latest entry; nullopt when
    // the journal cannot be read.
    std::optional<std::vector<JournalStation>> Stations();

    // Hands `each` the pieces `stationId` booked in [fromUtc, toUtc), in the order they were
    // booked (by time, equal times by their place in the journal). The pieces of one row, which
    // come one after another, share one copy of their workbook and reference. `each` returns
    // false to stop (a read no one waits for any more). False when the journal cannot be read:
    // what was handed out until then is to be dropped. With `upToId`, only the pieces among the
    // journal's entries up to that one: a reader that goes on from there with EntriesAfter sees
    // each piece once, whatever the console books meanwhile.
    bool ReadPieces(const QString& stationId, const QDateTime& fromUtc, const QDateTime& toUtc,
                    const std::function<bool(BookedPiece&&)>& each,
                    int64_t upToId = std::numeric_limits<int64_t>::max());

    // The gaps in what the journal kept for `stationId`, told in [fromUtc, toUtc), in order; nullopt
    // when the journal cannot be read.
    std::optional<std::vector<JournalGap>> Gaps(const QString& stationId, const QDateTime& fromUtc,
                                                const QDateTime& toUtc);

    // The id of the journal's last entry (0 when it has none); nullopt when it cannot be read.
    std::optional<int64_t> LastEntryId();

    // The events that start, end or stop a row of `stationId` and those of its link (row_started,
    // row_finished, list_finished, list_loaded, list_resumed, record_gap, run_abandoned,
    // link_lost, link_back) in [fromUtc, toUtc), in order, after the latest of each family told
    // before fromUtc (a row's and the link's), which say how the range began. nullopt when the
    // journal cannot be read.
    std::optional<std::vector<RunMark>> RunMarks(const QString& stationId, const QDateTime& fromUtc,
                                                 const QDateTime& toUtc);

    // Up to `limit` entries after the entry `afterId`, in the journal's order; nullopt when the
    // journal cannot be read.
    std::optional<std::vector<JournalEntry>> EntriesAfter(int64_t afterId, int limit);

private:
    std::unique_ptr<JournalConnection> connection_;
};

}  // namespace record
