#include "record/journal.h"

#include "common/helpers.h"
#include "common/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <atomic>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace record {

using run::CutBooking;
using run::CutListSheet;
using run::RecordPlace;
using run::RunEvent;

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
    // 2 -> 3: the list each entry belongs to, and the whole list at its load and at each sort, so
    // that a list can be given back as it was after a restart.
    {{
        "ALTER TABLE journal ADD COLUMN list_id INTEGER",
        "CREATE INDEX journal_list ON journal (list_id, id)",
        "CREATE TABLE list_snapshots ("
        " journal_id INTEGER PRIMARY KEY REFERENCES journal (id),"
        " list_id INTEGER NOT NULL,"
        " sheet TEXT NOT NULL)",
        "CREATE INDEX list_snapshots_list ON list_snapshots (list_id, journal_id)",
        "DROP VIEW pieces",
        "CREATE VIEW pieces AS SELECT id, time_utc, time_local, station_id, station_name, workbook,"
        " row_index, reference, target, measured, piece, pieces, list_id FROM journal WHERE kind = 'piece'",
    }},
    // 3 -> 4: how far each client of the plant feed has had its entries taken by the broker, so
    // that a restart sends again what was never taken and skips nothing.
    {{
        "CREATE TABLE feed_cursor (client_id TEXT PRIMARY KEY, acked_id INTEGER NOT NULL)",
    }},
    // 4 -> 5: each piece's tolerance (cm, either way) as it was when the piece was booked; NULL for
    // none, and for the pieces booked before.
    {{
        "ALTER TABLE journal ADD COLUMN tolerance INTEGER",
        "DROP VIEW pieces",
        "CREATE VIEW pieces AS SELECT id, time_utc, time_local, station_id, station_name, workbook,"
        " row_index, reference, target, measured, piece, pieces, list_id, tolerance FROM journal"
        " WHERE kind = 'piece'",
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

// The file at `path` as the system knows it; nullopt when there is none.
struct FileIdentityAt {
    unsigned long long device = 0;
    unsigned long long inode = 0;
};
std::optional<FileIdentityAt> FileAt(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentityAt{static_cast<unsigned long long>(info.st_dev),
                          static_cast<unsigned long long>(info.st_ino)};
#else
    // Windows keeps a file that is open from being deleted or renamed unless it shares that right;
    // a file gone from its path is what can be told.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return FileIdentityAt{};
#endif
}

// The columns of an earlier console's journal table, in order (list_id since schema 3).
const QStringList& EarlierJournalColumns()
{
    static const QStringList columns{
        "id",        "time_utc",  "time_local", "station_id", "station_name", "workbook", "kind",  "cause",
        "row_index", "reference", "target",     "measured",   "piece",        "pieces",   "value", "list_id"};
    return columns;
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
    std::optional<int> tolerance;  // a piece's, cm
    bool startsList = false;       // the entry is a list_loaded: it names the list it begins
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

    // The journal's mark and the version, from the first reads of the file (a file that is no
    // database fails here). A new file is marked; a file with another program's mark, or an
    // unmarked one that is no earlier journal of this console, is refused before anything in it is
    // changed, and so is one of a newer console.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return Fail(cannotOpen, query.lastError());
    const qlonglong mark = query.value(0).toLongLong();
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
        return Fail(cannotOpen, query.lastError());
    const bool empty = query.value(0).toInt() == 0;
    query.finish();
    const QString otherProgram = QStringLiteral("%1 (%2): el fichero es una base de datos de otro programa.")
                                     .arg(cannotOpen, QDir::toNativeSeparators(path));
    int version = 0;
    bool toMark = false;
    if (mark == kApplicationId) {
        if (!empty) {
            if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
                problem_ =
                    QStringLiteral("%1 (%2): el registro está dañado (no tiene la versión de su esquema).")
                        .arg(cannotOpen, QDir::toNativeSeparators(path));
                return false;
            }
            version = query.value(0).toInt();
            query.finish();
        }
    } else if (mark == 0 && (empty || IsEarlierJournal(version))) {
        toMark = true;
    } else {
        problem_ = otherProgram;
        return false;
    }
    if (version > kSchemaVersion) {
        problem_ = QStringLiteral("%1 (%2): lo escribió una versión más nueva del programa (esquema %3).")
                       .arg(cannotOpen, QDir::toNativeSeparators(path))
                       .arg(version);
        return false;
    }
    if (toMark && !query.exec(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)))
        return Fail(cannotOpen, query.lastError());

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
            "INSERT INTO journal (id, time_utc, time_local, station_id, station_name, workbook, kind, cause,"
            " row_index, reference, target, measured, piece, pieces, value, list_id, tolerance)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return Fail(cannotOpen, insert->lastError());
    insert_ = std::move(insert);
    if (const std::optional<FileIdentityAt> file = FileAt(path))
        opened_ = FileIdentity{file->device, file->inode};
    else
        opened_.reset();
    return true;
}

