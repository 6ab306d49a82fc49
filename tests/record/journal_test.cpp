// The production journal on its own, on real files: what an entry keeps, the file's mode and
// schema, an older file brought forward, and the files it must leave alone.

#include "journal_reader.h"

#include "common/settings.h"
#include "record/journal.h"
#include "support/other_user.h"
#include "support/temp_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using record::Journal;
using run::CutBooking;
using run::RecordPlace;
using run::RunEvent;

namespace {

// The place every booking and event below is made at; its three texts come back in the station_id,
// station_name and workbook columns, so a piece row read with kPieceColumns starts "L1|Linea
// L1|/listas/pedido.xls".
const RecordPlace kPlace{QStringLiteral("L1"), QStringLiteral("Linea L1"),
                         QStringLiteral("/listas/pedido.xls")};

// Fills only the six fields given; any other field of the booking, such as tolerance, keeps its
// default unless the test sets it afterwards. The length is what comes back as the target column:
// Booking(2, "R-2", 1495, 1502, 2, 3) reads back as "2|R-2|1495|1502|2|3" after the place.
CutBooking Booking(int index, const QString& reference, int32_t length, int32_t measured, int32_t piece,
                   int32_t pieces)
{
    CutBooking booking;
    booking.index = index;
    booking.reference = reference;
    booking.length = length;
    booking.measured = measured;
    booking.piece = piece;
    booking.pieces = pieces;
    return booking;
}

// Gives an empty array when the path cannot be opened for reading, so such a path compares as
// empty both before and after a refused Open.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Value gives an invalid QVariant when the table has no row, and that converts to 0 here.
int Version(JournalReader& reader)
{
    return reader.Value(QStringLiteral("SELECT version FROM schema_version")).toInt();
}

// Opening WriteOnly truncates the file first; true only when every byte was written, so a short
// write fails the check that plants a bad file.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Ordered by id, so rows come out in the order they were booked; the columns after the place
// follow Booking's parameters, with the length under target.
const QString kPieceColumns = QStringLiteral(
    "SELECT station_id, station_name, workbook, row_index, reference, target, measured, piece, pieces "
    "FROM pieces ORDER BY id");
// Columns an event leaves unset come back as "-", since Rows writes that for a NULL column.
const QString kEventColumns =
    QStringLiteral("SELECT kind, cause, row_index, reference, value FROM journal ORDER BY id");

}  // namespace

// Each test gets a fresh temporary directory that is removed with the fixture; Path only names a
// file inside it and creates nothing.
class JournalTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return temp.filePath(name); }

    QTemporaryDir temp;
};

