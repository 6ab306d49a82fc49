// The report's data from a real journal file: which pieces a station and a range take, how they
// make rows, the deviations, and files that are no journal it can read.

#include "journal_file.h"

#include "report/production_report.h"
#include "report/report_tables.h"
#include "support/other_user.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <sys/stat.h>

using namespace report;

namespace {

// Formats each piece as time|reference|target|measured|deviation|row|piece/pieces. mid(11, 12)
// keeps the clock part of an ISO text such as "2026-03-10T06:00:00.000Z", giving "06:00:00.000".
// The row is the piece's index into data.rows, worked out by the reader: the 06:50 booking of
// b.xls passes no row, yet it shows 3 because its row is the fourth summary.
QStringList PieceTexts(const ProductionData& data)
{
    QStringList texts;
    for (const Piece& p : data.pieces)
        texts << QStringLiteral("%1|%2|%3|%4|%5|%6|%7/%8")
                     .arg(p.timeUtc.mid(11, 12), p.reference)
                     .arg(p.target)
                     .arg(p.measured)
                     .arg(p.Deviation())
                     .arg(p.row)
                     .arg(p.piece)
                     .arg(p.pieces);
    return texts;
}

// dirName() keeps only the workbook's last path component, so "/listas/a.xls" gives "a.xls". The
// mean deviation is fixed to four decimals so that a mean such as 5/3 compares as "1.6667".
QStringList RowTexts(const ProductionData& data)
{
    QStringList texts;
    for (const RowSummary& r : data.rows)
        texts << QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                     .arg(QDir(r.workbook).dirName(), r.reference)
                     .arg(r.target)
                     .arg(r.pieces)
                     .arg(r.totalMeasured)
                     .arg(r.meanDeviation, 0, 'f', 4)
                     .arg(r.largestDeviation);
    return texts;
}

// A stretch is a run of consecutive pieces in the same row, written as first piece + count : row.
// A row that another row interrupts gets a second stretch, as the R-1 piece at 06:30 does after
// R-2.
QStringList StretchTexts(const ProductionData& data)
{
    QStringList texts;
    for (const RowStretch& s : data.stretches)
        texts << QStringLiteral("%1+%2:%3").arg(s.firstPiece).arg(s.count).arg(s.row);
    return texts;
}

// Each test starts from nine bookings. Six L1 pieces lie inside 06:00–14:00, one L1 piece lies a
// millisecond before, one lies exactly at 14:00, and one piece is on L2, so the range edges and
// the station filter are both exercised.
class ReportDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString a = QStringLiteral("/listas/a.xls");
        const QString b = QStringLiteral("/listas/b.xls");
        // Pieces are grouped into rows by workbook, reference and target. The R-1 pieces at 1000
        // cm and 1200 cm make two rows, and so do the R-1 pieces of a.xls and b.xls.
        file.Book("L1", a, "R-0", 300, 301, Utc("05:59:59.999"));
        file.Book("L1", a, "R-1", 1000, 1003, Utc("06:00:00.000"), 1, 3);
        file.Book("L1", a, "R-1", 1000, 996, Utc("06:10:00.000"), 2, 3);
        file.Book("L2", a, "R-9", 700, 705, Utc("06:15:00.000"));
        file.Book("L1", a, "R-2", 500, 500, Utc("06:20:00.000"), 1, 1, 1);
        file.Book("L1", a, "R-1", 1000, 1001, Utc("06:30:00.000"), 3, 3);     // the list again: same row
        file.Book("L1", a, "R-1", 1200, 1195, Utc("06:40:00.000"), 1, 1, 2);  // same reference, other length
        file.Book("L1", b, "R-1", 1000, 1002, Utc("06:50:00.000"));           // same row of another list
        file.Book("L1", a, "R-3", 250, 249, Utc("14:00:00.000"));
    }

    JournalFile file;
};