bool Journal::IsEarlierJournal(int& version)
{
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next())
        return false;
    version = query.value(0).toInt();
    if (query.next() || version < 1 || version > kSchemaVersion)
        return false;
    QStringList columns;
    if (!query.exec(QStringLiteral("PRAGMA table_info(journal)")))
        return false;
    while (query.next())
        columns << query.value(1).toString();
    const QStringList& all = EarlierJournalColumns();
    if (columns != (version >= 3 ? all : all.mid(0, all.size() - 1)))
        return false;
    if (!query.exec(
            QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'view' AND name = 'pieces'")) ||
        !query.next())
        return false;
    return query.value(0).toInt() == 1;
}

void Journal::FollowPath()
{
    const std::optional<FileIdentityAt> file = FileAt(path_);
    const bool replaced =
        insert_ != nullptr && opened_ && (!file || FileIdentity{file->device, file->inode} != *opened_);
    // After a replacement that could not be followed (the folder gone too), each entry tries again.
    const bool retry = insert_ == nullptr && lapse_ && lapse_->fileReplaced;
    if (!replaced && !retry)
        return;
    if (replaced)
        qWarning("production journal: %s was deleted or moved away; a new journal is opened there",
                 qUtf8Printable(path_));
    // The entries go to a journal at the path again, never to a file nobody will find there: the old
    // one is let go (SQLite puts its log into it as it closes), a new one is made in its place, and
    // the list is given to it again.
    const QString path = path_;
    const int64_t lastBefore = lastId_;
    Close();
    if (!FileAt(path)) {
        // SQLite writes nothing into a file that moved, not even the log it closes with: the log
        // (named after the path) outlives the connection, holding the old file's last entries. It
        // is not the new file's (SQLite would lay it on it): it is put aside under a name of its
        // own, never deleted; its index goes.
        const QString log = path + QStringLiteral("-wal");
        if (QFileInfo::exists(log)) {
            const QString aside = log + QDateTime::currentDateTime().toString(
                                            QStringLiteral("'.anterior-'yyyyMMdd-HHmmss-zzz"));
            if (QFile::rename(log, aside))
                qWarning("production journal: the old file's log is kept as %s", qUtf8Printable(aside));
            else
                qWarning("production journal: the old file's log %s could not be put aside",
                         qUtf8Printable(log));
        }
        QFile::remove(path + QStringLiteral("-shm"));
    }
    if (Open(path)) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        if (query.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM journal")) && query.next() &&
            query.value(0).toLongLong() < lastBefore)
            continueAfter_ = lastBefore;
    }
    listId_.reset();
    if (!lapse_)
        lapse_ = run::RecordLapse{};
    lapse_->fileReplaced = true;
    lapse_->notice =
        QStringLiteral("El registro de producción %1 se ha borrado o movido mientras se usaba. Se "
                       "sigue anotando en un registro nuevo en el mismo sitio, con la lista en curso.")
            .arg(QDir::toNativeSeparators(path));
}

