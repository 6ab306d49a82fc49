// Workbook streams the cut list cannot use: each is an error that says why.

#include "biff_builder.h"
#include "cfb_builder.h"
#include "xls/workbook.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace xls_test;

namespace {

struct BadStream {
    const char* name;
    QByteArray stream;
    const char* message;
};

QByteArray Number(int row, int column) { return Rec(0x0203, At(row, column) + LeF64(1)); }

std::vector<BadStream> BadStreams() {
    const QByteArray good = WorkbookStream({}, Number(0, 0));
    QByteArray offsetPastEnd = good;
    offsetPastEnd.replace(good.indexOf(QByteArray("\x85\x00", 2)) + 4, 4, Le32(0x00FFFFFF));
    QByteArray cutRecord = good;
    cutRecord.truncate(good.size() - 10);
    return {
        {"BIFF5 workbook", WorkbookStream({}, Number(0, 0), true, 0x0500),
         "BIFF5 or older workbooks are not supported"},
        {"BIFF4 workbook", Rec(0x0409, Le16(0) + Le16(0x0100) + Le16(0)) + Rec(0x000A, {}),
         "BIFF4 workbooks are not supported"},
        {"BIFF3 workbook", Rec(0x0209, Le16(0) + Le16(0x0010) + Le16(0)), "BIFF3"},
        {"BIFF2 workbook", Rec(0x0009, Le16(0) + Le16(0x0010)), "BIFF2"},
        {"encrypted workbook", WorkbookStream(Rec(0x002F, Le16(1) + QByteArray(52, '\x11')), Number(0, 0)),
         "encrypted workbook"},
        {"cell beyond column IV", WorkbookStream({}, Number(0, 256)), "beyond the 256 columns"},
        {"MULRK beyond column IV",
         WorkbookStream({}, Rec(0x00BD, Le16(0) + Le16(255) + Le16(15) + Le32(2) + Le16(15) + Le32(2) + Le16(256))),
         "beyond the 256 columns"},
        {"shared string that does not exist", WorkbookStream({}, Rec(0x00FD, At(0, 0) + Le32(3))),
         "LABELSST refers to shared string 3"},
        {"shared string running past its records",
         WorkbookStream(Rec(0x00FC, Le32(1) + Le32(1) + Le16(50) + QByteArray(1, 0) + QByteArray("corto")), {}),
         "truncated string"},
        {"sheet position past the stream", offsetPastEnd, "beyond the workbook stream"},
        {"record cut short", cutRecord, "truncated"},
        {"worksheet without EOF", WorkbookStream({}, Number(0, 0)).chopped(4), "ends without an EOF"},
        {"not a workbook stream", QByteArray("PK\x03\x04 this is something else entirely"), "not a workbook stream"},
        {"empty stream", QByteArray(), "empty workbook stream"},
        {"label with an absurd length", WorkbookStream({}, Rec(0x0204, At(0, 0) + Le16(0xFFFF) + QByteArray(1, 1) + "ab")),
         "truncated string"},
    };
}

class BadWorkbooks : public testing::TestWithParam<BadStream> {};

TEST_P(BadWorkbooks, AreErrorsSayingWhy) {
    const BadStream& c = GetParam();
    try {
        // In the mini stream the stream keeps its exact length (no padding).
        ASSERT_LT(c.stream.size(), 4096);
        xls::Workbook::FromBytes(BuildCfb(c.stream, {9, true}).bytes);
        ADD_FAILURE() << "no error";
    } catch (const xls::Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Biff8, BadWorkbooks, testing::ValuesIn(BadStreams()),
                         [](const testing::TestParamInfo<BadStream>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

long PeakMemoryKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(Memory, FollowsTheCellsInTheFileNotTheirColumns) {
    // One number at column IV in every row: 1.2 MB of records, which a dense row layout would
    // turn into 65536 rows of 256 cells (about 270 MB).
    QByteArray sheet;
    for (int r = 0; r < 65536; ++r) sheet += Rec(0x0203, At(r, 255) + LeF64(r));
    const QByteArray file = BuildCfb(WorkbookStream({}, sheet), {}).bytes;
    const long before = PeakMemoryKb();
    const xls::Workbook book = xls::Workbook::FromBytes(file);
    EXPECT_LT(PeakMemoryKb() - before, 48 * 1024);
    EXPECT_EQ(book.Sheet(1).Cell(65536, 256).number, 65535);
    EXPECT_EQ(book.Sheet(1).Cell(65536, 255).type, xls::CellValue::Type::Empty);
}

TEST(CellAddresses, BeyondTheWorksheetAreErrors) {
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    sheet.SetText(65536, 256, QStringLiteral("última"));
    EXPECT_EQ(sheet.CellText(65536, 256), QStringLiteral("última"));
    for (auto [row, column] : {std::pair{65537, 1}, {1, 257}, {0, 1}, {1, 0}, {-5, 3}}) {
        EXPECT_THROW(sheet.Cell(row, column), xls::Error) << row << "," << column;
        EXPECT_THROW(sheet.CellText(row, column), xls::Error) << row << "," << column;
        EXPECT_THROW(sheet.SetText(row, column, QStringLiteral("x")), xls::Error) << row << "," << column;
    }
    EXPECT_THROW(sheet.ColumnWidth(257), xls::Error);
    EXPECT_THROW(book.Sheet(2), xls::Error);
    EXPECT_THROW(book.Sheet(0), xls::Error);
    EXPECT_THROW(xls::Workbook().Sheet(1), xls::Error);
}

}  // namespace
