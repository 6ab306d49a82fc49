// The compound file around the workbook stream: every layout a writer may choose reads the same
// (and xlrd agrees), and damaged containers are errors naming the damage, never a crash or hang.

#include "biff_builder.h"
#include "cfb_builder.h"
#include "xlrd_reference.h"
#include "xls/workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace xls_test;

namespace {

// A small workbook stream: "Referencia" in A1, 1500 in B2, padded with rows to the size asked.
QByteArray SampleStream(int rows)
{
    // The second record holds 1500 shifted left two bits with 2 in the low bits, which the reader
    // must turn back into 1500, as ExpectSample checks at B2.
    QByteArray sheet = Rec(0x0204, At(0, 0) + UniString(QStringLiteral("Referencia"))) +
                       Rec(0x027E, At(1, 1) + Le32((1500u << 2) | 2));
    // Rows here are counted from 0, while Worksheet counts from 1. With rows = 400, rows 2 to 399
    // are written, and the last of them reads as Cell(400, 1) = 399.5.
    for (int r = 2; r < rows; ++r)
        sheet += Rec(0x0203, At(r, 0) + LeF64(r + 0.5));
    return WorkbookStream({}, sheet);
}

void ExpectSample(const xls::Workbook& book, int rows)
{
    const xls::Worksheet& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.CellText(1, 1), QStringLiteral("Referencia"));
    EXPECT_EQ(sheet.Cell(2, 2).number, 1500);
    // The last padded row proves the whole stream was read. With rows = 100 it expects Cell(100,
    // 1) = 99.5, and Cell(101, 1) must be empty.
    EXPECT_EQ(sheet.Cell(rows, 1).number, rows - 1 + 0.5);
    EXPECT_EQ(sheet.Cell(rows + 1, 1).type, xls::CellValue::Type::Empty);
}

struct LayoutCase {
    const char* name;
    CfbLayout layout;
    int rows;
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, ReadTheSameAsXlrd)
{
    const LayoutCase& c = GetParam();
    const QByteArray stream = SampleStream(c.rows);
    // Streams under 4096 bytes go to the mini stream, so 100 rows keep the sample small enough;
    // otherwise the case would silently test ordinary sectors.
    if (c.layout.miniStream) {
        ASSERT_LT(stream.size(), 4096);
    }
    // A mini sector is 64 bytes, so a size that is no multiple of 64 makes the workbook stream end
    // partway through its last mini sector.
    if (c.layout.exactMiniStreamSize) {
        ASSERT_NE(stream.size() % 64, 0);
    }
    const BuiltCfb cfb = BuildCfb(stream, c.layout);
    // The header lists at most 109 FAT sectors itself, so the 240 extra FAT sectors must push the
    // rest into DIFAT sectors; without this check the case would not exercise the DIFAT at all.
    if (c.layout.extraFatSectors) {
        ASSERT_GT(cfb.difatSectors, 0u);
    }
    ExpectSample(xls::Workbook::FromBytes(cfb.bytes), c.rows);

    // xlrd 1.2 takes every header to be 512 bytes long, so it cannot read 4096-byte sectors.
    if (c.layout.sectorShift != 9)
        return;
    // Only 512-byte sectors (shift 9) reach here. The temporary directory and its file are removed
    // when `dir` goes out of scope.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layout.xls"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(cfb.bytes);
    // Closing flushes the bytes to disk before xlrd opens the path.
    f.close();
    ExpectReadsAsXlrd(path);
}

