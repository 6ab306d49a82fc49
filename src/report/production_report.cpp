#include "report/production_report.h"

#include "record/journal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cstdlib>

namespace report {

namespace {

const QString kCannotRead = QStringLiteral("No se puede leer el registro de producción");

// A read-only connection of its own to the journal file, closed and removed when it goes.
class JournalConnection {
public:
    explicit JournalConnection(const QString& path) : path_(path)
    {
        static std::atomic<int> next{0};
        name_ = QStringLiteral("corvalen-report-%1").arg(next++);
    }
    ~JournalConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        if (QSqlDatabase::contains(name_))
            QSqlDatabase::removeDatabase(name_);
    }
    JournalConnection(const JournalConnection&) = delete;
    JournalConnection& operator=(const JournalConnection&) = delete;

    // Opens the file and checks that it is a journal this program reads. False with `problem`.
    bool Open(QString& problem)
    {
        const QString shown = QDir::toNativeSeparators(path_);
        const QFileInfo file(path_);
        if (!file.exists()) {
            problem = QStringLiteral("%1 (%2): el fichero no existe.").arg(kCannotRead, shown);
            return false;
        }
        if (!file.isFile()) {
            problem = QStringLiteral("%1 (%2): no es un fichero.").arg(kCannotRead, shown);
            return false;
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!db.isValid()) {
            problem =
                QStringLiteral("%1: falta el controlador SQLite de Qt (libqt6sql6-sqlite).").arg(kCannotRead);
            return false;
        }
        db.setDatabaseName(path_);
        // Read-only: the report never changes the journal. While the console commits a piece the
        // read waits a moment, as long as a commit takes, and no longer.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open())
            return Fail(problem, db.lastError());
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'")) ||
            !query.next())
            return Fail(problem, query.lastError());
        if (query.value(0).toInt() == 0 ||
            !query.exec(QStringLiteral("SELECT version FROM schema_version")) || !query.next()) {
            problem = QStringLiteral("%1 (%2): el fichero no es un registro de producción.")
                          .arg(kCannotRead, shown);
            return false;
        }
        const int version = query.value(0).toInt();
        if (version > record::Journal::kSchemaVersion) {
            problem = QStringLiteral("%1 (%2): lo escribió una versión más nueva del programa (esquema %3).")
                          .arg(kCannotRead, shown)
                          .arg(version);
            return false;
        }
        return true;
    }

    QSqlDatabase Database() const { return QSqlDatabase::database(name_, false); }

    bool Fail(QString& problem, const QSqlError& error) const
    {
        QString detail = error.databaseText();
        if (detail.isEmpty())
            detail = error.driverText();
        problem = QStringLiteral("%1 (%2): %3").arg(kCannotRead, QDir::toNativeSeparators(path_), detail);
        return false;
    }

private:
    QString path_;
    QString name_;
};

QString TimeText(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

}  // namespace

bool ReadProduction(const QString& journalPath, const QString& stationId, const QDateTime& fromUtc,
                    const QDateTime& toUtc, ProductionData& data, QString& problem)
{
    data = {};
    problem.clear();
    JournalConnection journal(journalPath);
    if (!journal.Open(problem))
        return false;
    QSqlQuery query(journal.Database());
    query.setForwardOnly(true);
    // The journal keeps every time as the same ISO 8601 text in UTC: text order is time order,
    // and the station's index on (station_id, time_utc) finds the range.
    if (!query.prepare(QStringLiteral(
            "SELECT time_utc, time_local, workbook, row_index, reference, target, measured, piece, pieces"
            " FROM pieces WHERE station_id = ? AND time_utc >= ? AND time_utc < ? ORDER BY time_utc, id")))
        return journal.Fail(problem, query.lastError());
    query.addBindValue(stationId);
    query.addBindValue(TimeText(fromUtc));
    query.addBindValue(TimeText(toUtc));
    if (!query.exec())
        return journal.Fail(problem, query.lastError());
    // A row's pieces come one after another: they share one copy of its workbook and reference.
    auto shared = [](QString& kept, const QString& text) -> const QString& {
        if (text != kept)
            kept = text;
        return kept;
    };
    QString workbook;
    QString reference;
    while (query.next()) {
        Piece p;
        p.timeUtc = query.value(0).toString();
        p.timeLocal = query.value(1).toString();
        p.workbook = shared(workbook, query.value(2).toString());
        p.rowIndex = query.value(3).toInt();
        p.reference = shared(reference, query.value(4).toString());
        p.target = query.value(5).toInt();
        p.measured = query.value(6).toInt();
        p.piece = query.value(7).toInt();
        p.pieces = query.value(8).toInt();
        data.pieces.push_back(std::move(p));
    }
    if (query.lastError().isValid()) {
        const QSqlError error = query.lastError();
        data = {};
        return journal.Fail(problem, error);
    }
    Summarize(data);
    return true;
}

bool ReadStations(const QString& journalPath, std::vector<Station>& stations, QString& problem)
{
    stations.clear();
    problem.clear();
    JournalConnection journal(journalPath);
    if (!journal.Open(problem))
        return false;
    QSqlQuery query(journal.Database());
    query.setForwardOnly(true);
    // The name of each station's latest entry (SQLite takes the bare column from the max's row).
    if (!query.exec(QStringLiteral(
            "SELECT station_id, station_name, max(id) FROM journal GROUP BY station_id ORDER BY station_id")))
        return journal.Fail(problem, query.lastError());
    while (query.next())
        stations.push_back({query.value(0).toString(), query.value(1).toString()});
    return true;
}

void Summarize(ProductionData& data)
{
    data.rows.clear();
    data.stretches.clear();
    QHash<QString, int> rowOf;  // workbook, reference and length, joined by a unit separator
    std::vector<qint64> deviationSums;
    for (int k = 0; k < int(data.pieces.size()); ++k) {
        Piece& p = data.pieces[size_t(k)];
        const QString key = p.workbook + QChar(0x1f) + p.reference + QChar(0x1f) + QString::number(p.target);
        auto found = rowOf.constFind(key);
        if (found == rowOf.constEnd()) {
            found = rowOf.insert(key, int(data.rows.size()));
            RowSummary row;
            row.workbook = p.workbook;
            row.reference = p.reference;
            row.target = p.target;
            data.rows.push_back(row);
            deviationSums.push_back(0);
        }
        p.row = found.value();
        RowSummary& row = data.rows[size_t(p.row)];
        const int deviation = p.Deviation();
        if (row.pieces == 0 || std::abs(deviation) > std::abs(row.largestDeviation))
            row.largestDeviation = deviation;
        ++row.pieces;
        row.totalMeasured += p.measured;
        deviationSums[size_t(p.row)] += deviation;

        if (data.stretches.empty() || data.stretches.back().row != p.row)
            data.stretches.push_back({k, 0, p.row});
        ++data.stretches.back().count;
    }
    for (size_t r = 0; r < data.rows.size(); ++r)
        data.rows[r].meanDeviation = double(deviationSums[r]) / data.rows[r].pieces;
}

}  // namespace report