TEST_F(JournalTest, NewFileIsMadeInItsFolderInWalModeWithTheSchema)
{
    // The folders above the file do not exist yet, so Open has to make them before the file.
    const QString path = Path(QStringLiteral("nueva/carpeta/produccion.sqlite"));
    Journal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString();
    EXPECT_TRUE(journal.Ready());
    EXPECT_TRUE(journal.Problem().isEmpty());
    EXPECT_TRUE(QFile::exists(path));

    // A second connection, opened only after the journal is open, sees what the journal committed
    // on creation.
    JournalReader reader(path);
    // SQLite reports the mode in lower case.
    EXPECT_EQ(reader.Value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(Version(reader), Journal::kSchemaVersion);
    // One row in schema_version, and an empty journal table: opening alone records nothing.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT count(*) FROM schema_version")), QStringList{"1"});
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT count(*) FROM journal")), QStringList{"0"});
}

TEST_F(JournalTest, APieceKeepsWhereWhenAndWhatWasMeasured)
{
    Journal journal;
    ASSERT_TRUE(journal.Open(Path(QStringLiteral("produccion.sqlite"))));
    // The booking is bracketed by two UTC readings, so its stored UTC time must fall between them.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(journal.RecordPiece(kPlace, Booking(2, QStringLiteral("R-2"), 1495, 1502, 2, 3)));
    const QDateTime after = QDateTime::currentDateTimeUtc();

    JournalReader reader(Path(QStringLiteral("produccion.sqlite")));
    EXPECT_EQ(reader.Rows(kPieceColumns), QStringList{"L1|Linea L1|/listas/pedido.xls|2|R-2|1495|1502|2|3"});
    const QStringList times = reader.Rows(QStringLiteral("SELECT time_utc, time_local FROM pieces"));
    ASSERT_EQ(times.size(), 1);
    // Rows joins columns with "|", and neither ISO text contains one, so splitting gives back the
    // two times.
    const QStringList both = times[0].split(u'|');
    const QDateTime utc = QDateTime::fromString(both[0], Qt::ISODateWithMs);
    const QDateTime local = QDateTime::fromString(both[1], Qt::ISODateWithMs);
    ASSERT_TRUE(utc.isValid()) << both[0].toStdString();
    ASSERT_TRUE(local.isValid()) << both[1].toStdString();
    // The UTC text ends in "Z"; the local one instead carries an offset.
    EXPECT_TRUE(both[0].endsWith(u'Z')) << both[0].toStdString();
    EXPECT_GE(utc, before);
    EXPECT_LE(utc, after);
    // The same moment, as the station's clock showed it, with the offset that says so.
    EXPECT_EQ(local, utc);
    // QDateTime equality compares instants, so the check above only says both texts name the same
    // moment; these two pin that the local text shows the local offset and wall time for that
    // moment.
    EXPECT_EQ(local.offsetFromUtc(), utc.toLocalTime().offsetFromUtc()) << both[1].toStdString();
    EXPECT_EQ(local.time(), utc.toLocalTime().time());
}

TEST_F(JournalTest, TextsAreKeptAsTheOperatorTypedThem)
{
    // Quotes, a statement-like text, placeholder-like "?" and ":ref", non-ASCII letters and an
    // empty text; each must come back unchanged in every column it is put in.
    const QString texts[] = {
        QStringLiteral("O'Brien"),
        QStringLiteral("R-1'); DROP TABLE journal; --"),
        QStringLiteral("Cañón «Ñandú» ½\""),
        QStringLiteral("?"),
        QStringLiteral(":ref"),
        QStringLiteral(""),
    };
    Journal journal;
    ASSERT_TRUE(journal.Open(Path(QStringLiteral("produccion.sqlite"))));
    QStringList expected;
    int index = 0;
    for (const QString& text : texts) {
        // The same text goes into the station id, the station name and the workbook path, so all
        // three place columns are tried with it too.
        const RecordPlace place{text, text + QStringLiteral(" nombre"),
                                QStringLiteral("C:\\listas\\") + text};
        ASSERT_TRUE(journal.RecordPiece(place, Booking(index, text, 100, 101, 1, 1))) << text.toStdString();
        // The expected row is joined exactly as Rows joins it; for the empty text the cells stay
        // empty rather than "-", so the test also requires an empty text to be stored as empty and
        // not as NULL.
        expected << QStringList{place.stationId,
                                place.stationName,
                                place.workbook,
                                QString::number(index),
                                text,
                                "100",
                                "101",
                                "1",
                                "1"}
                        .join(u'|');
        ++index;
    }
    JournalReader reader(Path(QStringLiteral("produccion.sqlite")));
    EXPECT_EQ(reader.Rows(kPieceColumns), expected);
}

TEST_F(JournalTest, EventsKeepKindCauseRowAndValue)
{
    using Kind = RunEvent::Kind;
    using Cause = RunEvent::Cause;
    // Pairs an event with the row it must leave in kEventColumns order.
    struct Case {
        RunEvent event;
        const char* row;  // kind|cause|row_index|reference|value
    };
    // A default-constructed reference ({}) and a missing row or value are expected as "-", i.e.
    // NULL; kinds and causes are stored as lower-case names with underscores, such as
    // PendingMeasureDropped as "pending_measure_dropped", and Cause::None as NULL.
    const Case cases[] = {
        {{Kind::ListLoaded, Cause::None, std::nullopt, {}, 12}, "list_loaded|-|-|-|12"},
        {{Kind::RowStarted, Cause::RunButton, 0, "R-1", 1495}, "row_started|run|0|R-1|1495"},
        {{Kind::RowStarted, Cause::Automatic, 1, "R-2", 800}, "row_started|automatic|1|R-2|800"},
        {{Kind::RowFinished, Cause::None, 1, "R-2", 1603}, "row_finished|-|1|R-2|1603"},
        {{Kind::ListFinished, Cause::None, 1, "R-2", std::nullopt}, "list_finished|-|1|R-2|-"},
        {{Kind::RunAbandoned, Cause::Load, 3, "R-4", std::nullopt}, "run_abandoned|load|3|R-4|-"},
        {{Kind::RunAbandoned, Cause::Deselection, 0, "R-1", std::nullopt},
         "run_abandoned|deselection|0|R-1|-"},
        {{Kind::RunAbandoned, Cause::PendingMeasureDropped, 0, "R-1", 1502},
         "run_abandoned|pending_measure_dropped|0|R-1|1502"},
        {{Kind::LinkLost, Cause::None, std::nullopt, {}, std::nullopt}, "link_lost|-|-|-|-"},
        {{Kind::LinkBack, Cause::None, 2, "R-3", std::nullopt}, "link_back|-|2|R-3|-"},
        {{Kind::PreselectionByHand, Cause::None, std::nullopt, {}, 0}, "preselection_by_hand|-|-|-|0"},
        {{Kind::CounterByHand, Cause::None, 2, "R-3", 0}, "counter_by_hand|-|2|R-3|0"},
    };
    Journal journal;
    ASSERT_TRUE(journal.Open(Path(QStringLiteral("produccion.sqlite"))));
    QStringList expected;
    for (const Case& c : cases) {
        // Recorded in array order, which the id order of the journal must reproduce.
        ASSERT_TRUE(journal.RecordEvent(kPlace, c.event)) << c.row;
        expected << QString::fromUtf8(c.row);
    }
    JournalReader reader(Path(QStringLiteral("produccion.sqlite")));
    EXPECT_EQ(reader.Rows(kEventColumns), expected);
    // All twelve events carry the one place, so exactly one distinct place row comes back.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT DISTINCT station_id, station_name, workbook FROM journal")),
              QStringList{"L1|Linea L1|/listas/pedido.xls"});
    // Events go only into the journal table; none shows up among the pieces.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT count(*) FROM pieces")), QStringList{"0"});
}

