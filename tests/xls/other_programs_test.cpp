// Workbooks written by other programs read as xlrd reads them: python3-xlwt workbooks made at
// test time, LibreOffice workbooks kept as fixtures (made with soffice --convert-to xls from
// the files in fixtures/xls/sources), and the Excel 95 workbooks listed in fixtures/xls/README.md.

#include "xlrd_reference.h"
#include "xls/cell_text.h"
#include "xls/workbook.h"

#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace xls_test;

namespace {

// Fixture folder from the build, kept with its trailing slash so each test appends a bare file
// name.
const QString kFixtures = QStringLiteral(CORVALEN_FIXTURES_DIR "/xls/");

TEST(XlwtWorkbook, ReadsAsXlrdReadsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xlwt.xls"));
    // The script gets the output path and 3000; the checks below expect the data to end at row
    // 3000 with row 3001 empty, and a failing script throws out of the test.
    RunPython(QStringLiteral("make_xlwt_workbook.py"), {path, QStringLiteral("3000")});
    // xlrd pins every cell's type and value; the checks that follow pin the text the cut list
    // shows, which follows the system locale.
    ExpectReadsAsXlrd(path);

    // What the cut list sees of it.
    const xls::Workbook book = xls::Workbook::Open(path);
    const xls::Worksheet& sheet = book.Sheet(1);
    // CellText writes numbers with the system locale's decimal point, so the expected strings are
    // built around it: 1234.5 reads as 1234,5 under a comma locale.
    const QString point = QLocale::system().decimalPoint();
    EXPECT_EQ(sheet.CellText(1, 6), QStringLiteral("Observación"));
    EXPECT_EQ(sheet.CellText(2, 1), QStringLiteral("Cañón Ñandú"));
    EXPECT_EQ(sheet.CellText(2, 2), QStringLiteral("1500"));
    EXPECT_EQ(sheet.CellText(2, 6), QStringLiteral("áéíóú ÁÉÍÓÚ ü ¿¡ €"));
    EXPECT_EQ(sheet.CellText(3, 2), QStringLiteral("1234") + point + QStringLiteral("5"));
    EXPECT_EQ(sheet.CellText(3, 3), QStringLiteral("0") + point + QStringLiteral("1"));
    EXPECT_EQ(sheet.CellText(3, 4), QStringLiteral("-7"));
    EXPECT_EQ(sheet.CellText(3, 5), QStringLiteral("1E+20"));
    EXPECT_EQ(sheet.CellText(3, 6), QStringLiteral("123456789") + point + QStringLiteral("123457"));
    // Date cells come out in the locale's short format; the expected text is built from a UTC
    // date-time so it shows the stored 13:45:30 whatever the machine's time zone.
    EXPECT_EQ(sheet.CellText(4, 2),
              QLocale::system().toString(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), QTimeZone::utc()),
                                         QLocale::ShortFormat));
    EXPECT_EQ(sheet.CellText(4, 3),
              QLocale::system().toString(QDateTime(QDate(1999, 12, 31), QTime(0, 0), QTimeZone::utc()),
                                         QLocale::ShortFormat));
    EXPECT_EQ(sheet.CellText(4, 4), QStringLiteral("True"));
    EXPECT_EQ(sheet.CellText(4, 5), QStringLiteral("False"));
    EXPECT_EQ(sheet.CellText(5, 4), QStringLiteral("tab\there\nline\\back"));
    // Only the length is checked: 1500 * 13 = 19500 characters, far more than one BIFF record
    // holds, so the text must be joined across CONTINUE records.
    EXPECT_EQ(sheet.CellText(6, 2).size(), 1500 * 13);
    EXPECT_TRUE(sheet.CellText(6, 3).endsWith(QStringLiteral("Ω1799€ñ")));
    // 8200 one-byte characters followed by 300 Ω: the text must come back whole when a long string
    // changes from single-byte to two-byte characters part way through.
    EXPECT_EQ(sheet.CellText(6, 4), QString(8200, u'x') + QString(300, u'Ω'));
    EXPECT_EQ(sheet.CellText(3000, 1), QStringLiteral("REF-02999"));
    EXPECT_EQ(sheet.CellText(3000, 4), QStringLiteral("749") + point + QStringLiteral("75"));
    EXPECT_EQ(sheet.CellText(3001, 1), QString());
    // Widths are compared in the pixels the list shows, converted from characters by
    // ColumnWidthPixels.
    EXPECT_EQ(xls::ColumnWidthPixels(sheet.ColumnWidth(1)), 200);
    EXPECT_EQ(xls::ColumnWidthPixels(sheet.ColumnWidth(2)), 117);
    EXPECT_EQ(book.Sheet(2).Name(), QStringLiteral("Segunda"));
}

class LibreOfficeWorkbooks : public testing::TestWithParam<std::string> {};

TEST_P(LibreOfficeWorkbooks, ReadAsXlrdReadsThem)
{
    ExpectReadsAsXlrd(kFixtures + QString::fromStdString(GetParam()) + QStringLiteral(".xls"));
}

