#include "record/journal.h"

#include "common/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <atomic>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace record {

using console::CutBooking;
using console::RecordPlace;
using console::RunEvent;

namespace {

// The steps from each version to the next, oldest first: step k brings a file of version k to
// version k + 1. A step is never changed once released; a new schema is a new step.
struct Migration {
    std::vector<const char*> statements;
};

const Migration kMigrations[] = {
    // 0 -> 1: the entries in the order they happened, and the booked pieces among them.
    {{
        "CREATE TABLE schema_version (version INTEGER NOT NULL)",
        "INSERT INTO schema_version (version) VALUES (0)",
        "CREATE TABLE journal ("
        " id INTEGER PRIMARY KEY,"
        " time_utc TEXT NOT NULL,"
        " time_local TEXT NOT NULL,"
        " station_id TEXT NOT NULL,"
        " station_name TEXT NOT NULL,"
        " workbook TEXT NOT NULL,"
        " kind TEXT NOT NULL,"
        " cause TEXT,"
        " row_index INTEGER,"
        " reference TEXT,"
        " target INTEGER,"
        " measured INTEGER,"
        " piece INTEGER,"
        " pieces INTEGER,"
        " value INTEGER)",
        "CREATE VIEW pieces AS SELECT id, time_utc, time_local, station_id, station_name, workbook,"
        " row_index, reference, target, measured, piece, pieces FROM journal WHERE kind = 'piece'",
    }},
    // 1 -> 2: a station's entries by time, as a shift's report and a resume look for them.
    {{
        "CREATE INDEX journal_station_time ON journal (station_id, time_utc)",
    }},
};
static_assert(int(std::size(kMigrations)) == Journal::kSchemaVersion);

// A column's value, or SQL's NULL.
QVariant Optional(const std::optional<int>& value)
{
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
}

QVariant OptionalText(bool present, const QString& text)
{
    return present ? QVariant(text) : QVariant(QMetaType(QMetaType::QString));
}

QString ConnectionName()
{
    static std::atomic<int> next{0};
    return QStringLiteral("corvalen-journal-%1").arg(next++);
}

}  // namespace

// One row of the journal table.
struct Journal::Entry {
    Entry(const RecordPlace& where, QString what, QString why = {})
        : place(where), kind(std::move(what)), cause(std::move(why))
    {}
    const RecordPlace& place;
    QString kind;
    QString cause;  // empty: none
    std::optional<int> index;
    QString reference;
    std::optional<int> target;
    std::optional<int> measured;
    std::optional<int> piece;
    std::optional<int> pieces;
    std::optional<int> value;
};

Journal::Journal() : connection_(ConnectionName()) {}

Journal::~Journal() { Close(); }

void Journal::Close()
{
    insert_.reset();
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool Journal::Fail(const QString& what, const QSqlError& error)
{
    QString detail = error.databaseText();
    if (detail.isEmpty())
        detail = error.driverText();
    problem_ = QStringLiteral("%1 (%2): %3").arg(what, QDir::toNativeSeparators(path_), detail);
    qWarning("production journal: %s", qUtf8Printable(problem_));
    return false;
}

bool Journal::Open(const QString& path)
{
    Close();
    path_ = path;
    problem_.clear();
    if (OpenFile())
        return true;
    Close();  // the file is let go at once, as it was found
    return false;
}

bool Journal::OpenFile()
{
    const QString& path = path_;
    const QString cannotOpen = QStringLiteral("No se puede abrir el registro de producción");

    const QFileInfo file(path);
    if (file.isDir()) {
        problem_ = QStringLiteral("%1 (%2): es una carpeta.").arg(cannotOpen, QDir::toNativeSeparators(path));
        return false;
    }
    QDir().mkpath(file.absolutePath());  // a missing folder is made; one that cannot be is reported below

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    if (!db.isValid()) {
        problem_ =
            QStringLiteral("%1: falta el controlador SQLite de Qt (libqt6sql6-sqlite).").arg(cannotOpen);
        return false;
    }
    db.setDatabaseName(path);
    // Another program reading the file (a report, a copy) holds it only for moments: a write
    // waits that long, never longer, so a booking is not held up.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=250"));
    if (!db.open())
        return Fail(cannotOpen, db.lastError());

    // The version, from the first read of the file (a file that is no database fails here): none
    // in a new file; a file of another program or of a newer one is refused before anything in
    // it is changed.
    QSqlQuery query(db);
    int version = 0;
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
        return Fail(cannotOpen, query.lastError());
    const bool empty = query.value(0).toInt() == 0;
    if (!empty) {
        if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
            problem_ = QStringLiteral("%1 (%2): el fichero es una base de datos de otro programa.")
                           .arg(cannotOpen, QDir::toNativeSeparators(path));
            return false;
        }
        version = query.value(0).toInt();
    }
    if (version > kSchemaVersion) {
        problem_ = QStringLiteral("%1 (%2): lo escribió una versión más nueva del programa (esquema %3).")
                       .arg(cannotOpen, QDir::toNativeSeparators(path))
                       .arg(version);
        return false;
    }

    // WAL keeps a commit on disk with one write of the log; FULL waits for the disk at every commit.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next())
        return Fail(cannotOpen, query.lastError());
    if (query.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
        problem_ = QStringLiteral("%1 (%2): el fichero no admite el modo WAL.")
                       .arg(cannotOpen, QDir::toNativeSeparators(path));
        return false;
    }
    if (!query.exec(QStringLiteral("PRAGMA synchronous = FULL")))
        return Fail(cannotOpen, query.lastError());
    query.finish();
    if (!MigrateFrom(version))
        return false;

    auto insert = std::make_unique<QSqlQuery>(db);
    if (!insert->prepare(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind, cause,"
            " row_index, reference, target, measured, piece, pieces, value)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return Fail(cannotOpen, insert->lastError());
    insert_ = std::move(insert);
    return true;
}

bool Journal::MigrateFrom(int version)
{
    const QString cannotUpdate = QStringLiteral("No se puede poner al día el registro de producción");
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!db.transaction())
            return Fail(cannotUpdate, db.lastError());
        QSqlQuery query(db);
        bool done = true;
        for (const char* statement : kMigrations[step].statements) {
            if (!query.exec(QString::fromLatin1(statement))) {
                done = false;
                break;
            }
        }
        if (done) {
            done = query.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
            query.addBindValue(step + 1);
            done = done && query.exec();
        }
        if (!done) {
            const QSqlError error = query.lastError();
            query.finish();
            db.rollback();
            return Fail(cannotUpdate, error);
        }
        query.finish();
        if (!db.commit())
            return Fail(cannotUpdate, db.lastError());
    }
    return true;
}