TEST_F(ReportDataTest, AStationsPiecesInTheRangeMakeItsRows)
{
    // Each case gives a station and a range that includes from and excludes to. It lists, in
    // order, the exact piece, row and stretch texts expected.
    const struct {
        const char* what;
        QString station;
        QDateTime from, to;
        QStringList pieces, rows, stretches;
    } cases[] = {
        {"the shift: from included, to excluded",
         "L1",
         Utc("06:00:00.000"),
         Utc("14:00:00.000"),
         {"06:00:00.000|R-1|1000|1003|3|0|1/3", "06:10:00.000|R-1|1000|996|-4|0|2/3",
          "06:20:00.000|R-2|500|500|0|1|1/1", "06:30:00.000|R-1|1000|1001|1|0|3/3",
          "06:40:00.000|R-1|1200|1195|-5|2|1/1", "06:50:00.000|R-1|1000|1002|2|3|1/1"},
         {"a.xls|R-1|1000|3|3000|0.0000|-4", "a.xls|R-2|500|1|500|0.0000|0",
          "a.xls|R-1|1200|1|1195|-5.0000|-5", "b.xls|R-1|1000|1|1002|2.0000|2"},
         {"0+2:0", "2+1:1", "3+1:0", "4+1:2", "5+1:3"}},
        {"one millisecond before the shift",
         "L1",
         Utc("05:59:59.999"),
         Utc("06:00:00.000"),
         {"05:59:59.999|R-0|300|301|1|0|1/1"},
         {"a.xls|R-0|300|1|301|1.0000|1"},
         {"0+1:0"}},
        {"a range inside",
         "L1",
         Utc("06:10:00.000"),
         Utc("06:30:00.000"),
         {"06:10:00.000|R-1|1000|996|-4|0|2/3", "06:20:00.000|R-2|500|500|0|1|1/1"},
         {"a.xls|R-1|1000|1|996|-4.0000|-4", "a.xls|R-2|500|1|500|0.0000|0"},
         {"0+1:0", "1+1:1"}},
        {"the next shift starts at its start",
         "L1",
         Utc("14:00:00.000"),
         Utc("22:00:00.000"),
         {"14:00:00.000|R-3|250|249|-1|0|1/1"},
         {"a.xls|R-3|250|1|249|-1.0000|-1"},
         {"0+1:0"}},
        {"another station",
         "L2",
         Utc("06:00:00.000"),
         Utc("14:00:00.000"),
         {"06:15:00.000|R-9|700|705|5|0|1/1"},
         {"a.xls|R-9|700|1|705|5.0000|5"},
         {"0+1:0"}},
        {"an empty range", "L1", Utc("06:00:00.000"), Utc("06:00:00.000"), {}, {}, {}},
        {"a station the journal does not hold", "L9", Utc("00:00:00.000"), Utc("23:59:59.999"), {}, {}, {}},
        {"a range given in local time",
         "L1",
         Utc("06:00:00.000").toOffsetFromUtc(7200),
         Utc("06:10:00.000").toOffsetFromUtc(-3600),
         {"06:00:00.000|R-1|1000|1003|3|0|1/3"},
         {"a.xls|R-1|1000|1|1003|3.0000|3"},
         {"0+1:0"}},
    };
    // A fresh ProductionData and problem per case keep one case from leaking into the next. Worked
    // example for the shift: row 0 gathers 1003, 996 and 1001 against 1000. That is three pieces
    // and 3000 measured, with deviations 3, -4 and 1, so the mean is 0 and the largest is -4.
    for (const auto& c : cases) {
        ProductionData data;
        QString problem;
        // The ASSERT stops the whole test at the first case the reader cannot read, naming the
        // case and the reader's text.
        ASSERT_TRUE(ReadProduction(file.Path(), c.station, c.from, c.to, data, problem))
            << c.what << ": " << problem.toStdString();
        EXPECT_TRUE(problem.isEmpty()) << c.what;
        EXPECT_EQ(PieceTexts(data), c.pieces) << c.what;
        EXPECT_EQ(RowTexts(data), c.rows) << c.what;
        EXPECT_EQ(StretchTexts(data), c.stretches) << c.what;
    }
}