// Events and pieces share the journal table and its id sequence, so their relative order must
// survive both a new Journal object and a second Open on the same object.
TEST_F(JournalTest, EntriesFollowEachOtherAcrossReopening)
{
    const QString path = Path(QStringLiteral("produccion.sqlite"));
    {
        // Closed when this block ends, before the second object opens the file.
        Journal journal;
        ASSERT_TRUE(journal.Open(path));
        ASSERT_TRUE(journal.RecordEvent(kPlace, {RunEvent::Kind::RowStarted, RunEvent::Cause::RunButton, 0,
                                                 QStringLiteral("R-1"), 1495}));
        ASSERT_TRUE(journal.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1502, 1, 2)));
    }
    Journal journal;
    ASSERT_TRUE(journal.Open(path));
    ASSERT_TRUE(journal.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1499, 2, 2)));
    // Opened a second time in the same journal object: still one file, one order.
    ASSERT_TRUE(journal.Open(path));
    ASSERT_TRUE(journal.RecordEvent(
        kPlace, {RunEvent::Kind::RowFinished, RunEvent::Cause::None, 0, QStringLiteral("R-1"), 3001}));

    JournalReader reader(path);
    // Events keep their number in value and leave measured NULL; pieces do the opposite, e.g.
    // "row_started|-|1495" against "piece|1502|-".
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT kind, measured, value FROM journal ORDER BY id")),
              (QStringList{"row_started|-|1495", "piece|1502|-", "piece|1499|-", "row_finished|-|3001"}));
    EXPECT_EQ(Version(reader), Journal::kSchemaVersion);
}