// The name generator makes each fixture's base name the test's name, which gtest accepts because
// these names hold only letters and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, LibreOfficeWorkbooks,
                         testing::Values("lista_libreoffice", "lista_simple", "formulas_texto"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(LibreOfficeWorkbook, WhatTheCutListSees)
{
    const xls::Workbook book = xls::Workbook::Open(kFixtures + QStringLiteral("lista_libreoffice.xls"));
    ASSERT_EQ(book.SheetCount(), 2);
    const xls::Worksheet& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.Name(), QStringLiteral("Pedidos"));
    EXPECT_EQ(sheet.CellText(1, 7), QStringLiteral("¿Urgente?"));
    EXPECT_EQ(sheet.CellText(2, 1), QStringLiteral("Cañón Ñandú-1"));
    // Serial 45351 in the 1900 date system is 29 February 2024 (45292 is 1 January, plus 31 and 28
    // days), the date that xls-dump prints for this cell.
    EXPECT_EQ(sheet.Cell(2, 6).type, xls::CellValue::Type::Date);
    EXPECT_EQ(sheet.Cell(2, 6).number, 45351);
    EXPECT_EQ(sheet.CellText(2, 7), QStringLiteral("True"));
    EXPECT_EQ(sheet.CellText(2, 8), QStringLiteral("3000"));
    EXPECT_EQ(sheet.CellText(3, 8), QStringLiteral("#DIV/0!"));
    // A time with no date is still typed Date; xls-dump prints this one with the day 31 Dec 1899.
    EXPECT_EQ(sheet.Cell(4, 5).type, xls::CellValue::Type::Date);  // a time of day
    // Row 4 has nothing in column 6, which is where xls-dump stops that row, and row 5 lies past
    // the list.
    EXPECT_EQ(sheet.CellText(4, 6), QString());
    EXPECT_EQ(sheet.CellText(5, 1), QString());
    // Pixel widths of columns 1 to 10; the first nine are the ones xls-dump prints under the
    // header.
    const int pixels[] = {156, 94, 94, 71, 188, 188, 188, 188, 188, 101};
    for (int c = 1; c <= 10; ++c)
        EXPECT_EQ(xls::ColumnWidthPixels(sheet.ColumnWidth(c)), pixels[c - 1]) << c;

    // Formula cells give the text of their result, here an error value and a boolean.
    const xls::Workbook formulas = xls::Workbook::Open(kFixtures + QStringLiteral("formulas_texto.xls"));
    EXPECT_EQ(formulas.Sheet(1).CellText(2, 7), QStringLiteral("#N/A"));
    EXPECT_EQ(formulas.Sheet(1).CellText(3, 6), QStringLiteral("False"));
}

// Excel 95 workbooks from the Japanese edition (code page 932, one in the 1904 date system),
// shipped as examples with Spreadsheet::ParseExcel.
class Excel95Workbooks : public testing::TestWithParam<std::string> {};

TEST_P(Excel95Workbooks, ReadAsXlrdReadsThem)
{
    ExpectReadsAsXlrd(kFixtures + QString::fromStdString(GetParam()) + QStringLiteral(".xls"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Excel95Workbooks,
                         testing::Values("parseexcel_test95", "parseexcel_test95j", "parseexcel_test1904_95"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(Excel95Workbook, JapaneseTextsAndSheetNames)
{
    // Excel 95 texts are stored in the workbook's code page, 932 here, and must decode to these
    // Unicode strings, the sheet name included.
    const xls::Workbook book = xls::Workbook::Open(kFixtures + QStringLiteral("parseexcel_test95j.xls"));
    ASSERT_EQ(book.SheetCount(), 2);
    EXPECT_EQ(book.Sheet(2).Name(), QStringLiteral("漢字名"));
    EXPECT_EQ(book.Sheet(2).CellText(2, 1), QStringLiteral("漢字も入る"));
    EXPECT_EQ(book.Sheet(2).CellText(2, 2), QStringLiteral("漢字のデータ"));
}

// Gnumeric's Excel 95 export of the LibreOffice list, which xlrd cannot read (code page 1200 in
// an Excel 95 workbook, texts in UTF-16 or single bytes): it must read exactly as the workbook
// it was made from, which reads as xlrd reads it.
TEST(GnumericExcel95Workbook, ReadsAsTheWorkbookItWasMadeFrom)
{
    const xls::Workbook original = xls::Workbook::Open(kFixtures + QStringLiteral("lista_libreoffice.xls"));
    // Both workbooks are read by this module, and the original is checked against xlrd above, so
    // matching it cell by cell takes the place of an xlrd check.
    const xls::Workbook book = xls::Workbook::Open(kFixtures + QStringLiteral("lista_gnumeric_excel95.xls"));
    ASSERT_EQ(book.SheetCount(), original.SheetCount());
    for (int s = 1; s <= book.SheetCount(); ++s) {
        const xls::Worksheet& expected = original.Sheet(s);
        const xls::Worksheet& sheet = book.Sheet(s);
        EXPECT_EQ(sheet.Name(), expected.Name());
        // A 12 by 12 block covers the list's nine header columns and four used rows with room to
        // spare, so cells that must stay empty are compared too.
        for (int row = 1; row <= 12; ++row)
            for (int column = 1; column <= 12; ++column) {
                const xls::CellValue v = sheet.Cell(row, column), e = expected.Cell(row, column);
                EXPECT_EQ(v.type, e.type) << row << "," << column;
                EXPECT_EQ(sheet.CellText(row, column), expected.CellText(row, column))
                    << row << "," << column;
            }
        for (int column = 1; column <= 12; ++column)
            EXPECT_EQ(sheet.ColumnWidth(column), expected.ColumnWidth(column)) << column;
    }
    EXPECT_EQ(book.Sheet(1).CellText(2, 1), QStringLiteral("Cañón Ñandú-1"));
    EXPECT_EQ(book.Sheet(1).CellText(1, 7), QStringLiteral("¿Urgente?"));
}

}  // namespace