// All the hand-made pieces share reference R and target 1000, so Summarize makes a single row of
// them. For {999, 1003, 996} the deviations are -1, 3 and -4, so the mean is -2/3 and the largest
// is -4. For {1003, 997} the values 3 and -3 tie, and the first one, 3, is kept.
TEST_F(ReportDataTest, MeanAndLargestDeviationOfARow)
{
    // Largest in absolute value with its sign; of two as far from zero, the first.
    const struct {
        std::vector<int> measured;  // on a row of 1000 cm
        double mean;
        int largest;
    } cases[] = {
        {{1001, 1002, 1002}, 5.0 / 3, 2},
        {{999, 1003, 996}, -2.0 / 3, -4},
        {{1003, 997}, 0, 3},
        {{997, 1003}, 0, -3},
        {{1000}, 0, 0},
        {{900, 1150}, 25, 150},
    };
    for (const auto& c : cases) {
        ProductionData data;
        for (int m : c.measured) {
            Piece p;
            p.reference = QStringLiteral("R");
            p.target = 1000;
            p.measured = m;
            data.pieces.push_back(p);
        }
        // Summarize builds the rows from data.pieces alone, with no journal involved.
        Summarize(data);
        ASSERT_EQ(data.rows.size(), 1u);
        EXPECT_DOUBLE_EQ(data.rows[0].meanDeviation, c.mean) << ::testing::PrintToString(c.measured);
        EXPECT_EQ(data.rows[0].largestDeviation, c.largest) << ::testing::PrintToString(c.measured);
        EXPECT_EQ(data.rows[0].pieces, int(c.measured.size()));
    }
}

TEST_F(ReportDataTest, ReadsWhileTheConsoleWritesAndAfterItClosed)
{
    // The console's connection is open (the fixture's journal): the report sees what it committed.
    ProductionData data;
    QString problem;
    ASSERT_TRUE(ReadProduction(file.Path(), "L1", Utc("00:00:00.000"), Utc("23:00:00.000"), data, problem))
        << problem.toStdString();
    // Eight L1 pieces fall in 00:00–23:00, and the L2 piece is left out.
    EXPECT_EQ(data.pieces.size(), 8u);
    file.Book("L1", "/listas/a.xls", "R-4", 100, 101, Utc("15:00:00.000"));
    // The same data is passed again and ends with nine pieces, not seventeen, so a read replaces
    // what data held instead of appending to it.
    ASSERT_TRUE(ReadProduction(file.Path(), "L1", Utc("00:00:00.000"), Utc("23:00:00.000"), data, problem));
    EXPECT_EQ(data.pieces.size(), 9u);

    // The console has quit: its log is folded into the file and gone. A file the reader may not
    // write (in a folder it may) reads all the same, and reading leaves it as it was.
    file.Journal().Close();
    // With the console closed, SQLite's write-ahead log must be gone, so the bytes compared below
    // are the whole journal.
    ASSERT_FALSE(QFile::exists(file.Path() + QStringLiteral("-wal")));
    // The journal becomes read-only for everyone while its folder stays writable, so a reader that
    // wrote to the file itself would fail here.
    ASSERT_EQ(::chmod(qPrintable(file.Path()), 0444), 0);
    ASSERT_EQ(::chmod(qPrintable(file.Folder()), 0777), 0);  // the reader's own folder
    // The file's bytes are taken before the read and compared after it.
    QFile journal(file.Path());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray before = journal.readAll();
    journal.close();
    {
        AsOrdinaryUser user;
        ASSERT_TRUE(
            ReadProduction(file.Path(), "L1", Utc("00:00:00.000"), Utc("23:00:00.000"), data, problem))
            << problem.toStdString();
    }
    EXPECT_EQ(data.pieces.size(), 9u);
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    // The file must be byte for byte as it was before the read.
    EXPECT_EQ(journal.readAll(), before);
}