// A file of the first schema, as the first program that wrote journals left it.
TEST_F(JournalTest, AnOlderFileIsBroughtForwardWithItsEntries)
{
    const QString path = Path(QStringLiteral("produccion.sqlite"));
    {
        // Builds a first-schema file by hand through a separate connection: version 1, a journal
        // table with no tolerance or list_id column, pieces as a view, and one piece. The
        // connection closes at the end of the block, before the journal opens the file.
        JournalReader old(path);
        old.Exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        old.Exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
        old.Exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"));
        old.Exec(QStringLiteral(
            "CREATE TABLE journal (id INTEGER PRIMARY KEY, time_utc TEXT NOT NULL, time_local TEXT NOT NULL,"
            " station_id TEXT NOT NULL, station_name TEXT NOT NULL, workbook TEXT NOT NULL,"
            " kind TEXT NOT NULL, cause TEXT, row_index INTEGER, reference TEXT, target INTEGER,"
            " measured INTEGER, piece INTEGER, pieces INTEGER, value INTEGER)"));
        old.Exec(QStringLiteral(
            "CREATE VIEW pieces AS SELECT id, time_utc, time_local, station_id, station_name, workbook,"
            " row_index, reference, target, measured, piece, pieces FROM journal WHERE kind = 'piece'"));
        old.Exec(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind, row_index,"
            " reference, target, measured, piece, pieces) VALUES ('2026-01-05T06:00:00.000Z',"
            " '2026-01-05T07:00:00.000+01:00', 'L1', 'Linea L1', '/listas/enero.xls', 'piece', 0, 'E-1',"
            " 1000, 1003, 1, 1)"));
    }

    Journal journal;
    // Open must bring the file to kSchemaVersion and keep the piece already in it.
    ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString();
    run::CutBooking withTolerance = Booking(0, QStringLiteral("R-1"), 1495, 1502, 1, 2);
    // Set after Booking, which leaves tolerance at its default.
    withTolerance.tolerance = 2;
    ASSERT_TRUE(journal.RecordPiece(kPlace, withTolerance));

    JournalReader reader(path);
    EXPECT_EQ(Version(reader), Journal::kSchemaVersion);
    // A piece keeps the tolerance it was booked with; those from before had none.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT tolerance FROM pieces ORDER BY id")),
              (QStringList{"-", "2"}));
    // Still one version row: bringing the file forward replaces the version instead of adding a
    // row.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT count(*) FROM schema_version")), QStringList{"1"});
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT reference, measured FROM pieces ORDER BY id")),
              (QStringList{"E-1|1003", "R-1|1502"}));
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT time_utc, workbook FROM pieces WHERE reference = 'E-1'")),
              QStringList{"2026-01-05T06:00:00.000Z|/listas/enero.xls"});
    // Bringing it forward also adds the index named journal_station_time.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = "
                                         "'journal_station_time'")),
              QStringList{"journal_station_time"});
    // Entries from before lists were kept belong to none: there is no list to give back.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT list_id FROM pieces ORDER BY id")), (QStringList{"-", "-"}));
    // With no list ever recorded there is nothing to give back for the station.
    EXPECT_FALSE(journal.UnfinishedList(QStringLiteral("L1")));
    // The mark is added on the way too, as on a new file.
    EXPECT_EQ(reader.Value(QStringLiteral("PRAGMA application_id")).toLongLong(), Journal::kApplicationId);
}

// A journal carries its own mark from its creation; an earlier console's journal, made before the
// mark, gets it when it is opened (see AnOlderFileIsBroughtForwardWithItsEntries).
TEST_F(JournalTest, AJournalCarriesItsOwnMark)
{
    const QString path = Path(QStringLiteral("marca.sqlite"));
    {
        // Closed at the end of the block, so the mark is read by another connection from a file
        // the journal has let go.
        Journal journal;
        ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString();
    }
    EXPECT_EQ(JournalReader(path).Value(QStringLiteral("PRAGMA application_id")).toLongLong(),
              Journal::kApplicationId);
}

