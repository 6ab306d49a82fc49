/*
 * Gives the plant feed its own connection to the journal file. Open reads this client's kept
 * cursor, then the journal's series, and closes again if either read fails. Keep writes the cursor
 * as an upsert and needs a successful Open first, which it checks through Ready().
 */
#include "record/feed_cursor.h"

#include "record/journal_connection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace record {

FeedCursor::FeedCursor() : connection_(std::make_unique<JournalConnection>(QStringLiteral("feed-cursor"))) {}

FeedCursor::~FeedCursor() = default;

QString FeedCursor::Problem() const { return connection_->Problem(); }

void FeedCursor::Close() { connection_->Close(); }

bool FeedCursor::Open(const QString& path, const QString& clientId)
{
    clientId_ = clientId;
    // Reset before anything can fail, so a refused open or a client without a row reads as 0.
    kept_ = 0;
    if (!connection_->Open(path, JournalConnection::Access::ReadWrite, kBusyTimeoutMs))
        return false;
    if (ReadKept() && ReadSeries())
        return true;
    // Closing keeps the problem text, so Problem() still says why Open failed.
    connection_->Close();  // the problem stays
    return false;
}

bool FeedCursor::ReadKept()
{
    QSqlQuery query(connection_->Database());
    if (!query.prepare(QStringLiteral("SELECT acked_id FROM feed_cursor WHERE client_id = ?")))
        return connection_->Fail(CannotReadText(), query.lastError());
    query.addBindValue(clientId_);
    if (!query.exec())
        return connection_->Fail(CannotReadText(), query.lastError());
    // No row for this client leaves kept_ at 0.
    if (query.next())
        kept_ = query.value(0).toLongLong();
    return true;
}

bool FeedCursor::ReadSeries()
{
    series_.clear();
    QSqlQuery query(connection_->Database());
    // Made once, by whichever feed opens the file first; the insert leaves a series there alone.
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS journal_series"
                                   " (one INTEGER PRIMARY KEY CHECK (one = 1), series TEXT NOT NULL)")))
        return connection_->Fail(CannotReadText(), query.lastError());
    if (!query.prepare(QStringLiteral("INSERT OR IGNORE INTO journal_series (one, series) VALUES (1, ?)")))
        return connection_->Fail(CannotReadText(), query.lastError());
    // A fresh UUID is made at every open, but INSERT OR IGNORE keeps the first one stored, so the
    // series never changes.
    query.addBindValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!query.exec())
        return connection_->Fail(CannotReadText(), query.lastError());
    // A missing row counts as a failure too, not as an empty series.
    if (!query.exec(QStringLiteral("SELECT series FROM journal_series WHERE one = 1")) || !query.next())
        return connection_->Fail(CannotReadText(), query.lastError());
    series_ = query.value(0).toString();
    return true;
}

bool FeedCursor::Keep(int64_t id)
{
    if (!connection_->Ready())
        return false;
    QSqlQuery query(connection_->Database());
    const bool prepared =
        query.prepare(QStringLiteral("INSERT INTO feed_cursor (client_id, acked_id) VALUES (?, ?)"
                                     " ON CONFLICT (client_id) DO UPDATE SET acked_id = excluded.acked_id"));
    query.addBindValue(clientId_);
    query.addBindValue(qlonglong(id));
    // The conflict clause turns a second Keep for the same client into an update, so each client
    // keeps one row.
    if (!prepared || !query.exec())
        return connection_->Fail(QStringLiteral("No se puede escribir en el registro de producción"),
                                 query.lastError());
    // Set only after the write succeeds, so a failed Keep leaves Kept() at the last stored id.
    kept_ = id;
    return true;
}

}  // namespace record