TEST_F(ReportDataTest, AReadNoOneWaitsForAnyMoreGivesNothing)
{
    // Stopped (the window asked for a newer read): nothing read, nothing wrong.
    std::stop_source stopped;
    // The stop is requested before the call, so the read must give up without reading.
    stopped.request_stop();
    ProductionData data;
    // Stale pieces and a non-empty problem show that a stopped read empties both instead of
    // leaving them behind.
    data.pieces.resize(3);
    QString problem = QStringLiteral("before");
    EXPECT_FALSE(ReadProduction(file.Path(), "L1", Utc("00:00:00.000"), Utc("23:00:00.000"), data, problem,
                                stopped.get_token()));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_TRUE(data.pieces.empty());
    EXPECT_TRUE(data.rows.empty());
    // Not stopped, the same read has them all.
    EXPECT_TRUE(ReadProduction(file.Path(), "L1", Utc("00:00:00.000"), Utc("23:00:00.000"), data, problem));
    // The same data and problem objects are reused with no token, and all eight pieces come back.
    EXPECT_EQ(data.pieces.size(), 8u);
}

TEST_F(ReportDataTest, StationsByIdWithTheirLatestName)
{
    // This booking carries a station name and is newer than all the fixture's bookings, so L1 must
    // report that name. The list holds one entry per id.
    file.Book("L1", "/listas/a.xls", "R-5", 100, 100, Utc("16:00:00.000"), 1, 1, 0, "Cortadora 1");
    std::vector<Station> stations;
    QString problem;
    ASSERT_TRUE(ReadStations(file.Path(), stations, problem)) << problem.toStdString();
    EXPECT_EQ(stations, (std::vector<Station>{{"L1", "Cortadora 1"}, {"L2", "Linea L2"}}));
}