void Journal::Lost(const Entry& entry)
{
    if (!lapse_)
        lapse_ = run::RecordLapse{};
    ++lapse_->entriesLost;
    if (entry.kind == QStringLiteral("piece"))
        ++lapse_->piecesLost;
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
        Lost(entry);
        return false;
    }
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const QDateTime local = utc.toOffsetFromUtc(utc.toLocalTime().offsetFromUtc());
    QSqlQuery& query = *insert_;
    int k = 0;
    // The next id SQLite gives (NULL), or the one after the last entry of the journal this one
    // took over from: ids keep rising, as the plant feed's consumers count on.
    query.bindValue(k++, continueAfter_ ? QVariant(qlonglong(*continueAfter_ + 1))
                                        : QVariant(QMetaType(QMetaType::LongLong)));
    query.bindValue(k++, utc.toString(Qt::ISODateWithMs));
    query.bindValue(k++, local.toString(Qt::ISODateWithMs));
    query.bindValue(k++, entry.place.stationId);
    query.bindValue(k++, entry.place.stationName);
    // An event without a list (a link lost or back with none loaded) has no workbook: empty, not
    // NULL, which the column refuses.
    query.bindValue(k++, entry.place.workbook.isNull() ? QStringLiteral("") : entry.place.workbook);
    query.bindValue(k++, entry.kind);
    query.bindValue(k++, OptionalText(!entry.cause.isEmpty(), entry.cause));
    query.bindValue(k++, Optional(entry.index));
    query.bindValue(k++, OptionalText(entry.index.has_value(), entry.reference));
    query.bindValue(k++, Optional(entry.target));
    query.bindValue(k++, Optional(entry.measured));
    query.bindValue(k++, Optional(entry.piece));
    query.bindValue(k++, Optional(entry.pieces));
    query.bindValue(k++, Optional(entry.value));
    query.bindValue(k++, listId_ && !entry.startsList ? QVariant(qlonglong(*listId_))
                                                      : QVariant(QMetaType(QMetaType::LongLong)));
    query.bindValue(k++, Optional(entry.tolerance));
    // Outside a transaction each insert is its own commit, on disk when exec returns.
    const bool written = query.exec();
    const QSqlError error = query.lastError();
    const QVariant id = query.lastInsertId();
    query.finish();
    if (!written) {
        Lost(entry);
        return Fail(QStringLiteral("No se puede escribir en el registro de producción"), error);
    }
    lastId_ = id.toLongLong();
    continueAfter_.reset();
    problem_.clear();
    return true;
}

bool Journal::RecordPiece(const RecordPlace& place, const CutBooking& booking)
{
    FollowPath();
    Entry entry{place, QStringLiteral("piece")};
    entry.index = booking.index;
    entry.reference = booking.reference;
    entry.target = booking.length;
    entry.measured = booking.measured;
    entry.piece = booking.piece;
    entry.pieces = booking.pieces;
    entry.tolerance = booking.tolerance;
    return Told(Insert(entry));
}

Journal::Entry Journal::EventEntry(const RecordPlace& place, const RunEvent& event)
{
    Entry entry{place, KindText(event.kind), CauseText(event.cause)};
    entry.index = event.index;
    entry.reference = event.reference;
    entry.value = event.value;
    return entry;
}

bool Journal::RecordEvent(const RecordPlace& place, const RunEvent& event)
{
    FollowPath();
    const bool written = Insert(EventEntry(place, event));
    if (written && event.kind == RunEvent::Kind::RecordGap)
        lapse_.reset();  // the gap is told; with no list on screen there is none to keep
    return Told(written);
}

bool Journal::Told(bool written)
{
    if (written && onWritten_)
        onWritten_();
    return written;
}