// Files the journal must not write to: it says why, takes nothing, and the file stays as it was.
TEST_F(JournalTest, FilesItCannotUseStayAsTheyWereAndTakeNothing)
{
    // `what` labels the case in failure messages; `make` builds the bad file in a folder of its
    // own; `problem` must appear in Problem().
    struct Case {
        const char* what;
        std::function<QString(const QString& folder)> make;  // returns the journal's path
        const char* problem;                                 // a part of what the operator reads
    };
    const Case cases[] = {
        {"a file of garbage",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             QByteArray garbage;
             // 8192 bytes made by a fixed formula, so every run writes the same file.
             for (int k = 0; k < 8192; ++k)
                 garbage.append(char((k * 7919 + 13) % 251));
             EXPECT_TRUE(WriteAll(path, garbage));
             return path;
         },
         "No se puede abrir el registro de producción"},
        {"a journal whose first page was overwritten",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             {
                 Journal whole;
                 EXPECT_TRUE(whole.Open(path));
                 EXPECT_TRUE(whole.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1502, 1, 2)));
             }
             // A real journal with one piece; the size check makes sure there is a whole first
             // page of 4096 bytes to overwrite. Its first 100 bytes are kept and the rest of that
             // page is filled with 0xff, leaving the later pages as written.
             const QByteArray bytes = ReadAll(path);
             EXPECT_GE(bytes.size(), 4096);
             EXPECT_TRUE(WriteAll(path, bytes.left(100) + QByteArray(4096 - 100, '\xff') + bytes.mid(4096)));
             return path;
         },
         "No se puede abrir el registro de producción"},
        {"a newer program's journal",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             {
                 Journal journal;
                 EXPECT_TRUE(journal.Open(path));
             }
             // Version 99 is above kSchemaVersion; the problem must name that number.
             JournalReader(path).Exec(QStringLiteral("UPDATE schema_version SET version = 99"));
             return path;
         },
         "versión más nueva del programa (esquema 99)"},
        {"another program's database",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             // A database holding only an unrelated table, with no schema_version at all.
             JournalReader(path).Exec(QStringLiteral("CREATE TABLE clientes (nombre TEXT)"));
             return path;
         },
         "base de datos de otro programa"},
        // Versions kept as this journal keeps them, with none of its tables: once it got a
        // feed_cursor table and version 4.
        {"another program's database with a schema_version table of its own",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             // A version row of 1 with none of the journal's tables must not be taken for the
             // older journal brought forward above.
             JournalReader other(path);
             other.Exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
             other.Exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"));
             other.Exec(QStringLiteral("CREATE TABLE pedidos (numero INTEGER, cliente TEXT)"));
             return path;
         },
         "base de datos de otro programa"},
        // The same at this journal's version: it was switched to WAL mode.
        {"another program's database at the journal's version",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             // A version equal to kSchemaVersion and a table called journal with other columns
             // must still be refused.
             JournalReader other(path);
             other.Exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
             other.Exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)")
                            .arg(Journal::kSchemaVersion));
             other.Exec(QStringLiteral("CREATE TABLE journal (id INTEGER PRIMARY KEY, texto TEXT)"));
             return path;
         },
         "base de datos de otro programa"},
        {"a database with another program's mark",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             {
                 Journal journal;
                 EXPECT_TRUE(journal.Open(path));
             }
             // A real journal whose mark was then changed to another value.
             JournalReader(path).Exec(QStringLiteral("PRAGMA application_id = 1234"));
             return path;
         },
         "base de datos de otro programa"},
        {"a folder of that name",
         [](const QString& folder) {
             const QString path = folder + QStringLiteral("/produccion.sqlite");
             // mkpath creates the journal's path itself as a directory.
             EXPECT_TRUE(QDir().mkpath(path));
             return path;
         },
         "es una carpeta"},
        {"a folder that is a file",
         [](const QString& folder) {
             // A plain file sits where a parent folder of the journal should be.
             EXPECT_TRUE(WriteAll(folder + QStringLiteral("/config"), "no soy una carpeta"));
             return folder + QStringLiteral("/config/produccion.sqlite");
         },
         "No se puede abrir el registro de producción"},
    };
    // Each case gets its own numbered folder, so no case sees another's files.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = Path(QString::number(n++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = c.make(folder);
        // Taken before Open, to compare with the file after Close: a refused Open must leave every
        // byte as it was.
        const QByteArray bytes = ReadAll(path);

        Journal journal;
        EXPECT_FALSE(journal.Open(path));
        EXPECT_FALSE(journal.Ready());
        const QString problem = journal.Problem();
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << problem.toStdString();
        // The path appears with native separators, as the operator would type it.
        EXPECT_TRUE(problem.contains(QDir::toNativeSeparators(path))) << problem.toStdString();
        // After a refused Open both kinds of entry are refused, and the problem is still reported.
        EXPECT_FALSE(journal.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1502, 1, 2)));
        EXPECT_FALSE(journal.RecordEvent(kPlace, {}));
        EXPECT_FALSE(journal.Problem().isEmpty());
        journal.Close();
        EXPECT_EQ(ReadAll(path), bytes);
    }
}

