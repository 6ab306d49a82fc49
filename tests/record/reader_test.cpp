// The journal's reader and the feed's cursor on real journal files written by the journal: what
// they read, in which order, from another thread while the console writes, and the files they
// refuse (left as they were).

#include "journal_reader.h"
#include "report/journal_file.h"

#include "record/feed_cursor.h"
#include "record/journal.h"
#include "record/reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using record::BookedPiece;
using record::FeedCursor;
using record::JournalEntry;
using record::JournalStation;
using run::RecordPlace;
using run::RunEvent;

namespace {

// Flattens each booked piece into one line
// "utc|local|workbook|reference|row|target|measured|piece/pieces", so that a whole read compares
// as one list. The workbook is cut to its last path part, so "/listas/a.xls" reads "a.xls".
QStringList PieceTexts(const std::vector<BookedPiece>& pieces)
{
    // The four-string arg fills %1 to %4 in one pass; each chained arg then fills the lowest %
    // left, so piece and pieces land in %8 and %9.
    QStringList texts;
    for (const BookedPiece& p : pieces)
        texts << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8/%9")
                     .arg(p.timeUtc, p.timeLocal, QDir(p.workbook).dirName(), p.reference)
                     .arg(p.rowIndex)
                     .arg(p.target)
                     .arg(p.measured)
                     .arg(p.piece)
                     .arg(p.pieces);
    return texts;
}

// id|station|workbook|kind|cause|row|reference|target|measured|piece|pieces|value, "-" for none.
QStringList EntryTexts(const std::vector<JournalEntry>& entries)
{
    // An empty optional prints "-", so a missing column is told apart from a zero.
    auto text = [](const auto& value) { return value ? QString::number(*value) : QStringLiteral("-"); };
    QStringList texts;
    // The reference is only printed when the entry has a row; an entry without one shows "-" there
    // even if the reference field holds text.
    for (const JournalEntry& e : entries)
        texts << QStringList{QString::number(e.id),
                             e.stationId,
                             QDir(e.workbook).dirName(),
                             e.kind,
                             e.cause.isEmpty() ? QStringLiteral("-") : e.cause,
                             text(e.row),
                             e.row ? e.reference : QStringLiteral("-"),
                             text(e.target),
                             text(e.measured),
                             text(e.piece),
                             text(e.pieces),
                             text(e.value)}
                     .join(u'|');
    return texts;
}

// Collects every piece of the station in [from, to) by a callback that always asks for more. A
// failed read is only an EXPECT, so the test goes on with what was handed before the failure.
std::vector<BookedPiece> ReadAll(record::JournalReader& reader, const QString& station, const QDateTime& from,
                                 const QDateTime& to)
{
    std::vector<BookedPiece> pieces;
    EXPECT_TRUE(reader.ReadPieces(station, from, to, [&](BookedPiece&& p) {
        pieces.push_back(std::move(p));
        return true;
    })) << reader.Problem().toStdString();
    return pieces;
}

// Hashes names and contents in name order, files starting with a dot included. Folders are left
// out, so the "carpeta" case does not change the hash. A file that cannot be opened adds only its
// name.
QByteArray Fingerprint(const QString& folder)
{
    // Every file of the folder with its bytes: a reader that changed or made one shows here.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        hash.addData(file.fileName().toUtf8());
        QFile f(file.filePath());
        if (f.open(QIODevice::ReadOnly))
            hash.addData(f.readAll());
    }
    return hash.result();
}

}  // namespace

// Every test starts from the same six pieces, which take ids 1 to 6 in the order of the calls
// below. Id 2 is the only one on L2.
class JournalReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString a = QStringLiteral("/listas/a.xls");
        // The arguments after the time are piece, pieces, row index and station name, as the
        // expected texts below show (R-1 piece 1/2 in row 0).
        file.Book("L1", a, "R-1", 1000, 1003, Utc("06:00:00.000"), 1, 2, 0, "Cortadora 1");
        file.Book("L2", a, "R-9", 700, 705, Utc("06:05:00.000"));
        // The clock stepped back: booked later, kept earlier; and two pieces at the same time.
        file.Book("L1", a, "R-1", 1000, 998, Utc("05:59:00.000"), 2, 2, 0, "Cortadora 1");
        // Both R-2 pieces share one time, so only their ids can order them.
        file.Book("L1", a, "R-2", 500, 501, Utc("06:10:00.000"), 1, 2, 1, "Cortadora 1");
        file.Book("L1", a, "R-2", 500, 499, Utc("06:10:00.000"), 2, 2, 1, "Cortadora 1");
        // Booked at 14:00 exactly, on the edge of the range used below, to show that the end is
        // excluded.
        file.Book("L1", a, "R-3", 250, 250, Utc("14:00:00.000"), 1, 1, 2, "Cortadora Uno");
    }

    JournalFile file;
};