// gtest accepts only letters, digits and underscores in test names, so each case's name is written
// that way.
INSTANTIATE_TEST_SUITE_P(
    CompoundFile, Layouts,
    testing::Values(LayoutCase{"sectors512", {9, false, 0}, 400},
                    LayoutCase{"sectors512_mini_stream", {9, true, 0}, 100},
                    LayoutCase{"sectors4096", {12, false, 0}, 2000},
                    LayoutCase{"sectors4096_mini_stream", {12, true, 0}, 100},
                    LayoutCase{"mini_stream_ending_inside_its_last_mini_sector",
                               {9, true, 0, QStringLiteral("Workbook"), true},
                               100},
                    // Crystal Reports and others: Excel 97-2003 records under the Excel 5.0 name
                    LayoutCase{
                        "excel97_records_in_a_book_stream", {9, false, 0, QStringLiteral("Book")}, 400},
                    LayoutCase{"fat_sectors_listed_in_difat", {9, false, 240}, 400}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// One way of damaging a container. The damage function edits the built bytes, using the offsets
// BuiltCfb reports. Cases that give no kind expect Damaged.
struct Damage {
    const char* name;
    CfbLayout layout;
    std::function<void(QByteArray&, const BuiltCfb&)> damage;
    const char* message;  // part of the error's text
    xls::Error::Kind kind = xls::Error::Kind::Damaged;
};

std::vector<Damage> Damages()
{
    return {
        {"shorter than a header",
         {},
         [](QByteArray& b, const BuiltCfb&) { b.truncate(300); },
         "shorter than a compound file header",
         xls::Error::Kind::NotAWorkbook},
        {"not a compound file",
         {},
         [](QByteArray& b, const BuiltCfb&) {
             // "PK" begins a zip archive, so the file no longer carries the compound file
             // signature and must be refused as no workbook rather than as damaged.
             b[0] = 'P';
             b[1] = 'K';
         },
         "no compound file signature",
         xls::Error::Kind::NotAWorkbook},
        {"unknown sector size", {}, [](QByteArray& b, const BuiltCfb&) { b[30] = 10; }, "sector shift 10"},
        {"truncated file",
         {},
         [](QByteArray& b, const BuiltCfb& c) { b.truncate(c.SectorOffset(c.streamSectors / 2)); },
         "outside"},
        {"looped FAT chain",
         {},
         [](QByteArray& b, const BuiltCfb& c) { PutLe32(b, c.FatEntryOffset(3), 1); },
         "loops"},
        {"chain to a sector outside the file",
         {},
         [](QByteArray& b, const BuiltCfb& c) { PutLe32(b, c.FatEntryOffset(2), 0x00FFFFFF); },
         "outside"},
        {"chain ends before the stream does",
         {},
         [](QByteArray& b, const BuiltCfb& c) { PutLe32(b, c.FatEntryOffset(1), 0xFFFFFFFE); },
         "chain ends after 2 sectors"},
        {"absurd stream size",
         {},
         [](QByteArray& b, const BuiltCfb& c) { PutLe32(b, c.StreamEntryOffset() + 120, 0xFFFFFF00); },
         "larger than the file"},
        {"absurd FAT sector count",
         {},
         [](QByteArray& b, const BuiltCfb&) { PutLe32(b, 44, 0x7FFFFFFF); },
         "FAT sectors in a file of"},
        {"looped DIFAT chain",
         {9, false, 240},
         [](QByteArray& b, const BuiltCfb&) {
             // Header offset 68 holds the first DIFAT sector. Only its three low bytes are read,
             // which is enough for a small file.
             const uint32_t first = uint32_t(uchar(b[68]) | uchar(b[69]) << 8 | uchar(b[70]) << 16);
             // Header offset 72 holds the DIFAT sector count.
             PutLe32(b, 72, 5);  // claims more DIFAT sectors than the chain has
             // With 512-byte sectors, sector n starts at (n + 1) * 512 because the header takes
             // the first 512 bytes. The last four bytes of a DIFAT sector (offset 508) name the
             // next one, so this makes the first DIFAT sector point to itself.
             PutLe32(b, qsizetype(first + 1) * 512 + 508, first);
         },
         "DIFAT chain loops"},
        {"directory tree loop",
         {},
         [](QByteArray& b, const BuiltCfb& c) {
             // the root's first child is an unused entry whose left sibling is itself
             PutLe32(b, c.SectorOffset(c.directorySector) + 76, 2);
             // Directory entries are 128 bytes long, so entry 2 starts 256 bytes in, and its left
             // sibling field is at +68.
             PutLe32(b, c.SectorOffset(c.directorySector) + 256 + 68, 2);
         },
         "directory tree loops"},
        {"directory entry out of range",
         {},
         [](QByteArray& b, const BuiltCfb& c) { PutLe32(b, c.SectorOffset(c.directorySector) + 76, 4000); },
         "does not exist"},
        {"looped mini stream chain",
         {9, true, 0},
         [](QByteArray& b, const BuiltCfb& c) {
             // the mini FAT is the sector after the mini stream's sectors
             PutLe32(b, c.SectorOffset(c.streamSectors) + 4 * 2, 0);
         },
         "loops"},
        {"no workbook stream",
         {9, false, 0, QStringLiteral("Datos")},
         [](QByteArray&, const BuiltCfb&) {},
         "no \"Workbook\" or \"Book\" stream",
         xls::Error::Kind::NotAWorkbook},
        {"mini stream too short for its stream",
         {9, true, 0, QStringLiteral("Workbook"), true},
         [](QByteArray& b, const BuiltCfb& c) {
             // the root's size: one byte short of the stream's last byte
             const qsizetype at = c.StreamEntryOffset() + 120;
             // Only the two low bytes of the size are read; that is enough because a stream held
             // in the mini stream is under 4096 bytes.
             const uint32_t size = uint32_t(uchar(b[at]) | uchar(b[at + 1]) << 8);
             PutLe32(b, c.SectorOffset(c.directorySector) + 120, size - 1);
         },
         "lies beyond the"},
    };
}

class DamagedContainers : public testing::TestWithParam<Damage> {};

TEST_P(DamagedContainers, AreErrorsSayingWhy)
{
    const Damage& d = GetParam();
    // 100 rows keep the stream inside the mini stream for the layouts that use one, and 400 rows
    // match the plain layouts above.
    BuiltCfb cfb = BuildCfb(SampleStream(d.layout.miniStream ? 100 : 400), d.layout);
    d.damage(cfb.bytes, cfb);
    try {
        // A damaged container must throw. Returning normally counts as a failure.
        xls::Workbook::FromBytes(cfb.bytes);
        ADD_FAILURE() << "no error";
    } catch (const xls::Error& e) {
        // The message is matched as a substring, so the rest of the error's wording may change
        // without breaking the test.
        EXPECT_NE(std::string(e.what()).find(d.message), std::string::npos) << e.what();
        EXPECT_EQ(e.kind(), d.kind) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(CompoundFile, DamagedContainers, testing::ValuesIn(Damages()),
                         [](const testing::TestParamInfo<Damage>& info) {
                             std::string n = info.param.name;
                             // Spaces and quotes in the case names become underscores, e.g.
                             // "looped FAT chain" becomes "looped_FAT_chain". The cast to unsigned
                             // char keeps isalnum defined for bytes above 127.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

}  // namespace