TEST_F(JournalTest, AFolderTheUserCannotWriteInIsReported)
{
    const QString folder = Path(QStringLiteral("solo-lectura"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is made read-only and the temporary root readable, so an ordinary user can reach
    // the folder but not create a file in it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0);
    const QString path = folder + QStringLiteral("/produccion.sqlite");
    Journal journal;
    {
        // Switches away from root for this block only, since root could write in the read-only
        // folder anyway.
        AsOrdinaryUser user;
        if (!user.Effective())
            GTEST_SKIP() << "running as root and the switch to an ordinary user was refused";
        EXPECT_FALSE(journal.Open(path));
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // Permissions and user are back, yet the journal stays closed: a failed Open is not retried by
    // itself.
    EXPECT_FALSE(journal.Ready());
    // The message starts with the fixed text, then the path in parentheses, then a colon before
    // the reason.
    EXPECT_TRUE(journal.Problem().startsWith(QStringLiteral("No se puede abrir el registro de producción (") +
                                             path + QStringLiteral("): ")))
        << journal.Problem().toStdString();
    EXPECT_FALSE(journal.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1502, 1, 2)));
    // Nothing was left in the folder.
    EXPECT_FALSE(QFile::exists(path));
}

// Another program holding the file for writing longer than a booking waits: that entry is
// reported and lost, the journal stays open, and the next entry goes in once the file is free.
TEST_F(JournalTest, AWriteRefusedForAMomentDoesNotCloseTheJournal)
{
    const QString path = Path(QStringLiteral("produccion.sqlite"));
    Journal journal;
    ASSERT_TRUE(journal.Open(path));
    JournalReader other(path);
    // BEGIN IMMEDIATE takes the write lock in the other connection and holds it until COMMIT, so
    // the journal cannot write meanwhile.
    ASSERT_TRUE(other.Exec(QStringLiteral("BEGIN IMMEDIATE")));

    // This booking is refused, but the journal stays open and says why.
    EXPECT_FALSE(journal.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1502, 1, 3)));
    EXPECT_TRUE(journal.Ready());
    EXPECT_TRUE(
        journal.Problem().startsWith(QStringLiteral("No se puede escribir en el registro de producción (")))
        << journal.Problem().toStdString();

    // Releasing the lock lets the next booking in and clears the problem.
    ASSERT_TRUE(other.Exec(QStringLiteral("COMMIT")));
    EXPECT_TRUE(journal.RecordPiece(kPlace, Booking(0, QStringLiteral("R-1"), 1495, 1499, 2, 3)));
    EXPECT_TRUE(journal.Problem().isEmpty());
    // Only the second piece is stored: the refused one is not written again.
    EXPECT_EQ(other.Rows(QStringLiteral("SELECT piece, measured FROM pieces")), QStringList{"2|1499"});
}

TEST_F(JournalTest, ItsPlaceIsBesideTheSettingsUnlessTheStoreNamesOne)
{
    // A temporary settings store; the journal's default place is a file beside it.
    TempSettings settings;
    const QString folder = QFileInfo(settings.Path()).absolutePath();
    struct Case {
        const char* setting;  // nullptr: none
        QString path;
    };
    // No setting and an empty one both give the default file; an absolute path is used as it is; a
    // relative one is taken from the settings folder.
    const Case cases[] = {
        {nullptr, folder + QStringLiteral("/produccion.sqlite")},
        {"", folder + QStringLiteral("/produccion.sqlite")},
        {"/var/lib/corvalen/linea1.sqlite", QStringLiteral("/var/lib/corvalen/linea1.sqlite")},
        {"registro/linea1.sqlite", folder + QStringLiteral("/registro/linea1.sqlite")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "none");
        // Each case writes over the setting of the one before; the first case writes none at all.
        if (c.setting != nullptr)
            WriteSetting(QStringLiteral("record"), QStringLiteral("database"), QString::fromUtf8(c.setting));
        EXPECT_EQ(record::JournalPath(), c.path);
    }
}