// Seven unreadable paths are built here: a missing file, a folder, plain text, an empty file, an
// SQLite file with a spoiled header, an unrelated SQLite database, and a journal one schema
// version newer than this program reads.
TEST(ReportUnreadableJournalTest, AFileThatIsNoJournalItReadsIsAnErrorInWords)
{
    QTemporaryDir dir;
    // Writes raw bytes under the temporary folder and returns the file's path for a case.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.filePath(name);
    };
    // Creates an SQLite file through JournalReader, runs the given statements in it, and returns
    // its path.
    auto sqlite = [&](const QString& name, const QStringList& statements) {
        JournalReader db(dir.filePath(name));
        for (const QString& s : statements)
            db.Exec(s);
        return dir.filePath(name);
    };
    QString damaged;
    {
        // A real journal, closed so that its content sits in the main file, is the source of the
        // damaged copy.
        JournalFile good;
        good.Book("L1", "/a.xls", "R", 1, 1, Utc("06:00:00.000"));
        good.Journal().Close();
        QFile f(good.Path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        bytes.replace(0, 16, QByteArray(16, 'x'));  // the header names no SQLite file any more
        damaged = write(QStringLiteral("damaged.sqlite"), bytes);
    }
    // The journal is closed first, then schema_version is raised to one above kSchemaVersion, so
    // the case below expects that number in the message.
    JournalFile newer;
    newer.Journal().Close();
    JournalReader(newer.Path())
        .Exec(QStringLiteral("UPDATE schema_version SET version = %1")
                  .arg(record::Journal::kSchemaVersion + 1));

    // Each case pairs a path with a phrase the problem must contain. The empty file and the
    // foreign table both count as no production journal, while the text and the spoiled header get
    // SQLite's own "file is not a database".
    const struct {
        QString path;
        QString why;
    } cases[] = {
        {dir.filePath(QStringLiteral("missing.sqlite")), QStringLiteral("el fichero no existe")},
        {dir.path(), QStringLiteral("no es un fichero")},
        {write(QStringLiteral("text.sqlite"), "not a database, only some text that goes on and on\n"),
         QStringLiteral("file is not a database")},
        {write(QStringLiteral("empty.sqlite"), ""), QStringLiteral("no es un registro de producción")},
        {damaged, QStringLiteral("file is not a database")},
        {sqlite(QStringLiteral("other.sqlite"), {QStringLiteral("CREATE TABLE pieces (id INTEGER)")}),
         QStringLiteral("no es un registro de producción")},
        {newer.Path(), QStringLiteral("versión más nueva del programa (esquema %1)")
                           .arg(record::Journal::kSchemaVersion + 1)},
    };
    for (const auto& c : cases) {
        ProductionData data;
        data.pieces.resize(3);  // what a failed read leaves: nothing
        QString problem;
        EXPECT_FALSE(ReadProduction(c.path, "L1", Utc("00:00:00.000"), Utc("23:00:00.000"), data, problem))
            << c.path.toStdString();
        // Every failure starts with the same prefix, which names the path with the platform's
        // separators, followed by ": " and the reason.
        EXPECT_TRUE(problem.startsWith(QStringLiteral("No se puede leer el registro de producción (") +
                                       QDir::toNativeSeparators(c.path) + QStringLiteral("): ")))
            << problem.toStdString();
        EXPECT_TRUE(problem.contains(c.why)) << problem.toStdString();
        EXPECT_TRUE(data.pieces.empty()) << c.path.toStdString();
        std::vector<Station> stations;
        // ReadStations must refuse the same files, and it reuses the problem text already filled
        // in.
        EXPECT_FALSE(ReadStations(c.path, stations, problem)) << c.path.toStdString();
    }
}

}  // namespace

namespace {

// Numbers as a Spanish supervisor writes them, whatever the PC's locale says.
TEST(ReportNumbersTest, SpanishWayWhateverTheLocale)
{
    // The default locale is set to US English, so a pass here shows that SpanishNumber ignores
    // QLocale's default.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Each case's text is computed when the array is built, under the English default set above.
    // Thousands groups appear only from five digits (1500 but 10.500). Metres(10500) gives 105,00
    // because there are a hundred to the metre. -0.004 rounds to 0,00 and drops its sign.
    const struct {
        QString text;
        const char* expected;
    } cases[] = {
        {SpanishNumber(qint64(0)), "0"},
        {SpanishNumber(qint64(1500)), "1500"},  // four digits stay together
        {SpanishNumber(qint64(10500)), "10.500"},
        {SpanishNumber(qint64(-1234567)), "-1.234.567"},
        {SpanishNumber(19.99, 2), "19,99"},
        {SpanishNumber(-0.5, 2), "-0,50"},
        {SpanishNumber(-0.004, 2), "0,00"},  // rounds to nothing: no sign
        {SpanishNumber(12345.678, 2), "12.345,68"},
        {SpanishNumber(Metres(10500), 2), "105,00"},
        {Counted(1, QStringLiteral("fila"), QStringLiteral("filas")), "1 fila"},
        {Counted(0, QStringLiteral("fila"), QStringLiteral("filas")), "0 filas"},
        {Counted(12000, QStringLiteral("pieza"), QStringLiteral("piezas")), "12.000 piezas"},
        {WorkbookName(QStringLiteral("C:\\pedidos\\pedido 7.xls")), "pedido 7.xls"},
        {WorkbookName(QStringLiteral("/listas/pedido-8.xls")), "pedido-8.xls"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, QString::fromUtf8(c.expected));
    // Restores the system locale so later tests do not inherit English. This line is reached even
    // after a failing EXPECT, because EXPECT does not return.
    QLocale::setDefault(QLocale::system());
}

}  // namespace
