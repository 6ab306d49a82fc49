/*
 * Answers the report's and the feed's questions with SQL over a read-only JournalConnection. Each
 * method first asks the connection's Ready, so a closed reader answers nullopt or false with the
 * failed Open's problem. It then runs one forward-only query and turns each row into a plain
 * struct. A failed prepare, execution or row fetch is recorded through the connection's Fail
 * before returning nullopt or false. Time bounds are bound as UTC ISO text, because the journal
 * compares times as text. NULL columns become nullopt instead of zero.
 */
#include "record/reader.h"

#include "record/journal_connection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace record {

namespace {

// A local 10:00 at +01:00 becomes "...T09:00:00.000Z", the same text form the journal stores, so
// text comparison in SQL matches time order.
QString TimeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

// toInt() on NULL would give 0, which cannot be told from a real zero.
std::optional<int> OptionalInt(const QSqlQuery& query, int column)
{
    return query.isNull(column) ? std::nullopt : std::optional<int>(query.value(column).toInt());
}

}  // namespace

JournalReader::JournalReader()
    : connection_(std::make_unique<JournalConnection>(QStringLiteral("journal-reader")))
{}

JournalReader::~JournalReader() = default;

bool JournalReader::Open(const QString& path, int busyTimeoutMs)
{
    return connection_->Open(path, JournalConnection::Access::ReadOnly, busyTimeoutMs);
}

void JournalReader::Close() { connection_->Close(); }

bool JournalReader::IsOpen() const { return connection_->IsOpen(); }

QString JournalReader::Problem() const { return connection_->Problem(); }