namespace {

// Five fixed captions and widths around the rows given. As the tests below use them, the fourth
// cell counts pieces done and the fifth sums their measures: after pieces of 101 and 99, row
// "A|100|2|0|0" reads "A|100|2|2|200".
run::CutListSheet Sheet(const std::vector<QStringList>& rows)
{
    return {QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"},
            {120, 90, 60, 60, 90},
            rows};
}

// An event with only kind, row and cause; its reference and value keep their defaults.
RunEvent Event(RunEvent::Kind kind, std::optional<int> index = std::nullopt, RunEvent::Cause cause = {})
{
    RunEvent event;
    event.kind = kind;
    event.index = index;
    event.cause = cause;
    return event;
}

// A kept list as "rows joined by |, one per line; current: N".
QStringList Described(const std::optional<run::KeptList>& list)
{
    // "none" when no list is given back.
    if (!list)
        return {QStringLiteral("none")};
    QStringList lines;
    for (const QStringList& cells : list->sheet.rows)
        lines << cells.join(u'|');
    // "-" when the list has no current row.
    lines << QStringLiteral("current: %1").arg(list->currentRow ? QString::number(*list->currentRow) : "-");
    return lines;
}

}  // namespace

// The list comes back as the window had it: the rows as last kept (loaded or sorted) with each
// piece booked since laid on its row, the row the run was on, and only while pieces are left.
TEST_F(JournalTest, AnUnfinishedListComesBackWithItsProgress)
{
    using Kind = RunEvent::Kind;
    const QString path = Path(QStringLiteral("produccion.sqlite"));
    const QString L1 = QStringLiteral("L1");
    Journal journal;
    ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString();
    // A new journal has no list to give back.
    EXPECT_EQ(Described(journal.UnfinishedList(L1)), QStringList{"none"});

    // Row B came with one piece done from the workbook.
    ASSERT_TRUE(journal.RecordList(kPlace, Event(Kind::ListLoaded),
                                   Sheet({{"A", "100", "2", "0", "0"},
                                          {"B", "200", "3", "1", "201"},
                                          {"C", "300", "1", "0", "0", "nota"}})));
    // Rows come back as loaded, including the sixth cell of row C; no row has been started yet.
    EXPECT_EQ(Described(journal.UnfinishedList(L1)),
              (QStringList{"A|100|2|0|0", "B|200|3|1|201", "C|300|1|0|0|nota", "current: -"}));

    // Return values are not checked in this sequence; the lists read back afterwards show what was
    // recorded.
    journal.RecordEvent(kPlace, Event(Kind::RowStarted, 0, RunEvent::Cause::RunButton));
    journal.RecordPiece(kPlace, Booking(0, "A", 100, 101, 1, 2));
    journal.RecordPiece(kPlace, Booking(0, "A", 100, 99, 2, 2));
    journal.RecordEvent(kPlace, Event(Kind::RowFinished, 0));
    journal.RecordEvent(kPlace, Event(Kind::RowStarted, 1, RunEvent::Cause::Automatic));
    journal.RecordPiece(kPlace, Booking(1, "B", 200, 202, 2, 3));
    // Row A gets two pieces (101 + 99 = 200) and B adds 202 to its one piece of 201 (403); the
    // current row is 1, the last one started.
    const std::optional<run::KeptList> kept = journal.UnfinishedList(L1);
    EXPECT_EQ(Described(kept),
              (QStringList{"A|100|2|2|200", "B|200|3|2|403", "C|300|1|0|0|nota", "current: 1"}));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->workbook, kPlace.workbook);
    EXPECT_EQ(kept->sheet.captions, Sheet({}).captions);
    EXPECT_EQ(kept->sheet.widths, Sheet({}).widths);
    // The time of the last entry, taken within the last minute.
    EXPECT_LE(qAbs(kept->lastEntry.secsTo(QDateTime::currentDateTime())), 60);
    // Another station id has no list.
    EXPECT_EQ(Described(journal.UnfinishedList(QStringLiteral("L2"))), QStringList{"none"});

    // Sorted by reference, descending: later pieces name the rows by their new places.
    ASSERT_TRUE(journal.RecordList(kPlace, Event(Kind::ListSorted, 1),
                                   Sheet({{"C", "300", "1", "0", "0", "nota"},
                                          {"B", "200", "3", "2", "403"},
                                          {"A", "100", "2", "2", "200"}})));
    // B sits at row 1 in the sorted order too; this third piece makes it "3|601" (403 + 198),
    // while A, now at row 2, keeps its progress.
    journal.RecordPiece(kPlace, Booking(1, "B", 200, 198, 3, 3));
    // Finishing a row leaves the current row where it was.
    journal.RecordEvent(kPlace, Event(Kind::RowFinished, 1));
    EXPECT_EQ(Described(journal.UnfinishedList(L1)),
              (QStringList{"C|300|1|0|0|nota", "B|200|3|3|601", "A|100|2|2|200", "current: 1"}));

    // Taken up again by another program's journal after a restart, then finished.
    journal.Close();
    // A new Journal object on the same file after the first was closed.
    Journal again;
    ASSERT_TRUE(again.Open(path));
    const std::optional<run::KeptList> resumed = again.UnfinishedList(L1);
    ASSERT_TRUE(resumed);
    // The wait makes any time taken at the resume differ from the kept lastEntry, so the check
    // after ResumeList can tell them apart.
    QThread::msleep(5);
    ASSERT_TRUE(again.ResumeList(kPlace, *resumed));
    // Brought back again, it is still the list as it was at its last piece, not at the restart.
    EXPECT_EQ(again.UnfinishedList(L1)->lastEntry, resumed->lastEntry);
    again.RecordEvent(kPlace, Event(Kind::RowStarted, 0, RunEvent::Cause::RunButton));
    EXPECT_EQ(Described(again.UnfinishedList(L1)),
              (QStringList{"C|300|1|0|0|nota", "B|200|3|3|601", "A|100|2|2|200", "current: 0"}));
    // C's only piece makes every row done (C 1 of 1, B 3 of 3, A 2 of 2), so no list is left to
    // give back.
    again.RecordPiece(kPlace, Booking(0, "C", 300, 303, 1, 1));
    EXPECT_EQ(Described(again.UnfinishedList(L1)), QStringList{"none"});

    JournalReader reader(path);
    // Every entry, including the sort and the resume, belongs to the list whose id is the first
    // entry's; the resume carries row 1, the current row when it was kept.
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT kind, row_index, list_id = (SELECT min(id) FROM journal)"
                                         " FROM journal ORDER BY id")),
              (QStringList{"list_loaded|-|1", "row_started|0|1", "piece|0|1", "piece|0|1", "row_finished|0|1",
                           "row_started|1|1", "piece|1|1", "list_sorted|1|1", "piece|1|1", "row_finished|1|1",
                           "list_resumed|1|1", "row_started|0|1", "piece|0|1"}));

    // A new list is the one given back from then on.
    ASSERT_TRUE(again.RecordList(kPlace, Event(Kind::ListLoaded), Sheet({{"D", "50", "4", "0", "0"}})));
    // A newly loaded list takes over, starting from its own rows with no current row.
    EXPECT_EQ(Described(again.UnfinishedList(L1)), (QStringList{"D|50|4|0|0", "current: -"}));
}