TEST_F(JournalReaderTest, StationsAndAStationsPiecesInTheRangeInBookingOrder)
{
    record::JournalReader reader;
    ASSERT_TRUE(reader.Open(file.Path())) << reader.Problem().toStdString();
    EXPECT_TRUE(reader.Problem().isEmpty());

    // One entry per station. L1 carries "Cortadora Uno", the name given with its last booking (id
    // 6), not "Cortadora 1" from its earlier ones.
    const std::optional<std::vector<JournalStation>> stations = reader.Stations();
    ASSERT_TRUE(stations) << reader.Problem().toStdString();
    EXPECT_EQ(*stations, (std::vector<JournalStation>{{"L1", "Cortadora Uno"}, {"L2", "Linea L2"}}));

    // Ordered by time first, so id 3 at 05:59 comes before id 1 at 06:00; the two R-2 pieces at
    // 06:10 keep their id order. R-3 at 14:00 is left out because the end is excluded.
    EXPECT_EQ(PieceTexts(ReadAll(reader, "L1", Utc("05:00:00.000"), Utc("14:00:00.000"))),
              (QStringList{
                  "2026-03-10T05:59:00.000Z|2026-03-10T06:59:00.000+01:00|a.xls|R-1|0|1000|998|2/2",
                  "2026-03-10T06:00:00.000Z|2026-03-10T07:00:00.000+01:00|a.xls|R-1|0|1000|1003|1/2",
                  "2026-03-10T06:10:00.000Z|2026-03-10T07:10:00.000+01:00|a.xls|R-2|1|500|501|1/2",
                  "2026-03-10T06:10:00.000Z|2026-03-10T07:10:00.000+01:00|a.xls|R-2|1|500|499|2/2",
              }));
    // From included, to excluded, whatever the offset the range is given in.
    EXPECT_EQ(ReadAll(reader, "L1", Utc("06:10:00.000").toOffsetFromUtc(7200), Utc("14:00:00.001")).size(),
              3u);
    // One millisecond past 06:10 drops both R-2 pieces, and the end at 14:00 drops R-3, so nothing
    // is left.
    EXPECT_TRUE(ReadAll(reader, "L1", Utc("06:10:00.001"), Utc("14:00:00.000")).empty());
    // A station with no pieces gives an empty read, which still counts as a success.
    EXPECT_TRUE(ReadAll(reader, "L9", Utc("00:00:00.000"), Utc("23:00:00.000")).empty());

    // A read no one waits for stops where it is told.
    int handed = 0;
    // The callback returns false on the second piece, so the read stops there and still reports
    // success.
    EXPECT_TRUE(reader.ReadPieces("L1", Utc("00:00:00.000"), Utc("23:00:00.000"),
                                  [&](BookedPiece&&) { return ++handed < 2; }));
    EXPECT_EQ(handed, 2);

    // Each with its entry's id; told an entry, only the pieces up to it (a reader that goes on
    // from there with EntriesAfter).
    std::vector<int64_t> ids;
    // With 4 as the last entry, ids 1, 3 and 4 of L1 are read; id 2 is on L2 and id 5 is past the
    // limit. They come in time order: 3, 1, 4.
    EXPECT_TRUE(reader.ReadPieces(
        "L1", Utc("00:00:00.000"), Utc("23:00:00.000"),
        [&](BookedPiece&& p) {
            ids.push_back(p.id);
            return true;
        },
        4));
    EXPECT_EQ(ids, (std::vector<int64_t>{3, 1, 4}));
}