bool Journal::InsertSnapshot(const CutListSheet& sheet)
{
    QJsonArray rows;
    for (const QStringList& cells : sheet.rows)
        rows.append(QJsonArray::fromStringList(cells));
    QJsonArray widths;
    for (int width : sheet.widths)
        widths.append(width);
    const QJsonObject list{{QStringLiteral("captions"), QJsonArray::fromStringList(sheet.captions)},
                           {QStringLiteral("widths"), widths},
                           {QStringLiteral("rows"), rows}};

    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("INSERT INTO list_snapshots (journal_id, list_id, sheet) VALUES (?, ?, ?)"));
    query.addBindValue(qlonglong(lastId_));
    query.addBindValue(qlonglong(*listId_));
    query.addBindValue(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    if (!query.exec())
        return Fail(QStringLiteral("No se puede escribir en el registro de producción"), query.lastError());
    return true;
}

bool Journal::RecordList(const RecordPlace& place, const RunEvent& event, const CutListSheet& sheet)
{
    FollowPath();
    // A gap's entry begins a list as a load does: the list as the operator sees it, whatever the
    // journal missed of it.
    const bool starts = event.kind == RunEvent::Kind::ListLoaded || event.kind == RunEvent::Kind::RecordGap;
    if (insert_ == nullptr || (!starts && !listId_))
        return RecordEvent(place, event);  // nothing to keep the list under

    // The entry and its list are one commit: a list without its entry, or the reverse, would
    // give back a list other than the one the operator had.
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const QString cannotWrite = QStringLiteral("No se puede escribir en el registro de producción");
    if (!db.transaction())
        return Fail(cannotWrite, db.lastError());
    Entry entry = EventEntry(place, event);
    entry.startsList = starts;
    const bool inserted = Insert(entry);
    bool done = inserted;
    if (done && starts) {
        listId_ = lastId_;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE journal SET list_id = id WHERE id = ?"));
        query.addBindValue(qlonglong(lastId_));
        done = query.exec() || Fail(cannotWrite, query.lastError());
    }
    done = done && InsertSnapshot(sheet);
    if (done && !db.commit())
        done = Fail(cannotWrite, db.lastError());
    if (!done) {
        db.rollback();
        if (inserted)
            Lost(entry);  // taken back with its list
        // Later pieces could not be laid on the list as it now stands: they belong to no list
        // until the journal is given the list again (the next load, or the gap's entry).
        listId_.reset();
    } else if (event.kind == RunEvent::Kind::RecordGap) {
        lapse_.reset();
    }
    return Told(done);
}

bool Journal::ResumeList(const RecordPlace& place, const run::KeptList& list)
{
    FollowPath();
    listId_ = list.id;
    RunEvent resumed;
    resumed.kind = RunEvent::Kind::ListResumed;
    if (list.currentRow && *list.currentRow < int(list.sheet.rows.size())) {
        resumed.index = list.currentRow;
        resumed.reference = list.sheet.rows[size_t(*list.currentRow)].value(run::CutList::kReferenceColumn);
    }
    return RecordEvent(place, resumed);
}

std::optional<run::KeptList> Journal::UnfinishedList(const QString& stationId)
{
    if (insert_ == nullptr)
        return std::nullopt;
    // The station's last entry tells its list; one made outside any list (after a list that could
    // not be kept) gives back none. An entry made before a station was selected is the station's.
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "SELECT list_id FROM journal WHERE station_id = ? OR station_id = '' ORDER BY id DESC LIMIT 1"));
    query.addBindValue(stationId);
    if (!query.exec()) {
        Fail(QStringLiteral("No se puede leer el registro de producción"), query.lastError());
        return std::nullopt;
    }
    if (!query.next() || query.isNull(0))
        return std::nullopt;
    const int64_t listId = query.value(0).toLongLong();
    query.finish();

    std::optional<run::KeptList> list = ReadList(listId);
    if (!list)
        return std::nullopt;
    list->stationId = stationId;
    for (const QStringList& cells : list->sheet.rows) {
        using run::CutList;
        if (StrToIntDef0(cells.value(CutList::kPiecesColumn), 0) >
            StrToIntDef0(cells.value(CutList::kDoneColumn), 0))
            return list;
    }
    return std::nullopt;  // every row made: the list was finished
}

