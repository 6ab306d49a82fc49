/*
 * Opens the journal file through Qt's SQLite driver under a connection name unique in the process,
 * and accepts it only if it carries the journal's application id and a schema version this program
 * knows. Open frees the name with Close, then OpenFile checks the path, adds and opens the
 * connection and reads the mark and version. Each refusal goes through Refuse (the code's own
 * reason) or Fail (the database's words), which both set problem_ and return false. Open then
 * closes again, so a failed open holds no connection. Readers call Ready before each query and
 * Fail when a query breaks.
 */
#include "record/journal_connection.h"

#include "record/journal.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

namespace record {

QString CannotReadText() { return QStringLiteral("No se puede leer el registro de producción"); }

JournalConnection::JournalConnection(const QString& purpose)
{
    // Connection names are shared by the whole process and its threads, so the atomic counter
    // tells apart two connections with the same purpose, ending in -0, -1 and so on.
    static std::atomic<int> next{0};
    name_ = QStringLiteral("corvalen-%1-%2").arg(purpose).arg(next++);
}

JournalConnection::~JournalConnection() { Close(); }

void JournalConnection::Close()
{
    open_ = false;
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase JournalConnection::Database() const { return QSqlDatabase::database(name_, false); }

bool JournalConnection::Ready()
{
    // A success clears the text, so Problem() always speaks of the latest open or read.
    if (open_) {
        problem_.clear();
        return true;
    }
    if (problem_.isEmpty())
        problem_ = QStringLiteral("El registro de producción no está abierto.");
    return false;
}

bool JournalConnection::Fail(const QString& what, const QSqlError& error)
{
    // The database's own text is preferred, and the driver's is the fallback when it is empty.
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.driverText();
    problem_ = QStringLiteral("%1 (%2): %3").arg(what, QDir::toNativeSeparators(path_), detail);
    return false;
}

bool JournalConnection::Refuse(const QString& why)
{
    problem_ = QStringLiteral("%1 (%2): %3").arg(CannotReadText(), QDir::toNativeSeparators(path_), why);
    return false;
}

bool JournalConnection::Open(const QString& path, Access access, int busyTimeoutMs)
{
    // This frees the connection name for addDatabase and drops any earlier file.
    Close();
    path_ = path;
    problem_.clear();
    open_ = OpenFile(access, busyTimeoutMs);
    if (!open_)
        Close();  // the file is let go at once
    return open_;
}

bool JournalConnection::OpenFile(Access access, int busyTimeoutMs)
{
    const QFileInfo file(path_);
    // A missing path is refused before SQLite sees it, so that ReadWrite never creates an empty
    // database here.
    if (!file.exists())
        return Refuse(QStringLiteral("el fichero no existe."));
    if (!file.isFile())
        return Refuse(QStringLiteral("no es un fichero."));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    if (!db.isValid()) {
        problem_ = QStringLiteral("%1: falta el controlador SQLite de Qt (libqt6sql6-sqlite).")
                       .arg(CannotReadText());
        return false;
    }
    db.setDatabaseName(path_);
    // With the default 2000 ms and ReadOnly, this gives
    // "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000".
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    if (access == Access::ReadOnly)
        options.prepend(QStringLiteral("QSQLITE_OPEN_READONLY;"));
    db.setConnectOptions(options);
    if (!db.open())
        return Fail(CannotReadText(), db.lastError());

    // The journal's mark and the version, from the first reads of the file (a file that is no
    // database fails here): a file without the mark is another program's, never read nor written.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return Fail(CannotReadText(), query.lastError());
    if (query.value(0).toLongLong() != Journal::kApplicationId)
        return Refuse(QStringLiteral("el fichero no es un registro de producción."));
    // Looking the table up first turns a missing schema_version into a refusal rather than a raw
    // SQL error. In the next check, a table with no row is refused too.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'")) ||
        !query.next())
        return Fail(CannotReadText(), query.lastError());
    if (query.value(0).toInt() == 0 || !query.exec(QStringLiteral("SELECT version FROM schema_version")) ||
        !query.next())
        return Refuse(QStringLiteral("el fichero no es un registro de producción."));
    const int version = query.value(0).toInt();
    // Older schemas are accepted, and only a newer one is refused.
    if (version > Journal::kSchemaVersion)
        return Refuse(
            QStringLiteral("lo escribió una versión más nueva del programa (esquema %1).").arg(version));
    return true;
}

}  // namespace record