TEST_F(JournalReaderTest, EntriesAfterAnIdInTheJournalsOrderWithEveryColumn)
{
    const RecordPlace place{QStringLiteral("L1"), QStringLiteral("Cortadora 1"),
                            QStringLiteral("/listas/b.xls")};
    record::Journal& journal = file.Journal();
    // This becomes entry 7: row 3, reference R-4 and value 1200, with no piece columns.
    ASSERT_TRUE(journal.RecordEvent(
        place, {RunEvent::Kind::RowStarted, RunEvent::Cause::RunButton, 3, QStringLiteral("R-4"), 1200}));
    // Entry 8 carries no row, reference or value, so every column after its kind prints "-".
    ASSERT_TRUE(journal.RecordEvent(place, {RunEvent::Kind::LinkLost, RunEvent::Cause::None, {}, {}, {}}));

    record::JournalReader reader;
    ASSERT_TRUE(reader.Open(file.Path())) << reader.Problem().toStdString();
    // Ids strictly above 5, at most 10 of them. This is entry 6 (R-3) plus the two events just
    // recorded.
    const std::optional<std::vector<JournalEntry>> entries = reader.EntriesAfter(5, 10);
    ASSERT_TRUE(entries) << reader.Problem().toStdString();
    EXPECT_EQ(EntryTexts(*entries), (QStringList{
                                        "6|L1|a.xls|piece|-|2|R-3|250|250|1|1|-",
                                        "7|L1|b.xls|row_started|run|3|R-4|-|-|-|-|1200",
                                        "8|L1|b.xls|link_lost|-|-|-|-|-|-|-|-",
                                    }));
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_TRUE(entries->at(0).IsPiece());
    EXPECT_FALSE(entries->at(1).IsPiece());
    EXPECT_TRUE(entries->at(1).timeUtc.endsWith(u'Z')) << entries->at(1).timeUtc.toStdString();

    // Not filtered by station: ids 1 (L1) and 2 (L2) are both pieces, and the limit of 2 stops
    // there.
    const std::optional<std::vector<JournalEntry>> first = reader.EntriesAfter(0, 2);
    ASSERT_TRUE(first);
    EXPECT_EQ(EntryTexts(*first).join(u' ').count(QStringLiteral("|piece|")), 2);
    EXPECT_EQ(first->back().id, 2);
    // Past the last id, or with a limit of 0, the result is an empty list rather than a failure.
    EXPECT_TRUE(reader.EntriesAfter(8, 10)->empty());
    EXPECT_TRUE(reader.EntriesAfter(0, 0)->empty());

    // A piece's tolerance as it was booked with, none for the others.
    file.Book("L1", QStringLiteral("/listas/b.xls"), "R-5", 300, 304, Utc("15:00:00.000"), 1, 1, 4, QString(),
              3);
    const std::optional<std::vector<JournalEntry>> tolerated = reader.EntriesAfter(8, 10);
    ASSERT_TRUE(tolerated && tolerated->size() == 1u);
    EXPECT_EQ(tolerated->front().tolerance, 3);
    // Entry 6 was booked without a tolerance, so it carries none.
    EXPECT_EQ(entries->at(0).tolerance, std::nullopt);
}

// One reader per thread: each opens, reads and closes on its own thread while the console books.
TEST_F(JournalReaderTest, ReadersOnOtherThreadsReadWhatTheConsoleCommittedWhileItBooks)
{
    // Cleared only after the last booking returns; the readers watch it to know when to make their
    // final pass.
    std::atomic<bool> booking{true};
    std::atomic<int> failures{0};
    // One slot per reader thread, each written only by its own thread.
    std::atomic<size_t> lastSeen[2] = {0, 0};
    auto readUntilDone = [&](int k) {
        // Captures everything by reference except k, which picks the thread's slot in lastSeen.
        return QThread::create([&, k] {
            record::JournalReader reader;
            if (!reader.Open(file.Path())) {
                ++failures;
                return;
            }
            size_t seen = 0;
            for (bool last = false; !last;) {
                // The flag is sampled before the read, so the final pass begins after all 40
                // bookings were made and must see every one.
                last = !booking;  // a read begun after the last booking
                std::vector<BookedPiece> pieces;
                if (!reader.ReadPieces("L1", Utc("00:00:00.000"), Utc("23:00:00.000"), [&](BookedPiece&& p) {
                        pieces.push_back(std::move(p));
                        return true;
                    }))
                    ++failures;
                // A count lower than the last read means committed pieces were lost between reads.
                if (pieces.size() < seen)  // what was committed stays
                    ++failures;
                seen = pieces.size();
            }
            lastSeen[k] = seen;
        });
    };
    // QThread::create hands back a raw pointer; the unique_ptr deletes each thread once this test
    // ends.
    std::unique_ptr<QThread> readers[] = {std::unique_ptr<QThread>(readUntilDone(0)),
                                          std::unique_ptr<QThread>(readUntilDone(1))};
    for (auto& r : readers)
        r->start();
    for (int k = 0; k < 40; ++k)
        file.Book("L1", "/listas/c.xls", "R-7", 300, 300 + k % 3, Utc("08:00:00.000").addSecs(k), k + 1, 40);
    booking = false;
    for (auto& r : readers)
        ASSERT_TRUE(r->wait(30000));
    EXPECT_EQ(failures, 0);
    // The last read of each has every piece of L1.
    EXPECT_EQ(lastSeen[0], 5u + 40u);
    EXPECT_EQ(lastSeen[1], 5u + 40u);
}