bool Journal::Insert(const Entry& entry)
{
    if (insert_ == nullptr) {
        if (problem_.isEmpty())
            problem_ = QStringLiteral("El registro de producción no está abierto.");
        return false;
    }
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const QDateTime local = utc.toOffsetFromUtc(utc.toLocalTime().offsetFromUtc());
    QSqlQuery& query = *insert_;
    int k = 0;
    query.bindValue(k++, utc.toString(Qt::ISODateWithMs));
    query.bindValue(k++, local.toString(Qt::ISODateWithMs));
    query.bindValue(k++, entry.place.stationId);
    query.bindValue(k++, entry.place.stationName);
    query.bindValue(k++, entry.place.workbook);
    query.bindValue(k++, entry.kind);
    query.bindValue(k++, OptionalText(!entry.cause.isEmpty(), entry.cause));
    query.bindValue(k++, Optional(entry.index));
    query.bindValue(k++, OptionalText(entry.index.has_value(), entry.reference));
    query.bindValue(k++, Optional(entry.target));
    query.bindValue(k++, Optional(entry.measured));
    query.bindValue(k++, Optional(entry.piece));
    query.bindValue(k++, Optional(entry.pieces));
    query.bindValue(k++, Optional(entry.value));
    // Outside a transaction each insert is its own commit, on disk when exec returns.
    const bool written = query.exec();
    const QSqlError error = query.lastError();
    query.finish();
    if (!written)
        return Fail(QStringLiteral("No se puede escribir en el registro de producción"), error);
    problem_.clear();
    return true;
}

bool Journal::RecordPiece(const RecordPlace& place, const CutBooking& booking)
{
    Entry entry{place, QStringLiteral("piece")};
    entry.index = booking.index;
    entry.reference = booking.reference;
    entry.target = booking.length;
    entry.measured = booking.measured;
    entry.piece = booking.piece;
    entry.pieces = booking.pieces;
    return Insert(entry);
}

bool Journal::RecordEvent(const RecordPlace& place, const RunEvent& event)
{
    Entry entry{place, KindText(event.kind), CauseText(event.cause)};
    entry.index = event.index;
    entry.reference = event.reference;
    entry.value = event.value;
    return Insert(entry);
}

QString Journal::KindText(RunEvent::Kind kind)
{
    switch (kind) {
    case RunEvent::Kind::ListLoaded:
        return QStringLiteral("list_loaded");
    case RunEvent::Kind::RowStarted:
        return QStringLiteral("row_started");
    case RunEvent::Kind::RowFinished:
        return QStringLiteral("row_finished");
    case RunEvent::Kind::ListFinished:
        return QStringLiteral("list_finished");
    case RunEvent::Kind::RunAbandoned:
        return QStringLiteral("run_abandoned");
    case RunEvent::Kind::LinkLost:
        return QStringLiteral("link_lost");
    case RunEvent::Kind::LinkBack:
        return QStringLiteral("link_back");
    case RunEvent::Kind::PreselectionByHand:
        return QStringLiteral("preselection_by_hand");
    case RunEvent::Kind::CounterByHand:
        return QStringLiteral("counter_by_hand");
    }
    return QStringLiteral("event");
}

QString Journal::CauseText(RunEvent::Cause cause)
{
    switch (cause) {
    case RunEvent::Cause::None:
        return {};
    case RunEvent::Cause::RunButton:
        return QStringLiteral("run");
    case RunEvent::Cause::Automatic:
        return QStringLiteral("automatic");
    case RunEvent::Cause::Load:
        return QStringLiteral("load");
    case RunEvent::Cause::Deselection:
        return QStringLiteral("deselection");
    case RunEvent::Cause::PendingMeasureDropped:
        return QStringLiteral("pending_measure_dropped");
    }
    return {};
}

QString JournalPath()
{
#ifdef Q_OS_WIN
    // The settings store is the registry there: the journal goes to the user's application data.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                               .filePath(QStringLiteral("Corvalen"));
#else
    const QString folder = QFileInfo(SettingsFile()).absolutePath();
#endif
    QString path;
    try {
        path = ReadSetting(QStringLiteral("record"), QStringLiteral("database"), QString());
    } catch (const ESettingsError& error) {
        qWarning("record database: %s", error.what());
    }
    if (path.isEmpty())
        return QDir(folder).filePath(QStringLiteral("produccion.sqlite"));
    return QDir(folder).absoluteFilePath(path);  // a relative name is taken from the settings' folder
}

}  // namespace record
