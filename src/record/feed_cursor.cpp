#include "record/feed_cursor.h"

#include "record/journal_connection.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace record {

FeedCursor::FeedCursor() : connection_(std::make_unique<JournalConnection>(QStringLiteral("feed-cursor"))) {}

FeedCursor::~FeedCursor() = default;

QString FeedCursor::Problem() const { return connection_->Problem(); }

void FeedCursor::Close() { connection_->Close(); }

bool FeedCursor::Open(const QString& path, const QString& clientId)
{
    clientId_ = clientId;
    kept_ = 0;
    if (!connection_->Open(path, JournalConnection::Access::ReadWrite, kBusyTimeoutMs))
        return false;
    if (ReadKept())
        return true;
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
    if (query.next())
        kept_ = query.value(0).toLongLong();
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
    if (!prepared || !query.exec())
        return connection_->Fail(QStringLiteral("No se puede escribir en el registro de producción"),
                                 query.lastError());
    kept_ = id;
    return true;
}

}  // namespace record