TEST(JournalReaderRefusalTest, AFileThatIsNoJournalItReadsIsRefusedInWordsAndLeftAsItWas)
{
    QTemporaryDir dir;
    // A failed open is only an EXPECT; the path is returned either way so the case list can be
    // built.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    QString otherProgram = dir.filePath(QStringLiteral("other.sqlite"));
    // A database with a journal table but no schema_version at all.
    JournalReader(otherProgram).Exec(QStringLiteral("CREATE TABLE journal (id INTEGER)"));
    // Its own versions, this journal's version and a feed_cursor table: no journal without the mark.
    QString otherVersioned = dir.filePath(QStringLiteral("other-versioned.sqlite"));
    {
        JournalReader other(otherVersioned);
        other.Exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
        other.Exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                       .arg(record::Journal::kSchemaVersion));
        other.Exec(QStringLiteral(
            "CREATE TABLE feed_cursor (client_id TEXT PRIMARY KEY, acked_id INTEGER NOT NULL)"));
        other.Exec(QStringLiteral("CREATE TABLE journal (id INTEGER PRIMARY KEY)"));
    }
    QString newer = dir.filePath(QStringLiteral("newer.sqlite"));
    QString damaged;
    {
        // The good journal is closed before its file is read, so the copy and the damaged bytes
        // both come from a file that no connection holds open.
        JournalFile good;
        good.Book("L1", "/a.xls", "R", 1, 1, Utc("06:00:00.000"));
        good.Journal().Close();
        QFile f(good.Path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        ASSERT_TRUE(QFile::copy(good.Path(), newer));
        bytes.replace(0, 16, QByteArray(16, 'x'));  // the header names no SQLite file any more
        damaged = write(QStringLiteral("damaged.sqlite"), bytes);
    }
    // A real journal whose only fault is a schema one past the version this build knows.
    JournalReader(newer).Exec(
        QStringLiteral("UPDATE schema_version SET version = %1").arg(record::Journal::kSchemaVersion + 1));

    // Each path with a phrase its refusal must contain. "file is not a database" is SQLite's own
    // message. An empty file opens as an empty SQLite database, so it is refused by the journal
    // check instead.
    const struct {
        QString path;
        QString why;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.sqlite")), QStringLiteral("el fichero no existe")},
        {dir.filePath(QStringLiteral("carpeta")), QStringLiteral("no es un fichero")},
        {write(QStringLiteral("text.sqlite"), "not a database, only some text that goes on and on\n"),
         QStringLiteral("file is not a database")},
        {write(QStringLiteral("empty.sqlite"), ""), QStringLiteral("no es un registro de producción")},
        {damaged, QStringLiteral("file is not a database")},
        {otherProgram, QStringLiteral("no es un registro de producción")},
        {otherVersioned, QStringLiteral("no es un registro de producción")},
        {newer, QStringLiteral("versión más nueva del programa (esquema %1)")
                    .arg(record::Journal::kSchemaVersion + 1)},
    };
    // Made after the case list and before the fingerprint; as a folder it is not hashed.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("carpeta")));
    // Taken after every case file exists, so any file the reader or cursor creates or changes
    // alters the hash.
    const QByteArray before = Fingerprint(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Every refusal starts with the path in native separators, then a colon and the reason.
        const QString start = QStringLiteral("No se puede leer el registro de producción (") +
                              QDir::toNativeSeparators(c.path) + QStringLiteral("): ");
        record::JournalReader reader;
        EXPECT_FALSE(reader.Open(c.path));
        EXPECT_TRUE(reader.Problem().startsWith(start)) << reader.Problem().toStdString();
        EXPECT_TRUE(reader.Problem().contains(c.why)) << reader.Problem().toStdString();
        // Nothing to read from a reader that is not open, and it says why.
        EXPECT_FALSE(reader.Stations());
        EXPECT_FALSE(reader.EntriesAfter(0, 10));
        EXPECT_TRUE(reader.Problem().startsWith(start)) << reader.Problem().toStdString();

        FeedCursor cursor;
        // The feed cursor refuses the same files with the same opening words, and it keeps nothing
        // while it is not open.
        EXPECT_FALSE(cursor.Open(c.path, QStringLiteral("L1")));
        EXPECT_TRUE(cursor.Problem().startsWith(start)) << cursor.Problem().toStdString();
        EXPECT_FALSE(cursor.Keep(3));
    }
    EXPECT_EQ(Fingerprint(dir.path()), before);  // nothing made, nothing changed
    // A check apart from the fingerprint: a file created at the missing path would also change the
    // hash, but this names the case.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.sqlite"))));
}