std::optional<run::KeptList> Journal::ReadList(int64_t listId)
{
    using run::CutList;
    const QString cannotRead = QStringLiteral("No se puede leer el registro de producción");
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);

    // The list as last kept, and the row that was running then.
    query.prepare(QStringLiteral("SELECT s.journal_id, s.sheet, j.row_index, j.workbook FROM list_snapshots s"
                                 " JOIN journal j ON j.id = s.journal_id"
                                 " WHERE s.list_id = ? ORDER BY s.journal_id DESC LIMIT 1"));
    query.addBindValue(qlonglong(listId));
    if (!query.exec()) {
        Fail(cannotRead, query.lastError());
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    const qlonglong snapshotId = query.value(0).toLongLong();
    run::KeptList list;
    list.id = listId;
    list.workbook = query.value(3).toString();
    if (!query.isNull(2))
        list.currentRow = query.value(2).toInt();
    const QJsonObject sheet = QJsonDocument::fromJson(query.value(1).toString().toUtf8()).object();
    query.finish();
    for (const QJsonValue caption : sheet.value(QStringLiteral("captions")).toArray())
        list.sheet.captions << caption.toString();
    for (const QJsonValue width : sheet.value(QStringLiteral("widths")).toArray())
        list.sheet.widths.push_back(width.toInt());
    for (const QJsonValue row : sheet.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue cell : row.toArray())
            cells << cell.toString();
        list.sheet.rows.push_back(cells);
    }
    if (list.sheet.captions.isEmpty() || list.sheet.rows.empty()) {
        problem_ = QStringLiteral("%1 (%2): la lista %3 guardada está vacía o dañada.")
                       .arg(cannotRead, QDir::toNativeSeparators(path_))
                       .arg(listId);
        qWarning("production journal: %s", qUtf8Printable(problem_));
        return std::nullopt;
    }

    // The pieces booked on it since, and the row each later start or piece was for.
    const int rows = int(list.sheet.rows.size());
    query.prepare(QStringLiteral("SELECT kind, row_index, piece, measured, time_utc FROM journal"
                                 " WHERE list_id = ? AND id >= ? ORDER BY id"));
    query.addBindValue(qlonglong(listId));
    query.addBindValue(snapshotId);
    if (!query.exec()) {
        Fail(cannotRead, query.lastError());
        return std::nullopt;
    }
    QString lastTime;
    while (query.next()) {
        const QString kind = query.value(0).toString();
        // The list is as it was at its last entry of work: a restart that brought it back
        // changed nothing in it.
        if (kind != QStringLiteral("list_resumed"))
            lastTime = query.value(4).toString();
        if (query.isNull(1))
            continue;
        const int index = query.value(1).toInt();
        if (index < 0 || index >= rows)
            continue;  // a row the kept list does not have: nothing to lay it on
        if (kind == QStringLiteral("piece")) {
            QStringList& cells = list.sheet.rows[size_t(index)];
            if (cells.size() <= CutList::kMeasuredColumn)
                continue;
            CutList::CountPiece(cells, query.value(2).toInt(), query.value(3).toInt());
        }
        list.currentRow = index;
    }
    if (list.currentRow && (*list.currentRow < 0 || *list.currentRow >= rows))
        list.currentRow.reset();
    list.lastEntry = QDateTime::fromString(lastTime, Qt::ISODateWithMs).toLocalTime();
    return list;
}

QString Journal::KindText(RunEvent::Kind kind)
{
    switch (kind) {
    case RunEvent::Kind::ListLoaded:
        return QStringLiteral("list_loaded");
    case RunEvent::Kind::ListSorted:
        return QStringLiteral("list_sorted");
    case RunEvent::Kind::ListResumed:
        return QStringLiteral("list_resumed");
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
    case RunEvent::Kind::RecordGap:
        return QStringLiteral("record_gap");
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
    case RunEvent::Cause::EntriesRefused:
        return QStringLiteral("entries_refused");
    case RunEvent::Cause::FileReplaced:
        return QStringLiteral("file_replaced");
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