// What a resume reads is outside input: a kept list that is damaged, or a piece for a row the
// list does not have, gives back nothing or leaves the piece out; nothing crashes.
TEST_F(JournalTest, AKeptListThatIsDamagedIsNotGivenBack)
{
    const QString path = Path(QStringLiteral("produccion.sqlite"));
    Journal journal;
    ASSERT_TRUE(journal.Open(path));
    ASSERT_TRUE(
        journal.RecordList(kPlace, Event(RunEvent::Kind::ListLoaded), Sheet({{"A", "100", "2", "0", "0"}})));
    journal.RecordPiece(kPlace, Booking(0, "A", 100, 101, 1, 2));
    // Row 7 is not in the list; only row A's piece shows in what comes back, with the current row
    // 0.
    journal.RecordPiece(kPlace, Booking(7, "Z", 100, 101, 1, 2));  // no row 7
    EXPECT_EQ(Described(journal.UnfinishedList(QStringLiteral("L1"))),
              (QStringList{"A|100|2|1|101", "current: 0"}));

    // Three damages: text that is not JSON, an object whose rows are not an array, and an array
    // instead of an object.
    const char* const damages[] = {
        "UPDATE list_snapshots SET sheet = 'no es json'",
        "UPDATE list_snapshots SET sheet = '{\"captions\": [\"A\"], \"rows\": 5}'",
        "UPDATE list_snapshots SET sheet = '[1, 2]'",
    };
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        // A short-lived reader applies each damage in turn and closes; the journal must then give
        // back nothing and report a problem.
        JournalReader(path).Exec(QString::fromLatin1(damage));
        EXPECT_EQ(Described(journal.UnfinishedList(QStringLiteral("L1"))), QStringList{"none"});
        EXPECT_FALSE(journal.Problem().isEmpty());
    }
}
