// Cell records, shared strings and formats read from hand-made workbook streams; each case is
// also read by xlrd, which must agree with the module.

#include "biff_builder.h"
#include "cfb_builder.h"
#include "xlrd_reference.h"
#include "xls/cell_text.h"
#include "xls/workbook.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xls_test;
using Type = xls::CellValue::Type;

namespace {

// Builds BIFF8 or BIFF5 workbook streams from record bytes, wraps each one in a compound file and
// checks one cell as the module reads it. The same file is then written to disk so that xlrd can
// read it too. CellCase carries the globals and sheet records for the stream builders, the 1-based
// cell to read and the expected value. Cases() supplies the parameter list, using SplitSst, Wide
// and Formula for the harder records. The remaining tests read through ReadStream alone and cover
// column widths, which substreams count as sheets, and BIFF5 code pages.
struct CellCase {
    const char* name;
    // Records passed to the stream builder as the globals part; whether they hold their own XFs
    // decides defaultXfs in the test body.
    QByteArray globals;
    // Records of the first worksheet's substream: the cell under test and any record it depends
    // on.
    QByteArray sheet;
    int row, column;  // from 1
    Type type;
    QString text;          // Type::Text
    double number;         // Type::Number, Type::Date; 0/1 for Type::Boolean; the code for Type::Error
    bool excel95 = false;  // an Excel 5.0/95 (BIFF5) workbook
};

// Uses the default layout of 512-byte sectors and a stream named Workbook, padded to 4096 bytes
// because it is not in the mini stream.
xls::Workbook ReadStream(const QByteArray& stream)
{
    return xls::Workbook::FromBytes(BuildCfb(stream, {}).bytes);
}

// SST with the given strings' bytes, cut into an SST record and CONTINUE records at the given
// sizes of the data (the first piece includes the 8-byte counts).
QByteArray SplitSst(const QByteArray& body, uint32_t count, std::initializer_list<int> pieces)
{
    // The two equal 32-bit counts come first, so every piece size must include these 8 bytes.
    QByteArray data = Le32(count) + Le32(count) + body;
    QByteArray out;
    // The first piece goes out under the SST number, and every later piece under CONTINUE.
    uint16_t type = 0x00FC;
    qsizetype at = 0;
    for (int size : pieces) {
        out += Rec(type, data.mid(at, size));
        at += size;
        type = 0x003C;
    }
    // Whatever the pieces leave becomes the last record, so an empty list gives a single SST
    // record.
    out += Rec(type, data.mid(at));
    return out;
}

// Bare UTF-16LE code units with no length or flag byte, for character runs whose flag byte is
// written by hand.
QByteArray Wide(const QString& s)
{
    QByteArray b;
    for (QChar c : s)
        b += Le16(c.unicode());
    return b;
}

// A FORMULA record with the given result bytes, under either record number.
QByteArray Formula(uint16_t type, int row, int column, const QByteArray& result)
{
    // The result bytes sit right after the cell position. The last three bytes are the formula
    // tokens, preceded by their 16-bit length.
    return Rec(type, At(row, column) + result + Le16(0) + Le32(0) + Le16(3) + QByteArray("\x1e\x05\x00", 3));
}
// Eight result bytes for a formula whose value is text; each case that uses them follows the
// FORMULA record with a STRING record that holds the text.
const QByteArray kTextResult("\x00\x00\x00\x00\x00\x00\xff\xff", 8);

std::vector<CellCase> Cases()
{
    // 300 characters that need 16 bits or Latin-1, which lets the 16-to-8-bit case store 100 wide
    // and 200 narrow.
    const QString longLatin = QString(300, u'ñ');
    // 30 characters: 20 that fit in 8 bits, then 10 that need 16.
    const QString mixedTail = QString(20, u'a') + QString(10, u'Ω');
    // At takes 0-based positions and the cases give 1-based ones, so At(2, 1) is checked as (3,
    // 2). RK keeps flags in the low two bits: (n << 2) | 2 is n, and | 3 is n / 100, so 12345
    // gives 123.45. 0x3FF80000 is the top half of 1.5's bits. MULRK covers columns 2 to 3 of row
    // 4, so its last value, 8, is at (5, 4). The 1904 case expects 100.25 + 1462. The split 8 + 3
    // + 20 cuts after the counts, a 3-byte string header and 20 characters.
    return {
        {"number", {}, Rec(0x0203, At(0, 0) + LeF64(1234.5)), 1, 1, Type::Number, {}, 1234.5},
        {"rk integer",
         {},
         Rec(0x027E, At(2, 1) + Le32((uint32_t(-1500) << 2) | 2)),
         3,
         2,
         Type::Number,
         {},
         -1500},
        {"rk integer hundredths",
         {},
         Rec(0x027E, At(0, 0) + Le32((12345u << 2) | 3)),
         1,
         1,
         Type::Number,
         {},
         123.45},
        {"rk float", {}, Rec(0x027E, At(0, 0) + Le32(0x3FF80000)), 1, 1, Type::Number, {}, 1.5},
        {"mulrk last cell",
         {},
         Rec(0x00BD,
             Le16(4) + Le16(2) + Le16(15) + Le32((7u << 2) | 2) + Le16(15) + Le32((8u << 2) | 2) + Le16(3)),
         5,
         4,
         Type::Number,
         {},
         8},
        {"label latin1",
         {},
         Rec(0x0204, At(0, 0) + UniString(QStringLiteral("Cañón"))),
         1,
         1,
         Type::Text,
         QStringLiteral("Cañón"),
         0},
        {"label utf16",
         {},
         Rec(0x0204, At(0, 0) + UniString(QStringLiteral("Ωmega €"))),
         1,
         1,
         Type::Text,
         QStringLiteral("Ωmega €"),
         0},
        {"rstring",
         {},
         Rec(0x00D6, At(0, 1) + UniString(QStringLiteral("rico")) + Le16(1) + Le16(0) + Le16(0)),
         1,
         2,
         Type::Text,
         QStringLiteral("rico"),
         0},
        {"boolean true",
         {},
         Rec(0x0205, At(0, 0) + QByteArray(1, 1) + QByteArray(1, 0)),
         1,
         1,
         Type::Boolean,
         {},
         1},
        {"error div0",
         {},
         Rec(0x0205, At(0, 0) + QByteArray(1, 7) + QByteArray(1, 1)),
         1,
         1,
         Type::Error,
         {},
         7},
        {"formula number",
         {},
         Rec(0x0006, At(0, 0) + LeF64(42.25) + Le16(0) + Le32(0) + Le16(3) + QByteArray("\x1e\x05\x00", 3)),
         1,
         1,
         Type::Number,
         {},
         42.25},
        {"formula boolean",
         {},
         Rec(0x0006, At(0, 0) + QByteArray("\x01\x00\x01\x00\x00\x00\xff\xff", 8) + Le16(0) + Le32(0) +
                         Le16(2) + QByteArray("\x1d\x01", 2)),
         1,
         1,
         Type::Boolean,
         {},
         1},
        {"formula error",
         {},
         Rec(0x0006, At(0, 0) + QByteArray("\x02\x00\x2a\x00\x00\x00\xff\xff", 8) + Le16(0) + Le32(0) +
                         Le16(1) + QByteArray("\x1c", 1)),
         1,
         1,
         Type::Error,
         {},
         0x2A},
        {"formula text in STRING",
         {},
         Rec(0x0006, At(1, 1) + QByteArray("\x00\x00\x00\x00\x00\x00\xff\xff", 8) + Le16(0) + Le32(0) +
                         Le16(3) + QByteArray("\x17\x01\x00", 3)) +
             Rec(0x0207, UniString(QStringLiteral("sí señor"))),
         2,
         2,
         Type::Text,
         QStringLiteral("sí señor"),
         0},
        {"formula text in STRING continued with a width switch",
         {},
         Rec(0x0006, At(0, 0) + QByteArray("\x00\x00\x00\x00\x00\x00\xff\xff", 8) + Le16(0) + Le32(0) +
                         Le16(3) + QByteArray("\x17\x01\x00", 3)) +
             Rec(0x0207, Le16(30) + QByteArray(1, 0) + QByteArray(20, 'a')) +
             Rec(0x003C, QByteArray(1, 1) + Wide(QString(10, u'Ω'))),
         1,
         1,
         Type::Text,
         mixedTail,
         0},
        {"date by built-in format 14",
         Xf(0).repeated(15) + Xf(14),
         Rec(0x0203, At(0, 0, 15) + LeF64(45351.5)),
         1,
         1,
         Type::Date,
         {},
         45351.5},
        {"date by custom format",
         Format(164, QStringLiteral("dd/mm/yyyy\\ hh:mm")) + Xf(0).repeated(15) + Xf(164),
         Rec(0x027E, At(0, 0, 15) + Le32((36525u << 2) | 2)),
         1,
         1,
         Type::Date,
         {},
         36525},
        {"quoted letters are no date",
         Format(164, QStringLiteral("0.00\" days\"")) + Xf(0).repeated(15) + Xf(164),
         Rec(0x0203, At(0, 0, 15) + LeF64(2.5)),
         1,
         1,
         Type::Number,
         {},
         2.5},
        {"1904 dates count from 1904",
         Rec(0x0022, Le16(1)) + Xf(0).repeated(15) + Xf(22),
         Rec(0x0203, At(0, 0, 15) + LeF64(100.25)),
         1,
         1,
         Type::Date,
         {},
         1562.25},
        {"sst string", SplitSst(UniString(QStringLiteral("uno")) + UniString(QStringLiteral("dos")), 2, {}),
         Rec(0x00FD, At(0, 0) + Le32(1)), 1, 1, Type::Text, QStringLiteral("dos"), 0},
        {"sst characters continue from 8-bit to 16-bit",
         SplitSst(Le16(30) + QByteArray(1, 0) + QByteArray(20, 'a') + QByteArray(1, 1) +
                      Wide(QString(10, u'Ω')) + UniString(QStringLiteral("fin")),
                  2, {8 + 3 + 20}),
         Rec(0x00FD, At(0, 0) + Le32(0)) + Rec(0x00FD, At(0, 1) + Le32(1)), 1, 1, Type::Text, mixedTail, 0},
        {"sst characters continue from 16-bit to 8-bit",
         SplitSst(Le16(300) + QByteArray(1, 1) + Wide(longLatin.left(100)) + QByteArray(1, 0) +
                      longLatin.mid(100).toLatin1(),
                  1, {8 + 3 + 200}),
         Rec(0x00FD, At(0, 0) + Le32(0)), 1, 1, Type::Text, longLatin, 0},
        {"sst string starting in a CONTINUE record",
         SplitSst(UniString(QStringLiteral("uno")) + UniString(QStringLiteral("dos")), 2, {8 + 6}),
         Rec(0x00FD, At(0, 0) + Le32(1)), 1, 1, Type::Text, QStringLiteral("dos"), 0},
        {"sst rich text and phonetic data skipped across a join",
         SplitSst(Le16(4) + QByteArray(1, 0x0C) + Le16(2) + Le32(6) + QByteArray("rico") +
                      QByteArray(8, '\x01') + QByteArray(6, '\x02') + UniString(QStringLiteral("después")),
                  2, {8 + 9 + 4 + 4}),
         Rec(0x00FD, At(0, 0) + Le32(1)), 1, 1, Type::Text, QStringLiteral("después"), 0},
        {"formula under the Excel 4 record number",
         {},
         Formula(0x0406, 0, 0, LeF64(42.25)),
         1,
         1,
         Type::Number,
         {},
         42.25},
        {"formula text under the Excel 4 record number",
         {},
         Formula(0x0406, 1, 0, kTextResult) + Rec(0x0207, UniString(QStringLiteral("Ñ-7"))),
         2,
         1,
         Type::Text,
         QStringLiteral("Ñ-7"),
         0},
        {"format declaring one character more than it holds",
         Rec(0x041E, Le16(164) + Le16(11) + QByteArray(1, 0) + QByteArray("dd/mm/yyyy")) +
             Xf(0).repeated(15) + Xf(164),
         Rec(0x0203, At(0, 0, 15) + LeF64(45351.5)),
         1,
         1,
         Type::Date,
         {},
         45351.5},
        {"format in 16-bit characters declaring one more than it holds",
         Rec(0x041E, Le16(164) + Le16(9) + QByteArray(1, 1) + Wide(QStringLiteral("yyyy-mm"))) +
             Xf(0).repeated(15) + Xf(164),
         Rec(0x0203, At(0, 0, 15) + LeF64(45351.5)),
         1,
         1,
         Type::Date,
         {},
         45351.5},
        // Excel 5.0/95
        {"excel95 number", {}, Rec(0x0203, At(3, 2) + LeF64(1500)), 4, 3, Type::Number, {}, 1500, true},
        {"excel95 label in windows-1252", CodePage(1252),
         Rec(0x0204, At(0, 0) + ByteString("\x80 5 \x93m\x94")), 1, 1, Type::Text, QStringLiteral("€ 5 “m”"),
         0, true},
        {"excel95 label in windows-1251", CodePage(1251),
         Rec(0x0204, At(0, 0) + ByteString("\xc4\xeb\xe8\xed\xe0")), 1, 1, Type::Text,
         QStringLiteral("Длина"), 0, true},
        {"excel95 label in shift-jis", CodePage(932),
         Rec(0x0204, At(0, 0) + ByteString("\x92\xb7\x82\xb3 A")), 1, 1, Type::Text, QStringLiteral("長さ A"),
         0, true},
        {"excel95 label in code page 850", CodePage(850), Rec(0x0204, At(0, 0) + ByteString("Ca\xa4\xa2n")),
         1, 1, Type::Text, QStringLiteral("Cañón"), 0, true},
        {"excel95 rstring", CodePage(1252),
         Rec(0x00D6, At(0, 1) + ByteString("rico \x80") + QByteArray(1, 1) + QByteArray(2, 0)), 1, 2,
         Type::Text, QStringLiteral("rico €"), 0, true},
        {"excel95 formula text in STRING", CodePage(1252),
         Formula(0x0006, 1, 1, kTextResult) + Rec(0x0207, ByteString("s\xed se\xf1or")), 2, 2, Type::Text,
         QStringLiteral("sí señor"), 0, true},
        {"excel95 date by custom format",
         Format5(164, "dd/mm/yyyy\\ hh:mm") + Xf5(0).repeated(15) + Xf5(164),
         Rec(0x027E, At(0, 0, 15) + Le32((36525u << 2) | 2)),
         1,
         1,
         Type::Date,
         {},
         36525,
         true},
        {"excel95 date by built-in format",
         Xf5(0).repeated(15) + Xf5(14),
         Rec(0x0203, At(0, 0, 15) + LeF64(45351.5)),
         1,
         1,
         Type::Date,
         {},
         45351.5,
         true},
        {"excel95 boolean formula",
         {},
         Formula(0x0006, 0, 0, QByteArray("\x01\x00\x01\x00\x00\x00\xff\xff", 8)),
         1,
         1,
         Type::Boolean,
         {},
         1,
         true},
        {"blank cells are empty",
         {},
         Rec(0x0201, At(0, 0)) + Rec(0x00BE, Le16(0) + Le16(1) + Le16(15) + Le16(15) + Le16(2)) +
             Rec(0x0203, At(0, 3) + LeF64(1)),
         1,
         2,
         Type::Empty,
         {},
         0},
    };
}

class CellRecords : public testing::TestWithParam<CellCase> {};

TEST_P(CellRecords, ReadAsWrittenAndAsXlrdReadsThem)
{
    const CellCase& c = GetParam();
    // defaultXfs is false only where the globals already contain this byte pair. The date cases
    // write fifteen Xf(0) and then a dated one, and they rely on their cell's XF index 15
    // selecting that record.
    const bool defaultXfs = c.globals.indexOf(QByteArray("\xe0\x00", 2)) < 0;
    // excel95 selects the BIFF5 builder, which the code-page cases need so that their byte strings
    // are decoded by code page.
    const QByteArray stream = c.excel95 ? WorkbookStream5(c.globals, c.sheet, defaultXfs)
                                        : WorkbookStream(c.globals, c.sheet, defaultXfs);
    const xls::Workbook book = ReadStream(stream);
    const xls::CellValue v = book.Sheet(1).Cell(c.row, c.column);
    EXPECT_EQ(v.type, c.type);
    // Only the field for the expected type is compared. number carries the expected value for
    // numbers and dates, true as non-zero for booleans, and the code for errors.
    switch (c.type) {
    case Type::Text:
        EXPECT_EQ(v.text, c.text);
        break;
    case Type::Number:
    case Type::Date:
        EXPECT_DOUBLE_EQ(v.number, c.number);
        break;
    case Type::Boolean:
        EXPECT_EQ(v.boolean, c.number != 0);
        break;
    case Type::Error:
        EXPECT_EQ(v.errorCode, int(c.number));
        break;
    case Type::Empty:
        break;
    }
    // The sheet's text for the cell must equal what CellText makes of the value just read.
    EXPECT_EQ(book.Sheet(1).CellText(c.row, c.column), xls::CellText(v));

    // dir deletes itself and the file when the test ends, including when an ASSERT ends it early.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.xls"));
    QFile file(path);
    // A failed open ends the test here, so xlrd never runs on a file that was not written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Rebuilt from the same stream with the same default layout that ReadStream used, so xlrd sees
    // the same bytes.
    file.write(BuildCfb(stream, {}).bytes);
    file.close();
    ExpectReadsAsXlrd(path);
}

INSTANTIATE_TEST_SUITE_P(Biff, CellRecords, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CellCase>& info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, and it rejects duplicates, so case names must still differ
                             // after this replacement.
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(ColumnWidths, ColumnInfoThenStandardWidthThenDefaultWidth)
{
    // Columns 1 to 3 (B to D) at 3000/256 = 11.71875 characters; F lies outside this range.
    const QByteArray colinfo = Rec(0x007D, Le16(1) + Le16(3) + Le16(3000) + Le16(15) + Le16(2) + Le16(0));
    // Each case adds to the one before. F is 8 with column info alone, 12 after the
    // whole-character record, and 2400/256 = 9.375 once the 1/256-unit record is also present. In
    // the last case, columns 5 to 256 take 512/256 = 2, and the 0-to-300 range is dropped, so B
    // stays at 8.
    struct {
        QByteArray sheet;
        double b, f;  // widths of columns B and F in characters
    } cases[] = {
        {colinfo, 3000 / 256.0, 8},
        {colinfo + Rec(0x0055, Le16(12)), 3000 / 256.0, 12},
        {colinfo + Rec(0x0055, Le16(12)) + Rec(0x0099, Le16(2400)), 3000 / 256.0, 2400 / 256.0},
        // a range past column IV is ignored whole; Excel's own 256 as the last column is not
        {Rec(0x007D, Le16(5) + Le16(256) + Le16(512) + Le16(15) + Le16(2) + Le16(0)) +
             Rec(0x007D, Le16(0) + Le16(300) + Le16(9999) + Le16(15) + Le16(2) + Le16(0)),
         8, 2},
    };
    for (const auto& c : cases) {
        const xls::Workbook book = ReadStream(WorkbookStream({}, c.sheet));
        // ColumnWidth counts from 1: 2 is B and 6 is F.
        EXPECT_DOUBLE_EQ(book.Sheet(1).ColumnWidth(2), c.b);
        EXPECT_DOUBLE_EQ(book.Sheet(1).ColumnWidth(6), c.f);
    }
}

TEST(Sheets, OnlyWorksheetsCountAndFormulaTextNeedsItsStringRecord)
{
    // A chart sheet listed first does not count; an orphan STRING record changes nothing.
    QByteArray g = Bof(0x0600, 5);
    // This stream is built by hand without the workbook builders, so it writes its own sixteen
    // plain XFs.
    for (int i = 0; i < 16; ++i)
        g += Xf(0);
    // Offset of the sheet record's 32-bit stream position, just past the 4 header bytes that Rec
    // writes before the data.
    const qsizetype chartAt = g.size() + 4;
    // The position starts as 0 and is patched once the chart's substream has a place in the
    // stream.
    g += Rec(0x0085, Le32(0) + Le16(0x0200) + QByteArray(1, 5) + QByteArray(1, 0) + QByteArray("Graf1"));
    const qsizetype sheetAt = g.size() + 4;
    g += Rec(0x0085, Le32(0) + Le16(0) + QByteArray(1, 5) + QByteArray(1, 0) + QByteArray("Datos"));
    g += Rec(0x000A, {});
    // The globals end here, so the chart's substream starts at the current size.
    g.replace(chartAt, 4, Le32(uint32_t(g.size())));
    // The chart substream holds only its BOF and end records; it must be skipped and not counted
    // as a sheet.
    g += Bof(0x0600, 0x0020) + Rec(0x000A, {});
    g.replace(sheetAt, 4, Le32(uint32_t(g.size())));
    // A STRING record with no formula before it, then the number 3 in A1.
    g += Bof(0x0600, 0x0010) + Rec(0x0207, UniString(QStringLiteral("suelto"))) +
         Rec(0x0203, At(0, 0) + LeF64(3)) + Rec(0x000A, {});
    const xls::Workbook book = ReadStream(g);
    ASSERT_EQ(book.SheetCount(), 1);
    EXPECT_EQ(book.Sheet(1).Name(), QStringLiteral("Datos"));
    EXPECT_EQ(book.Sheet(1).CellText(1, 1), QStringLiteral("3"));
    // The orphan STRING must not fill B1 or any other cell.
    EXPECT_EQ(book.Sheet(1).Cell(1, 2).type, Type::Empty);
}

TEST(Excel95, WithoutCodePageTextsAreWindows1252AndSheetNamesFollowTheCodePage)
{
    // Excel 95 wrote Windows-1252 where a workbook names no code page (xlrd 1.2 takes ASCII and
    // fails on the first other byte).
    const xls::Workbook plain = ReadStream(
        WorkbookStream5({}, Rec(0x0204, At(0, 0) + ByteString("\x80 \x96 \xf1")), true, "A\xf1o \x80"));
    // The name bytes are decoded as Windows-1252 as well, since no code page is given.
    EXPECT_EQ(plain.Sheet(1).Name(), QStringLiteral("Año €"));
    EXPECT_EQ(plain.Sheet(1).CellText(1, 1), QStringLiteral("€ – ñ"));
    // With code page 1251 in the globals, the sheet name is decoded as Cyrillic.
    const xls::Workbook cyrillic = ReadStream(WorkbookStream5(CodePage(1251), {}, true, "\xcb\xe8\xf1\xf2"));
    EXPECT_EQ(cyrillic.Sheet(1).Name(), QStringLiteral("Лист"));
    // A code page no converter knows still reads its ASCII.
    const xls::Workbook unknown =
        ReadStream(WorkbookStream5(CodePage(4711), Rec(0x0204, At(0, 0) + ByteString("P-1")), true, "Hoja"));
    EXPECT_EQ(unknown.Sheet(1).CellText(1, 1), QStringLiteral("P-1"));
}

}  // namespace
