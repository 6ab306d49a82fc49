#include "feed/outbox.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace feed {

namespace {

QString ConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("corvalen-feed-outbox-%1").arg(next++);
}

QString ErrorText(const QSqlError& error)
{
    return error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
}

std::optional<int> Int(const QSqlQuery& query, int column)
{
    return query.isNull(column) ? std::nullopt : std::optional<int>(query.value(column).toInt());
}

}  // namespace

Outbox::Outbox() : connection_(ConnectionName()) {}

Outbox::~Outbox() { Close(); }

void Outbox::Close()
{
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool Outbox::Fail(const QString& what, const QString& detail)
{
    problem_ = QStringLiteral("%1: %2").arg(what, detail);
    qWarning("plant feed: %s", qUtf8Printable(problem_));
    return false;
}

bool Outbox::Open(const QString& path, const QString& clientId)
{
    Close();
    problem_.clear();
    clientId_ = clientId;
    cursor_ = written_ = handedOut_ = 0;
    out_.clear();
    acked_.clear();
    const QString cannotOpen =
        QStringLiteral("cannot read the production journal %1").arg(QDir::toNativeSeparators(path));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path);
    // The journal's own writes come first: the outbox waits a moment for them, then tries later.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
    if (!db.open())
        return Fail(cannotOpen, ErrorText(db.lastError()));
    QSqlQuery query(db);
    // A journal the console has not brought forward yet has no feed_cursor: it is refused here.
    if (!query.prepare(QStringLiteral("SELECT acked_id FROM feed_cursor WHERE client_id = ?")))
        return Fail(cannotOpen, ErrorText(query.lastError()));
    query.addBindValue(clientId_);
    if (!query.exec())
        return Fail(cannotOpen, ErrorText(query.lastError()));
    if (query.next())
        cursor_ = query.value(0).toLongLong();
    written_ = handedOut_ = cursor_;
    return true;
}

std::vector<JournalEntry> Outbox::Next(int limit)
{
    std::vector<JournalEntry> entries;
    if (!QSqlDatabase::contains(connection_) || limit <= 0)
        return entries;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    const bool prepared = query.prepare(
        QStringLiteral("SELECT id, time_utc, station_id, workbook, kind, cause, row_index, reference,"
                       " target, measured, piece, pieces, value FROM journal"
                       " WHERE id > ? ORDER BY id LIMIT ?"));
    query.addBindValue(qlonglong(handedOut_));
    query.addBindValue(limit);
    if (!prepared || !query.exec()) {
        Fail(QStringLiteral("cannot read the production journal"), ErrorText(query.lastError()));
        return entries;
    }
    while (query.next()) {
        JournalEntry entry;
        entry.id = query.value(0).toLongLong();
        entry.timeUtc = query.value(1).toString();
        entry.stationId = query.value(2).toString();
        entry.workbook = query.value(3).toString();
        entry.kind = query.value(4).toString();
        entry.cause = query.value(5).toString();
        entry.row = Int(query, 6);
        entry.reference = query.value(7).toString();
        entry.target = Int(query, 8);
        entry.measured = Int(query, 9);
        entry.piece = Int(query, 10);
        entry.pieces = Int(query, 11);
        if (!query.isNull(12))
            entry.value = query.value(12).toLongLong();
        handedOut_ = entry.id;
        out_.push_back(entry.id);
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool Outbox::Acknowledge(int64_t id)
{
    if (id <= cursor_ || id > handedOut_)
        return true;  // a second confirmation, or one for an entry not out (any more)
    acked_.insert(id);
    while (!out_.empty() && acked_.count(out_.front()) != 0) {
        cursor_ = out_.front();
        acked_.erase(out_.front());
        out_.pop_front();
    }
    return cursor_ == written_ || WriteCursor();
}

bool Outbox::WriteCursor()
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const bool prepared =
        query.prepare(QStringLiteral("INSERT INTO feed_cursor (client_id, acked_id) VALUES (?, ?)"
                                     " ON CONFLICT (client_id) DO UPDATE SET acked_id = excluded.acked_id"));
    query.addBindValue(clientId_);
    query.addBindValue(qlonglong(cursor_));
    if (!prepared || !query.exec())
        return Fail(QStringLiteral("cannot keep the feed's place in the production journal"),
                    ErrorText(query.lastError()));
    written_ = cursor_;
    return true;
}

void Outbox::Rewind()
{
    handedOut_ = cursor_;
    out_.clear();
    acked_.clear();
}

}  // namespace feed
