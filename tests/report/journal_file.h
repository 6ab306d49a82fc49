#pragma once
// A journal file in a temporary folder, written by record::Journal as the console writes it,
// each piece then given the time the test wants (the journal stamps the clock's time).

#include "record/journal.h"
#include "record/journal_reader.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class JournalFile {
public:
    JournalFile() : path_(dir_.filePath(QStringLiteral("produccion.sqlite")))
    {
        EXPECT_TRUE(journal_.Open(path_)) << journal_.Problem().toStdString();
    }

    const QString& Path() const { return path_; }
    QString Folder() const { return dir_.path(); }
    record::Journal& Journal() { return journal_; }

    // Books a piece at `utc` (its local time kept an hour ahead, as a station at UTC+1 writes it).
    void Book(const QString& station, const QString& workbook, const QString& reference, int target,
              int measured, const QDateTime& utc, int piece = 1, int pieces = 1, int index = 0,
              const QString& stationName = QString(), std::optional<int> tolerance = std::nullopt)
    {
        run::CutBooking booking;
        booking.index = index;
        booking.reference = reference;
        booking.length = target;
        booking.measured = measured;
        booking.piece = piece;
        booking.pieces = pieces;
        booking.tolerance = tolerance;
        const run::RecordPlace place{
            station, stationName.isEmpty() ? QStringLiteral("Linea ") + station : stationName, workbook};
        ASSERT_TRUE(journal_.RecordPiece(place, booking)) << journal_.Problem().toStdString();
        SetLastTime(utc);
    }

    // The latest entry given the time `utc` (its local time an hour ahead).
    void SetLastTime(const QDateTime& utc)
    {
        const QDateTime local = utc.toOffsetFromUtc(3600);
        JournalReader reader(path_);
        reader.Exec(QStringLiteral("UPDATE journal SET time_utc = '%1', time_local = '%2'"
                                   " WHERE id = (SELECT max(id) FROM journal)")
                        .arg(utc.toUTC().toString(Qt::ISODateWithMs), local.toString(Qt::ISODateWithMs)));
    }

    // Records an event of the run of `station` at `utc` (its local time an hour ahead).
    void Event(const QString& station, run::RunEvent::Kind kind, const QDateTime& utc,
               run::RunEvent::Cause cause = run::RunEvent::Cause::None)
    {
        run::RunEvent event;
        event.kind = kind;
        event.cause = cause;
        const run::RecordPlace place{station, QStringLiteral("Linea ") + station,
                                     QStringLiteral("/listas/pedido.xls")};
        ASSERT_TRUE(journal_.RecordEvent(place, event)) << journal_.Problem().toStdString();
        SetLastTime(utc);
    }

    // Books `count` pieces of one row of `station` in one transaction, the first at `from` and
    // one every `everyMs` after (their local time an hour ahead): a long shift, written fast.
    void BookMany(const QString& station, int count, const QDateTime& from, int everyMs)
    {
        const QString start = from.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        JournalReader(path_).Exec(
            QStringLiteral(
                "WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < %1)"
                " INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind,"
                " row_index, reference, target, measured, piece, pieces)"
                " SELECT strftime('%Y-%m-%dT%H:%M:%fZ', '%2', '+' || (k * %3 / 1000.0) || ' seconds'),"
                " strftime('%Y-%m-%dT%H:%M:%f+01:00', '%2', '+' || (3600 + k * %3 / 1000.0) || ' seconds'),"
                " '%4', 'Linea %4', '/listas/largo.xls', 'piece', 0, 'LARGO', 1000, 1000 + k % 7 - 3, k + 1, "
                "%1"
                " FROM n")
                .arg(count)
                .arg(start)
                .arg(everyMs)
                .arg(station));
    }

private:
    QTemporaryDir dir_;
    QString path_;
    record::Journal journal_;
};

// A moment of the test day, 10 March 2026, in UTC: "06:00:00.000".
inline QDateTime Utc(const char* time)
{
    return QDateTime(QDate(2026, 3, 10),
                     QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss.zzz")), Qt::UTC);
}
