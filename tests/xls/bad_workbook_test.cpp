// Workbook streams the cut list cannot use: each is an error that says why.

#include "biff_builder.h"
#include "cfb_builder.h"
#include "xls/biff_file.h"
#include "xls/workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace xls_test;

namespace {

// One case: the stream, a text its error must contain, and the error kind, which defaults to
// Damaged so only the other kinds are spelled out in the table.
struct BadStream {
    const char* name;
    QByteArray stream;
    const char* message;
    xls::Error::Kind kind = xls::Error::Kind::Damaged;
};

// A cell record at row and column, both from 0, holding the double 1.
QByteArray Number(int row, int column) { return Rec(0x0203, At(row, column) + LeF64(1)); }

constexpr xls::Error::Kind Unsupported = xls::Error::Kind::Unsupported;

std::vector<BadStream> BadStreams()
{
    // good is a valid one-sheet stream; the two damaged variants below are copies of it.
    const QByteArray good = WorkbookStream({}, Number(0, 0));
    QByteArray offsetPastEnd = good;
    // The first 85 00 pair in this stream begins the sheet record; 4 bytes on, past its type and
    // length, its 32-bit sheet position is overwritten with a value far beyond the stream's end.
    offsetPastEnd.replace(good.indexOf(QByteArray("\x85\x00", 2)) + 4, 4, Le32(0x00FFFFFF));
    QByteArray cutRecord = good;
    // The stream ends with the 18-byte number cell and the 4-byte EOF; dropping 10 bytes removes
    // the EOF and leaves the cell with 8 of the 14 data bytes its length claims.
    cutRecord.truncate(good.size() - 10);
    return {
        {"BIFF4 workbook", Rec(0x0409, Le16(0) + Le16(0x0100) + Le16(0)) + Rec(0x000A, {}),
         "libro de Excel 4.0 o anterior: an Excel 4.0 (BIFF4) file", Unsupported},
        {"BIFF3 workbook", Rec(0x0209, Le16(0) + Le16(0x0010) + Le16(0)),
         "libro de Excel 4.0 o anterior: an Excel 3.0 (BIFF3) file", Unsupported},
        {"BIFF2 workbook", Rec(0x0009, Le16(0) + Le16(0x0010)),
         "libro de Excel 4.0 o anterior: an Excel 2.x (BIFF2) file", Unsupported},
        {"unknown BIFF version", WorkbookStream({}, Number(0, 0), true, 0x0700),
         "unknown BIFF version 0x0700", Unsupported},
        {"encrypted workbook", WorkbookStream(Rec(0x002F, Le16(1) + QByteArray(52, '\x11')), Number(0, 0)),
         "encrypted workbook", xls::Error::Kind::Encrypted},
        {"encrypted Excel 95 workbook",
         WorkbookStream5(Rec(0x002F, Le16(0x1234) + Le16(0x5678)), Number(0, 0)), "encrypted workbook",
         xls::Error::Kind::Encrypted},
        {"Excel 95 label longer than its record",
         WorkbookStream5({}, Rec(0x0204, At(0, 0) + Le16(40) + "corto")), "truncated data: LABEL text"},
        {"Excel 95 sheet name longer than its record",
         Bof5(0x0005) + Rec(0x0085, Le32(0) + Le16(0) + QByteArray(1, 30) + "Hoja") + Rec(0x000A, {}),
         "truncated data: BOUNDSHEET name"},
        {"cell beyond column IV", WorkbookStream({}, Number(0, 256)), "beyond the 256 columns"},
        {"MULRK beyond column IV",
         WorkbookStream(
             {}, Rec(0x00BD, Le16(0) + Le16(255) + Le16(15) + Le32(2) + Le16(15) + Le32(2) + Le16(256))),
         "beyond the 256 columns"},
        {"shared string that does not exist", WorkbookStream({}, Rec(0x00FD, At(0, 0) + Le32(3))),
         "LABELSST refers to shared string 3"},
        {"shared string running past its records",
         WorkbookStream(Rec(0x00FC, Le32(1) + Le32(1) + Le16(50) + QByteArray(1, 0) + QByteArray("corto")),
                        {}),
         "truncated string"},
        {"sheet position past the stream", offsetPastEnd, "beyond the workbook stream"},
        {"record cut short", cutRecord, "truncated"},
        {"worksheet without EOF", WorkbookStream({}, Number(0, 0)).chopped(4), "ends without an EOF"},
        {"not a workbook stream", QByteArray("PK\x03\x04 this is something else entirely"),
         "not a workbook stream"},
        {"empty stream", QByteArray(), "empty workbook stream"},
        {"label with an absurd length",
         WorkbookStream({}, Rec(0x0204, At(0, 0) + Le16(0xFFFF) + QByteArray(1, 1) + "ab")),
         "truncated string"},
    };
}

// Runs AreErrorsSayingWhy once for each BadStreams entry.
class BadWorkbooks : public testing::TestWithParam<BadStream> {};

TEST_P(BadWorkbooks, AreErrorsSayingWhy)
{
    const BadStream& c = GetParam();
    try {
        // In the mini stream the stream keeps its exact length (no padding).
        ASSERT_LT(c.stream.size(), 4096);
        // The stream is wrapped in a compound file first, so the reader gets a whole file rather
        // than a bare stream.
        xls::Workbook::FromBytes(BuildCfb(c.stream, {9, true}).bytes);
        // Reached only when FromBytes returned without throwing.
        ADD_FAILURE() << "no error";
    } catch (const xls::Error& e) {
        // A substring match, so the message may carry more text around the expected one; both
        // checks print the full message on failure.
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        EXPECT_EQ(e.kind(), c.kind) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Biff, BadWorkbooks, testing::ValuesIn(BadStreams()),
                         [](const testing::TestParamInfo<BadStream>& info) {
                             std::string n = info.param.name;
                             // Parameter names may hold only letters, digits and underscores, so
                             // everything else becomes '_': "BIFF4 workbook" gives
                             // "BIFF4_workbook". The cast keeps isalnum away from negative char
                             // values.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// Record streams stored as files of their own: Excel 2.x to 4.0 wrote worksheets that way, and
// they are refused by the name the operator knows, also through Open (the kind survives the
// file name added). A later stream without its compound file is what is left of a damaged one.
TEST(BareStreams, OldExcelFilesAreRefusedByName)
{
    const QByteArray cell = Number(0, 0);
    const QByteArray eof = Rec(0x000A, {});
    // Each case checks both the quick old-file test on the raw bytes and the error Open gives for
    // the same bytes saved as a file.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* message;
        xls::Error::Kind kind;
        bool old;  // LooksLikeOldExcelFile
    } cases[] = {
        {"Excel 97 stream", WorkbookStream({}, cell), "binary data", xls::Error::Kind::NotAWorkbook, false},
        {"Excel 95 stream", WorkbookStream5({}, cell).leftJustified(600, '\0'), "no compound file signature",
         xls::Error::Kind::NotAWorkbook, false},
        {"Excel 4.0 worksheet", Rec(0x0409, Le16(0) + Le16(0x0010) + Le16(0)) + cell + eof,
         "libro de Excel 4.0 o anterior", Unsupported, true},
        {"Excel 4.0 workbook", Rec(0x0409, Le16(0) + Le16(0x0100) + Le16(0)) + eof,
         "libro de Excel 4.0 o anterior", Unsupported, true},
        {"Excel 3.0 worksheet", Rec(0x0209, Le16(0) + Le16(0x0010) + Le16(0)) + cell + eof,
         "libro de Excel 4.0 o anterior", Unsupported, true},
        {"Excel 2.x worksheet",
         Rec(0x0009, Le16(2) + Le16(0x0010)) + Rec(0x0003, At(0, 0).left(4) + QByteArray(3, 0) + LeF64(1)) +
             eof,
         "libro de Excel 4.0 o anterior", Unsupported, true},
        {"a BOF of an unknown version", Rec(0x0809, Le16(0x0700) + Le16(0x0005) + Le32(0)) + eof,
         "binary data", xls::Error::Kind::NotAWorkbook, false},
    };
    // One temporary folder; every case rewrites the same bare.xls, truncating it first.
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // LooksLikeOldExcelFile sees only the bytes, while Open below also works from the file.
        EXPECT_EQ(xls::LooksLikeOldExcelFile(xls::ByteView(c.bytes.constData(), size_t(c.bytes.size()))),
                  c.old);
        const QString path = dir.filePath(QStringLiteral("bare.xls"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        try {
            xls::Workbook::Open(path);
            ADD_FAILURE() << "no error";
        } catch (const xls::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
    // A valid compound file must not look like an old worksheet; only its first 4096 bytes are
    // passed.
    EXPECT_FALSE(xls::LooksLikeOldExcelFile(
        xls::ByteView(BuildCfb(WorkbookStream({}, cell), {}).bytes.constData(), 4096)));
}

// ru_maxrss is the process's peak resident size so far, in kilobytes on Linux; a peak never falls,
// so a difference between two readings counts only how far the work between them raised it.
long PeakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(Memory, FollowsTheCellsInTheFileNotTheirColumns)
{
    // One number at column IV in every row: 1.2 MB of records, which a dense row layout would
    // turn into 65536 rows of 256 cells (about 270 MB).
    QByteArray sheet;
    // r runs from 0 to 65535 and the stored value equals the row index, so the last row holds
    // 65535.
    for (int r = 0; r < 65536; ++r)
        sheet += Rec(0x0203, At(r, 255) + LeF64(r));
    const QByteArray file = BuildCfb(WorkbookStream({}, sheet), {}).bytes;
    // Taken after the file is built, so only parsing is measured.
    const long before = PeakMemoryKb();
    const xls::Workbook book = xls::Workbook::FromBytes(file);
    // 48 * 1024 kilobytes is 48 MB, well under the dense layout's estimate.
    EXPECT_LT(PeakMemoryKb() - before, 48 * 1024);
    // Cell counts rows and columns from 1: record row 65535, column 255 is Cell(65536, 256).
    EXPECT_EQ(book.Sheet(1).Cell(65536, 256).number, 65535);
    // The column next to it was never written, so it reads Empty.
    EXPECT_EQ(book.Sheet(1).Cell(65536, 255).type, xls::CellValue::Type::Empty);
}

TEST(CellAddresses, BeyondTheWorksheetAreErrors)
{
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    // 65536 and 256 are the last valid row and column, so this write succeeds.
    sheet.SetText(65536, 256, QStringLiteral("última"));
    EXPECT_EQ(sheet.CellText(65536, 256), QStringLiteral("última"));
    // Each pair lies just past the last row or column, or at 0 or below; reading, reading as text
    // and writing must all throw for it.
    for (auto [row, column] : {std::pair{65537, 1}, {1, 257}, {0, 1}, {1, 0}, {-5, 3}}) {
        EXPECT_THROW(sheet.Cell(row, column), xls::Error) << row << "," << column;
        EXPECT_THROW(sheet.CellText(row, column), xls::Error) << row << "," << column;
        EXPECT_THROW(sheet.SetText(row, column, QStringLiteral("x")), xls::Error) << row << "," << column;
    }
    // Column widths share the 256-column limit.
    EXPECT_THROW(sheet.ColumnWidth(257), xls::Error);
    // With one sheet added, Sheet accepts only 1: both 0 and 2 throw, and an empty workbook has no
    // sheet 1.
    EXPECT_THROW(book.Sheet(2), xls::Error);
    EXPECT_THROW(book.Sheet(0), xls::Error);
    EXPECT_THROW(xls::Workbook().Sheet(1), xls::Error);
}

}  // namespace
