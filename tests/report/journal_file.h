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
              const QString& stationName = QString())
    {
        console::CutBooking booking;
        booking.index = index;
        booking.reference = reference;
        booking.length = target;
        booking.measured = measured;
        booking.piece = piece;
        booking.pieces = pieces;
        const console::RecordPlace place{
            station, stationName.isEmpty() ? QStringLiteral("Linea ") + station : stationName, workbook};
        ASSERT_TRUE(journal_.RecordPiece(place, booking)) << journal_.Problem().toStdString();
        const QDateTime local = utc.toOffsetFromUtc(3600);
        JournalReader reader(path_);
        reader.Exec(QStringLiteral("UPDATE journal SET time_utc = '%1', time_local = '%2'"
                                   " WHERE id = (SELECT max(id) FROM journal)")
                        .arg(utc.toUTC().toString(Qt::ISODateWithMs), local.toString(Qt::ISODateWithMs)));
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