std::optional<std::vector<JournalStation>> JournalReader::Stations()
{
    if (!connection_->Ready())
        return std::nullopt;
    QSqlQuery query(connection_->Database());
    // The rows are walked once, in order, so the driver need not keep earlier ones.
    query.setForwardOnly(true);
    // The name of each station's latest entry (SQLite takes the bare column from the max's row).
    if (!query.exec(QStringLiteral("SELECT station_id, station_name, max(id) FROM journal GROUP BY "
                                   "station_id ORDER BY station_id"))) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    std::vector<JournalStation> stations;
    while (query.next())
        stations.push_back({query.value(0).toString(), query.value(1).toString()});
    // next() also returns false on a read error, so the error is checked after the loop.
    if (query.lastError().isValid()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    return stations;
}

bool JournalReader::ReadPieces(const QString& stationId, const QDateTime& fromUtc, const QDateTime& toUtc,
                               const std::function<bool(BookedPiece&&)>& each, int64_t upToId)
{
    if (!connection_->Ready())
        return false;
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    // The journal keeps every time as the same ISO 8601 text in UTC: text order is time order,
    // and the station's index on (station_id, time_utc) finds the range.
    if (!query.prepare(QStringLiteral(
            "SELECT time_utc, time_local, workbook, row_index, reference, target, measured, piece, pieces,"
            " tolerance, id FROM pieces WHERE station_id = ? AND time_utc >= ? AND time_utc < ? AND id <= ?"
            " ORDER BY time_utc, id")))
        return connection_->Fail(CannotReadText(), query.lastError());
    query.addBindValue(stationId);
    query.addBindValue(TimeText(fromUtc));
    query.addBindValue(TimeText(toUtc));
    // Binding as qlonglong keeps the full 64-bit id. The default maximum lets every entry through.
    query.addBindValue(qlonglong(upToId));
    if (!query.exec())
        return connection_->Fail(CannotReadText(), query.lastError());
    // A row's pieces come one after another: they share one copy of its workbook and reference.
    auto shared = [](QString& kept, const QString& text) -> const QString& {
        if (text != kept)
            kept = text;
        return kept;
    };
    QString workbook;
    QString reference;
    while (query.next()) {
        BookedPiece p;
        p.timeUtc = query.value(0).toString();
        p.timeLocal = query.value(1).toString();
        p.workbook = shared(workbook, query.value(2).toString());
        p.rowIndex = query.value(3).toInt();
        p.reference = shared(reference, query.value(4).toString());
        p.target = query.value(5).toInt();
        p.measured = query.value(6).toInt();
        p.piece = query.value(7).toInt();
        p.pieces = query.value(8).toInt();
        p.tolerance = OptionalInt(query, 9);
        p.id = query.value(10).toLongLong();
        // A consumer that stops is not a failure: the method returns true, and Problem() stays
        // clear.
        if (!each(std::move(p)))
            return true;
    }
    if (query.lastError().isValid())
        return connection_->Fail(CannotReadText(), query.lastError());
    return true;
}

std::optional<std::vector<JournalGap>> JournalReader::Gaps(const QString& stationId, const QDateTime& fromUtc,
                                                           const QDateTime& toUtc)
{
    if (!connection_->Ready())
        return std::nullopt;
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    // Gaps are ordered by journal id, not by time. In each row, cause "file_replaced" sets
    // fileReplaced, and value is the count of lost pieces.
    if (!query.prepare(
            QStringLiteral("SELECT time_local, cause, value FROM journal WHERE kind = 'record_gap'"
                           " AND station_id = ? AND time_utc >= ? AND time_utc < ? ORDER BY id"))) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    query.addBindValue(stationId);
    query.addBindValue(TimeText(fromUtc));
    query.addBindValue(TimeText(toUtc));
    if (!query.exec()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    std::vector<JournalGap> gaps;
    while (query.next())
        gaps.push_back({query.value(0).toString(),
                        query.value(1).toString() == QStringLiteral("file_replaced"),
                        query.value(2).toInt()});
    return gaps;
}

std::optional<int64_t> JournalReader::LastEntryId()
{
    if (!connection_->Ready())
        return std::nullopt;
    QSqlQuery query(connection_->Database());
    // max over an empty table is NULL, so coalesce makes it 0.
    if (!query.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM journal")) || !query.next()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

std::optional<std::vector<RunMark>> JournalReader::RunMarks(const QString& stationId,
                                                            const QDateTime& fromUtc, const QDateTime& toUtc)
{
    if (!connection_->Ready())
        return std::nullopt;
    const QString rowKinds = QStringLiteral("'row_started','row_finished','list_finished','list_loaded','"
                                            "list_resumed','record_gap','run_abandoned'");
    const QString linkKinds = QStringLiteral("'link_lost','link_back'");
    // How the range began (the latest of each family before it), then the range itself.
    const QString before = QStringLiteral(
        "SELECT * FROM (SELECT time_utc, kind, cause, id FROM journal WHERE station_id = ? AND kind IN (%1)"
        " AND time_utc < ? ORDER BY time_utc DESC, id DESC LIMIT 1)");
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    // The final ORDER BY 1, 4 sorts the whole union by time, then by id. The two earlier marks
    // come first because their times precede fromUtc. With a link event at 07:30, a row event at
    // 08:50 and a range from 09:00, the list starts 07:30, 08:50, then the range.
    const bool prepared = query.prepare(
        before.arg(rowKinds) + QStringLiteral(" UNION ALL ") + before.arg(linkKinds) +
        QStringLiteral(" UNION ALL SELECT time_utc, kind, cause, id FROM journal WHERE station_id = ?"
                       " AND kind IN (%1, %2) AND time_utc >= ? AND time_utc < ? ORDER BY 1, 4")
            .arg(rowKinds, linkKinds));
    // Seven values, in placeholder order: station and start for each of the two families, then
    // station, start and end for the range.
    for (const QString& value : {stationId, TimeText(fromUtc), stationId, TimeText(fromUtc), stationId,
                                 TimeText(fromUtc), TimeText(toUtc)})
        query.addBindValue(value);
    // A failed prepare leaves its error in lastError, which Fail reports.
    if (!prepared || !query.exec()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    std::vector<RunMark> marks;
    while (query.next())
        marks.push_back({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    if (query.lastError().isValid()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    return marks;
}

std::optional<std::vector<JournalEntry>> JournalReader::EntriesAfter(int64_t afterId, int limit)
{
    if (!connection_->Ready())
        return std::nullopt;
    std::vector<JournalEntry> entries;
    // A non-positive limit still answers nullopt when the reader is not open, because Ready is
    // checked first.
    if (limit <= 0)
        return entries;
    QSqlQuery query(connection_->Database());
    query.setForwardOnly(true);
    const bool prepared = query.prepare(
        QStringLiteral("SELECT id, time_utc, station_id, workbook, kind, cause, row_index, reference,"
                       " target, measured, piece, pieces, value, tolerance FROM journal"
                       " WHERE id > ? ORDER BY id LIMIT ?"));
    query.addBindValue(qlonglong(afterId));
    query.addBindValue(limit);
    if (!prepared || !query.exec()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    while (query.next()) {
        JournalEntry entry;
        entry.id = query.value(0).toLongLong();
        entry.timeUtc = query.value(1).toString();
        entry.stationId = query.value(2).toString();
        entry.workbook = query.value(3).toString();
        entry.kind = query.value(4).toString();
        entry.cause = query.value(5).toString();
        entry.row = OptionalInt(query, 6);
        entry.reference = query.value(7).toString();
        entry.target = OptionalInt(query, 8);
        entry.measured = OptionalInt(query, 9);
        entry.piece = OptionalInt(query, 10);
        entry.pieces = OptionalInt(query, 11);
        // value is 64-bit, so it is read inline rather than through OptionalInt.
        if (!query.isNull(12))
            entry.value = query.value(12).toLongLong();
        entry.tolerance = OptionalInt(query, 13);
        entries.push_back(std::move(entry));
    }
    if (query.lastError().isValid()) {
        connection_->Fail(CannotReadText(), query.lastError());
        return std::nullopt;
    }
    return entries;
}

}  // namespace record
