// Cut lists in the other formats operators bring: .xlsx written by openpyxl and xlsxwriter at
// test time, LibreOffice's and Gnumeric's .xlsx, .ods and .csv exports of one list and example
// workbooks from Debian's packages (fixtures/formats), read as openpyxl reads them; then hostile
// and broken packages and text lists, which must fail with an error of the right kind, never
// crash or fill the memory.

#include "cfb_builder.h"
#include "xlrd_reference.h"
#include "xls/cell_text.h"
#include "xls/cell_values.h"
#include "xls/csv_reader.h"
#include "xls/ods_reader.h"
#include "xls/sheet_data.h"
#include "xls/workbook.h"
#include "xls/zip_archive.h"
#include "zip_builder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace xls_test;
using Kind = xls::Error::Kind;
using Type = xls::CellValue::Type;

namespace {

const QString kFixtures = QStringLiteral(CORVALEN_FIXTURES_DIR "/formats/");

QJsonObject OpenpyxlView(const QString& path)
{
    return QJsonDocument::fromJson(RunPython(QStringLiteral("openpyxl_view.py"), {path})).object();
}

// Checks that `book` holds every worksheet openpyxl reads from `xlsx`: names, every cell's type
// and value (and nothing where openpyxl sees nothing), each column's width.
// `differ`: cells (row, column from 1) of the first sheet where openpyxl's reading is known to
// differ from xlrd's rules, which the module follows in every format.
void ExpectSameAsOpenpyxl(const xls::Workbook& book, const QJsonObject& view,
                          const std::set<std::pair<int, int>>& differ = {})
{
    const QJsonArray sheets = view["sheets"].toArray();
    ASSERT_EQ(book.SheetCount(), sheets.size());
    for (int s = 0; s < sheets.size(); ++s) {
        const QJsonObject expected = sheets[s].toObject();
        const xls::Worksheet& sheet = book.Sheet(s + 1);
        SCOPED_TRACE("sheet " + expected["name"].toString().toStdString());
        EXPECT_EQ(sheet.Name(), expected["name"].toString());
        std::set<std::pair<int, int>> seen;
        int maxRow = 0, maxColumn = 0;
        for (const QJsonValue& c : expected["cells"].toArray()) {
            const QJsonArray cell = c.toArray();
            const int row = cell[0].toInt() + 1, column = cell[1].toInt() + 1;
            seen.insert({row, column});
            if (s == 0 && differ.count({row, column}))
                continue;
            maxRow = std::max(maxRow, row);
            maxColumn = std::max(maxColumn, column);
            const xls::CellValue v = sheet.Cell(row, column);
            SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
            switch (cell[2].toInt()) {
            case 1:
                EXPECT_EQ(v.type, Type::Text);
                EXPECT_EQ(v.text, cell[3].toString());
                break;
            case 2:
                EXPECT_EQ(v.type, Type::Number);
                EXPECT_EQ(v.number, cell[3].toDouble());
                break;
            case 3:  // openpyxl turns the serial into a date and back: microseconds may differ
                EXPECT_EQ(v.type, Type::Date);
                EXPECT_NEAR(v.number, cell[3].toDouble(), 1e-9);
                break;
            case 4:
                EXPECT_EQ(v.type, Type::Boolean);
                EXPECT_EQ(v.boolean, cell[3].toInt() != 0);
                break;
            case 5:
                EXPECT_EQ(v.type, Type::Error);
                EXPECT_EQ(v.errorCode, cell[3].toInt());
                break;
            default:
                ADD_FAILURE() << "openpyxl cell type " << cell[2].toInt();
            }
        }
        for (int row = 1; row <= maxRow + 1; ++row)
            for (int column = 1; column <= std::min(maxColumn + 1, 256); ++column)
                if (!seen.count({row, column})) {
                    // An empty text (a formula's "" result) reads as nothing, as in openpyxl.
                    EXPECT_EQ(sheet.CellText(row, column), QString()) << "cell " << row << "," << column;
                    EXPECT_NE(sheet.Cell(row, column).type, Type::Number) << "cell " << row << "," << column;
                }
        std::vector<double> widths(257, expected["defaultColWidth"].isNull()
                                            ? expected["baseColWidth"].toDouble()
                                            : expected["defaultColWidth"].toDouble());
        for (const QJsonValue& w : expected["widths"].toArray())
            for (int c = w[0].toInt(); c <= std::min(w[1].toInt(), 256); ++c)
                widths[size_t(c)] = w[2].toDouble();
        for (int column = 1; column <= 256; ++column)
            EXPECT_EQ(xls::ColumnWidthPixels(sheet.ColumnWidth(column)),
                      xls::ColumnWidthPixels(widths[size_t(column)]))
                << "column " << column;
    }
}

QString DateTimeText(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return QLocale::system().toString(QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone::utc()),
                                      QLocale::ShortFormat);
}

TEST(OpenpyxlWorkbook, ReadsAsOpenpyxlReadsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("openpyxl.xlsx"));
    RunPython(QStringLiteral("make_xlsx_workbooks.py"),
              {QStringLiteral("openpyxl"), path, QStringLiteral("2000")});
    const xls::Workbook book = xls::Workbook::Open(path);
    ExpectSameAsOpenpyxl(book, OpenpyxlView(path));

    // What the cut list sees of it.
    const xls::Worksheet& sheet = book.Sheet(1);
    const QString point = QLocale::system().decimalPoint();
    EXPECT_EQ(sheet.CellText(1, 6), QStringLiteral("Observación"));
    EXPECT_EQ(sheet.CellText(2001, 1), QStringLiteral("REF-01999"));
    EXPECT_EQ(sheet.CellText(2001, 2), QStringLiteral("2099"));
    EXPECT_EQ(sheet.CellText(2002, 2), QStringLiteral("1234") + point + QStringLiteral("5"));
    EXPECT_EQ(sheet.CellText(2002, 5), QStringLiteral("1E+20"));
    EXPECT_EQ(sheet.CellText(2003, 2), DateTimeText(2024, 2, 29, 13, 45, 30));
    EXPECT_EQ(sheet.CellText(2003, 5), DateTimeText(2024, 2, 29));  // a custom date format
    EXPECT_EQ(sheet.CellText(2003, 6), QStringLiteral("45351"));    // a currency format is no date
    EXPECT_EQ(sheet.CellText(2004, 2), QStringLiteral("True"));
    EXPECT_EQ(sheet.CellText(2004, 4), QStringLiteral("tab\there\nline  two "));
    EXPECT_EQ(xls::ColumnWidthPixels(sheet.ColumnWidth(1)), 200);
    EXPECT_EQ(xls::ColumnWidthPixels(sheet.ColumnWidth(3)), 80);  // no width in the file
}

class XlsxwriterWorkbooks : public testing::TestWithParam<QStringList> {};

// A chart sheet comes first (the cut list's "first worksheet" is the one after it), formulas
// carry their cached results; constant-memory mode writes inline strings.
TEST_P(XlsxwriterWorkbooks, ReadAsOpenpyxlReadsThem)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xlsxwriter.xlsx"));
    RunPython(QStringLiteral("make_xlsx_workbooks.py"),
              QStringList{QStringLiteral("xlsxwriter"), path, QStringLiteral("300")} + GetParam());
    const xls::Workbook book = xls::Workbook::Open(path);
    ExpectSameAsOpenpyxl(book, OpenpyxlView(path));
    const xls::Worksheet& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.Name(), QStringLiteral("Lista"));
    EXPECT_EQ(sheet.CellText(302, 3), QStringLiteral("REF-00000 ó"));
    EXPECT_EQ(sheet.CellText(302, 4), QStringLiteral("False"));
    EXPECT_EQ(sheet.CellText(302, 5), QStringLiteral("#DIV/0!"));
    EXPECT_EQ(sheet.CellText(303, 2), DateTimeText(2024, 2, 29, 13, 45, 30));
    EXPECT_EQ(sheet.CellText(303, 5), QStringLiteral("  espacios  "));
}

INSTANTIATE_TEST_SUITE_P(Modes, XlsxwriterWorkbooks,
                         testing::Values(QStringList{}, QStringList{QStringLiteral("constant_memory")},
                                         QStringList{QStringLiteral("date_1904")}),
                         [](const testing::TestParamInfo<QStringList>& info) {
                             return info.param.isEmpty() ? std::string("Default")
                                                         : info.param.join('_').toStdString();
                         });

// One list saved by LibreOffice as .xls, .xlsx and .ods: each reads as openpyxl reads the .xlsx,
// column widths included.
TEST(LibreOfficeExports, ReadTheSameInEveryFormat)
{
    const QJsonObject view = OpenpyxlView(kFixtures + QStringLiteral("lista_libreoffice.xlsx"));
    for (const char* name : {"lista_libreoffice.xlsx", "lista_libreoffice.ods"}) {
        SCOPED_TRACE(name);
        // G3 is a boolean formula's result shown through the format "TRUE";"TRUE";"FALSE",
        // which openpyxl takes for a date format and xlrd does not.
        ExpectSameAsOpenpyxl(xls::Workbook::Open(kFixtures + QString::fromLatin1(name)), view, {{3, 7}});
    }
    // And as xlrd reads LibreOffice's .xls of the same list, apart from the one cell openpyxl
    // and xlrd see differently (a boolean formula's result, a number in .xls).
    const xls::Workbook ods = xls::Workbook::Open(kFixtures + QStringLiteral("lista_libreoffice.ods"));
    const xls::Workbook xls =
        xls::Workbook::Open(QStringLiteral(CORVALEN_FIXTURES_DIR "/xls/lista_libreoffice.xls"));
    for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 10; ++c) {
            if (r == 3 && c == 7)
                continue;
            const xls::CellValue a = ods.Sheet(1).Cell(r, c), b = xls.Sheet(1).Cell(r, c);
            if (b.type == Type::Number && a.type == Type::Text)
                continue;  // string formulas, read elsewhere
            EXPECT_EQ(xls::CellText(a), xls::CellText(b)) << r << "," << c;
            if (!xls::CellText(b).isEmpty()) {
                EXPECT_EQ(int(a.type), int(b.type)) << r << "," << c;
            }
        }
}

// xls-dump reads what the load reads: the .xlsx and .ods exports print what the .xls prints,
// but for the string formula results the .xls reading leaves as 0 and the boolean formula G3.
TEST(LibreOfficeExports, XlsDumpReadsThem)
{
    for (const char* name :
         {"lista_libreoffice.xlsx", "lista_libreoffice.ods", "lista_libreoffice_1252_comma.csv"}) {
        SCOPED_TRACE(name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVALEN_BINARY_DIR "/tools/xls-dump/xls-dump"),
                {kFixtures + QString::fromLatin1(name)});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
        ASSERT_GE(lines.size(), 5);
        EXPECT_EQ(lines[0], QStringLiteral("Referencia\tLongitud\tPiezas\tHechas\tMedido\tFecha de "
                                           "entrega\t¿Urgente?\tDoble\tEtiqueta"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Cañón Ñandú-1\t1500\t3\t0\t0\t")))
            << lines[2].toStdString();
        EXPECT_TRUE(lines[4].startsWith(QStringLiteral("P3\t123456789.123457\t0.000012345\t7\t")))
            << lines[4].toStdString();
        if (!QString::fromLatin1(name).endsWith(QStringLiteral(".csv"))) {
            EXPECT_EQ(lines[1], QStringLiteral("156\t94\t94\t71\t188\t188\t188\t188\t188"));
            EXPECT_EQ(lines[2],
                      QStringLiteral(
                          "Cañón Ñandú-1\t1500\t3\t0\t0\t29 Feb 2024 00:00:00\tTrue\t3000\tCañón Ñandú-1 ó"));
        }
    }
}

// LibreOffice's text exports of the same list: UTF-8 with semicolons, Windows-1252 with commas.
TEST(LibreOfficeExports, TextListsReadAlike)
{
    for (const char* name : {"lista_libreoffice_utf8_semicolon.csv", "lista_libreoffice_1252_comma.csv"}) {
        SCOPED_TRACE(name);
        const xls::Workbook book = xls::Workbook::Open(kFixtures + QString::fromLatin1(name));
        const xls::Worksheet& s = book.Sheet(1);
        EXPECT_EQ(s.CellText(1, 7), QStringLiteral("¿Urgente?"));
        EXPECT_EQ(s.CellText(2, 1), QStringLiteral("Cañón Ñandú-1"));
        EXPECT_EQ(s.Cell(2, 2).type, Type::Number);
        EXPECT_EQ(s.Cell(2, 2).number, 1500);
        EXPECT_EQ(s.Cell(3, 2).number, 1234.5);
        EXPECT_EQ(s.Cell(3, 4).number, -7);
        EXPECT_EQ(s.CellText(2, 6), QStringLiteral("29/02/2024"));  // dates stay the text written
        EXPECT_EQ(s.CellText(3, 5), QStringLiteral("1E+020"));
        EXPECT_EQ(s.CellText(3, 8), QStringLiteral("#DIV/0!"));
        EXPECT_EQ(s.CellText(3, 9), QStringLiteral("sí"));
        EXPECT_EQ(s.Cell(4, 8).type, Type::Empty);  // "" is an empty cell
        EXPECT_EQ(s.CellText(5, 1), QString());     // the list ends here
        EXPECT_EQ(s.CellText(6, 1), QStringLiteral("tras la fila vacía"));
        EXPECT_EQ(xls::ColumnWidthPixels(s.ColumnWidth(1)), 80);
    }
}

// Cells of the first worksheets of two readings of one list, compared by type and value.
// `skip`: cells (row, column from 1) the two formats are known to hold differently.
void ExpectSameCells(const xls::Workbook& got, const xls::Workbook& twin, int rows, int columns,
                     const std::set<std::pair<int, int>>& skip = {})
{
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            if (skip.count({r, c}))
                continue;
            const xls::CellValue a = got.Sheet(1).Cell(r, c), b = twin.Sheet(1).Cell(r, c);
            SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
            EXPECT_EQ(xls::CellText(a), xls::CellText(b));
            if (xls::CellText(b).isEmpty())
                continue;  // a formula's "" result is no cell elsewhere
            EXPECT_EQ(int(a.type), int(b.type));
            if (b.type == Type::Number || b.type == Type::Date) {
                EXPECT_EQ(a.number, b.number);
            }
        }
}

// The same list saved by Gnumeric (ssconvert) as .xlsx, .ods, .xls and .csv: the .xlsx reads as
// openpyxl reads it, widths included, the .xls as xlrd reads it; the .ods and .xls as the .xlsx;
// the text list as the .xlsx but for what a text list keeps as the text Gnumeric wrote.
TEST(GnumericExports, ReadTheSameInEveryFormat)
{
    const QString xlsxPath = kFixtures + QStringLiteral("lista_gnumeric.xlsx");
    const xls::Workbook xlsx = xls::Workbook::Open(xlsxPath);
    ExpectSameAsOpenpyxl(xlsx, OpenpyxlView(xlsxPath));
    EXPECT_EQ(xlsx.Sheet(1).CellText(2, 9), QStringLiteral("Cañón Ñandú-1 ó"));  // a formula's text

    // Gnumeric writes the .ods widths from its own centimetres: only the cells must agree.
    // Its .ods keeps the error of =1/0 as a string result "#DIV/0!": the same text, not an error.
    const xls::Workbook ods = xls::Workbook::Open(kFixtures + QStringLiteral("lista_gnumeric.ods"));
    ExpectSameCells(ods, xlsx, 7, 10, {{3, 8}});
    EXPECT_EQ(ods.Sheet(1).CellText(3, 8), QStringLiteral("#DIV/0!"));

    // Its Excel 97 workbook reads as xlrd reads it, and as the .xlsx.
    const QString xlsPath = kFixtures + QStringLiteral("lista_gnumeric.xls");
    ExpectReadsAsXlrd(xlsPath);
    ExpectSameCells(xls::Workbook::Open(xlsPath), xlsx, 7, 10);

    const xls::Workbook csv = xls::Workbook::Open(kFixtures + QStringLiteral("lista_gnumeric.csv"));
    const struct {
        int row, column;
        const char* text;
    } asWritten[] = {{2, 6, "2024/02/29"},
                     {2, 7, "TRUE"},
                     {3, 6, "2023/12/31 18:30:00"},
                     {3, 7, "FALSE"},
                     {3, 8, "#DIV/0!"},
                     {4, 3, "1.2345E-05"},
                     {4, 5, "13:45:30"},
                     {4, 9, "TRUE"},
                     {3, 5, "100000000000000000000"}};  // beyond 15 digits: a reference, not a length
    std::set<std::pair<int, int>> skip;
    for (const auto& w : asWritten) {
        skip.insert({w.row, w.column});
        const xls::CellValue v = csv.Sheet(1).Cell(w.row, w.column);
        EXPECT_EQ(v.type, Type::Text) << w.row << "," << w.column;
        EXPECT_EQ(v.text, QString::fromUtf8(w.text)) << w.row << "," << w.column;
    }
    ExpectSameCells(csv, xlsx, 7, 10, skip);
}

// Example workbooks that Debian's packages of other spreadsheet readers ship (origins in
// fixtures/formats/README.md), each read as openpyxl reads it, every sheet and column width.
class ShippedSamples : public testing::TestWithParam<const char*> {};

TEST_P(ShippedSamples, ReadAsOpenpyxlReadsThem)
{
    const QString path = kFixtures + QStringLiteral("samples/") + QString::fromLatin1(GetParam());
    ExpectSameAsOpenpyxl(xls::Workbook::Open(path), OpenpyxlView(path));
}

INSTANTIATE_TEST_SUITE_P(Debian, ShippedSamples,
                         testing::Values(
                             // Mac Excel 2011, 1904 date system: times of day, dates, errors, four sheets
                             "gdata_ExampleExcelFile_1904.xlsx",
                             // hidden columns of width 0 up to the last column, a hidden sheet
                             "openxlsx_ColorTabs3.xlsx",
                             // its sheets name a drawing part the package does not hold
                             "openxlsx_cloneWorksheetExample.xlsx",
                             // inline strings written by libxlsxwriter (R's writexl)
                             "openxlsx_inlineStr.xlsx",
                             // Mac Excel 2016: booleans, dates, "123456" beside 123456, blanks
                             "readxl_type-me.xlsx"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n;
                             for (const char* p = info.param; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

// OpenOffice.org 2.3's .ods from odfpy's examples reads as its LibreOffice .xlsx twin, which
// reads as openpyxl reads it. (Column widths are left out: LibreOffice turns the lengths into
// characters by the file's own font, the module by the default one.)
TEST(OpenOfficeSample, ReadsAsItsXlsxTwin)
{
    const QString xlsxPath = kFixtures + QStringLiteral("samples/odfpy_countrystatistics_libreoffice.xlsx");
    const xls::Workbook xlsx = xls::Workbook::Open(xlsxPath);
    ExpectSameAsOpenpyxl(xlsx, OpenpyxlView(xlsxPath));
    const xls::Workbook ods =
        xls::Workbook::Open(kFixtures + QStringLiteral("samples/odfpy_countrystatistics.ods"));
    ASSERT_EQ(ods.SheetCount(), xlsx.SheetCount());
    ExpectSameCells(ods, xlsx, 30, 6);
    EXPECT_EQ(ods.Sheet(1).CellText(1, 2), QStringLiteral("Population\nin millions"));
}

// ---- Text lists --------------------------------------------------------------------------

struct CsvCase {
    const char* name;
    QByteArray bytes;
    std::vector<std::vector<QString>> cells;  // "n:1500.5" a number, "" no cell, else a text
};

std::vector<CsvCase> CsvCases()
{
    return {
        {"comma, LF", "Ref,Long\nP1,1500\n", {{"Ref", "Long"}, {"P1", "n:1500"}}},
        {"semicolon, decimal comma, CRLF",
         "Ref;Long;Total\r\nP1;1500,5;-2,25\r\n",
         {{"Ref", "Long", "Total"}, {"P1", "n:1500.5", "n:-2.25"}}},
        {"tab", "Ref\tLong\nP1\t7\n", {{"Ref", "Long"}, {"P1", "n:7"}}},
        {"semicolon wins over commas inside fields",
         "Ref;Nota,larga\nP,1;2\n",
         {{"Ref", "Nota,larga"}, {"P,1", "n:2"}}},
        {"quotes: separators, doubled quotes, line breaks",
         "\"a,b\",\"di \"\"x\"\"\",\"l1\r\nl2\"\n\"1500,5\",x\n",
         {{"a,b", "di \"x\"", "l1\r\nl2"}, {"n:1500.5", "x"}}},
        {"quote inside an unquoted field is a character", "ab\"c,\"d\"e\n", {{"ab\"c", "de"}}},
        {"unterminated quote runs to the end", "a,\"b\nc", {{"a", "b\nc"}}},
        {"UTF-8 with BOM", "\xEF\xBB\xBFRef;Ca\xC3\xB1\xC3\xB3n\n", {{"Ref", "Cañón"}}},
        {"Windows-1252", "Ref;Ca\xF1\xF3n \x80\n", {{"Ref", "Cañón €"}}},
        {"UTF-16 with BOM",
         QByteArray("\xFF\xFE"
                    "R\0e\0f\0\t\0\xF1\0\n\0"
                    "1\0\t\0"
                    "2\0",
                    20),
         {{"Ref", "ñ"}, {"n:1", "n:2"}}},
        {"CR line ends, no final line end", "a;b\rc;d", {{"a", "b"}, {"c", "d"}}},
        {"empty fields are empty cells", "a;;c\n;x\n\nz\n", {{"a", "", "c"}, {"", "x"}, {}, {"z"}}},
        {"texts that look like numbers stay texts",
         "007;+5;1e5;12,;,5;0,5; 42 ;-0;1.23.456;1.2345,6;1,5.5;00,5\n",
         {{"007", "+5", "1e5", "12,", ",5", "n:0.5", "n:42", "n:0", "1.23.456", "1.2345,6", "1,5.5",
           "00,5"}}},
        {"one column", "solo\notra\n", {{"solo"}, {"otra"}}},
        // Thousands: a value that reads two ways takes the mark the file's sure values show.
        {"decimal comma list groups with dots",
         "Ref;Long;Total\nA;2.000;1500,5\nB;1.234.567;0,25\n",
         {{"Ref", "Long", "Total"}, {"A", "n:2000", "n:1500.5"}, {"B", "n:1234567", "n:0.25"}}},
        {"list as shown in English groups with commas",
         "Ref,Long\nA,\"2,000\"\nB,\"1,000\"\nC,2.5\nD,\"1,234.5\"\n",
         {{"Ref", "Long"}, {"A", "n:2000"}, {"B", "n:1000"}, {"C", "n:2.5"}, {"D", "n:1234.5"}}},
        {"a list that shows no decimal mark keeps values read two ways as text",
         "Ref;Long\nA;2.000\nB;1,500\nC;1500\n",
         {{"Ref", "Long"}, {"A", "2.000"}, {"B", "1,500"}, {"C", "n:1500"}}},
        {"a list that shows both decimal marks keeps values read two ways as text",
         "A;2.000;1500,5;2.5\n",
         {{"A", "2.000", "n:1500.5", "n:2.5"}}},
        // Encodings decided for the whole file.
        {"UTF-8 with a stray Windows-1252 byte",
         "Ref;Nota\nP1;Ca\xC3\xB1\xC3\xB3n \x80\n",
         {{"Ref", "Nota"}, {"P1", "Cañón €"}}},
        {"UTF-16 LE with its mark the wrong way round",
         QByteArray("\xFE\xFF"
                    "R\0e\0f\0\t\0\xF1\0\n\0"
                    "1\0\t\0"
                    "2\0",
                    20),
         {{"Ref", "ñ"}, {"n:1", "n:2"}}},
        {"UTF-16 BE with its mark the wrong way round",
         QByteArray("\xFF\xFE"
                    "\0R\0e\0f\0\t\0\xF1\0\n"
                    "\0001\0\t"
                    "\0002",
                    20),
         {{"Ref", "ñ"}, {"n:1", "n:2"}}},
    };
}

class TextLists : public testing::TestWithParam<CsvCase> {};

TEST_P(TextLists, ReadAsWritten)
{
    const CsvCase& c = GetParam();
    const xls::Workbook book = xls::Workbook::FromBytes(c.bytes);
    const xls::Worksheet& sheet = book.Sheet(1);
    for (size_t r = 0; r < c.cells.size() + 1; ++r) {
        const std::vector<QString> row = r < c.cells.size() ? c.cells[r] : std::vector<QString>{};
        for (size_t col = 0; col < row.size() + 1; ++col) {
            const QString want = col < row.size() ? row[col] : QString();
            const xls::CellValue v = sheet.Cell(int(r + 1), int(col + 1));
            SCOPED_TRACE("cell " + std::to_string(r + 1) + "," + std::to_string(col + 1));
            if (want.isEmpty()) {
                EXPECT_EQ(v.type, Type::Empty) << v.text.toStdString();
            } else if (want.startsWith(QStringLiteral("n:"))) {
                EXPECT_EQ(v.type, Type::Number) << v.text.toStdString();
                EXPECT_EQ(v.number, want.mid(2).toDouble());
            } else {
                EXPECT_EQ(v.type, Type::Text);
                EXPECT_EQ(v.text, want);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Csv, TextLists, testing::ValuesIn(CsvCases()),
                         [](const testing::TestParamInfo<CsvCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

// ---- Broken and hostile files ---------------------------------------------------------------

struct BadFile {
    const char* name;
    std::function<QByteArray()> bytes;
    Kind kind;
    const char* message;           // part of the error's text
    const char* reason = nullptr;  // part of what the operator is told, where it says more than the kind
};

QByteArray Xlsx(const QByteArray& sheetData, const QByteArray& shared = {})
{
    return BuildZip(XlsxParts(SheetXml(sheetData), shared));
}

QByteArray WithoutPart(std::vector<ZipEntry> parts, const QString& name)
{
    std::erase_if(parts, [&](const ZipEntry& e) { return e.name == name; });
    return BuildZip(parts);
}

const QByteArray kLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">"
    "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">"
    "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">"
    "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">"
    "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">"
    "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">]>";

// A one-sheet .xlsx whose sheet says 1500 in A2, with the sheet stored or deflated.
std::vector<ZipEntry> XlsxOf1500(bool stored)
{
    std::vector<ZipEntry> parts =
        XlsxParts(SheetXml("<row><c t=\"inlineStr\"><is><t>Ref</t></is></c></row>"
                           "<row><c t=\"inlineStr\"><is><t>P1</t></is></c><c><v>1500</v></c></row>"));
    for (ZipEntry& e : parts)
        e.stored = stored && e.name == QStringLiteral("xl/worksheets/sheet1.xml");
    return parts;
}

QByteArray FixtureBytes(const QString& name)
{
    QFile f(kFixtures + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no fixture " + name.toStdString());
    return f.readAll();
}

std::vector<BadFile> BadFileCases()
{
    const QByteArray a1 = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ref</t></is></c></row>";
    return {
        // A part is checked against its CRC-32 once read to its end, even where the XML ended.
        {"stored sheet with a digit changed",
         [] {
             QByteArray zip = BuildZip(XlsxOf1500(true));
             zip.replace("<v>1500</v>", "<v>9500</v>");
             return zip;
         },
         Kind::Damaged, "checksum mismatch", "dañado"},
        {"deflated sheet that does not match its checksum",
         [] {
             QByteArray zip = BuildZip(XlsxOf1500(false));
             SetCrc(zip, "xl/worksheets/sheet1.xml", 0x12345678);
             return zip;
         },
         Kind::Damaged, "checksum mismatch"},
        {"ods content that does not match its checksum",
         [] {
             QByteArray zip =
                 BuildZip(OdsParts("<table:table-row><table:table-cell office:value-type=\"float\" "
                                   "office:value=\"1500\"/></table:table-row>"));
             SetCrc(zip, "content.xml", 0x12345678);
             return zip;
         },
         Kind::Damaged, "checksum mismatch"},
        {"two entries of one name",
         [] {
             std::vector<ZipEntry> parts = XlsxOf1500(false);
             parts.push_back(
                 {QStringLiteral("xl/worksheets/sheet1.xml"), SheetXml("<row><c><v>2</v></c></row>")});
             return BuildZip(parts);
         },
         Kind::Damaged, "two entries named \"xl/worksheets/sheet1.xml\"", "dañado"},
        {"ods saved with a password by LibreOffice",
         [] { return FixtureBytes(QStringLiteral("lista_protegida_libreoffice.ods")); }, Kind::Encrypted,
         "protected by a password", "protegido con contraseña"},
        {"xlsx saved with a password (an encrypted package in a compound file)",
         [] {
             CfbLayout layout;
             layout.streamName = QStringLiteral("EncryptedPackage");
             return BuildCfb(QByteArray(5000, '\x5A'), layout).bytes;
         },
         Kind::Encrypted, "encrypted Office Open XML", "protegido con contraseña"},
        {"zip bomb: a sheet inflating past the cap",
         [] { return BuildZip(XlsxParts(SheetXml(QByteArray(100 << 20, ' ')))); }, Kind::TooLarge,
         "beyond what a cut list can be"},
        {"entry declaring fewer bytes than it inflates to",
         [=] {
             QByteArray zip = Xlsx(a1 + QByteArray(5000, ' '));
             SetDeclaredSize(zip, "xl/worksheets/sheet1.xml", 100);
             return zip;
         },
         Kind::Damaged, "xl/worksheets/sheet1.xml\" is damaged"},
        {"more entries than a workbook has",
         [] {
             std::vector<ZipEntry> parts;
             for (int i = 0; i < 10001; ++i)
                 parts.push_back({QStringLiteral("x/%1").arg(i), "x", true});
             return BuildZip(parts);
         },
         Kind::TooLarge, "entries"},
        {"encrypted part",
         [=] {
             QByteArray zip = Xlsx(a1);
             SetEncryptedFlag(zip, "xl/workbook.xml");
             return zip;
         },
         Kind::Encrypted, "encrypted"},
        {"billion laughs in a sheet",
         [] {
             return BuildZip(XlsxParts(
                 kLaughs + "<worksheet><sheetData><row><c "
                           "t=\"inlineStr\"><is><t>&lol9;</t></is></c></row></sheetData></worksheet>"));
         },
         Kind::Damaged, "document type declaration"},
        {"billion laughs in the shared strings",
         [=] {
             return Xlsx("<row><c t=\"s\"><v>0</v></c></row>", kLaughs + "<sst><si><t>&lol9;</t></si></sst>");
         },
         Kind::Damaged, "document type declaration"},
        {"external entity in an .ods",
         [] {
             std::vector<ZipEntry> parts = OdsParts({});
             parts[1].data =
                 "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>";
             return BuildZip(parts);
         },
         Kind::Damaged, "document type declaration"},
        {"malformed sheet XML", [] { return Xlsx("<row><c><v>1</v></row>"); }, Kind::Damaged,
         "not well-formed"},
        {"sheet cut short",
         [] { return BuildZip(XlsxParts(SheetXml("<row><c><v>1</v></c></row>").chopped(30))); },
         Kind::Damaged, "not well-formed"},
        {"shared string beyond the table",
         [] { return Xlsx("<row><c t=\"s\"><v>3</v></c></row>", "<sst><si><t>a</t></si></sst>"); },
         Kind::Damaged, "shared string"},
        {"number that is none", [] { return Xlsx("<row><c><v>12abc</v></c></row>"); }, Kind::Damaged,
         "12abc"},
        {"worksheet part missing",
         [] { return WithoutPart(XlsxParts(SheetXml({})), QStringLiteral("xl/worksheets/sheet1.xml")); },
         Kind::Damaged, "no part \"xl/worksheets/sheet1.xml\""},
        {"workbook part missing (an Office document that is no workbook)",
         [] { return WithoutPart(XlsxParts(SheetXml({})), QStringLiteral("xl/workbook.xml")); },
         Kind::NotAWorkbook, "no workbook part"},
        {"binary workbook (.xlsb)",
         [] {
             std::vector<ZipEntry> parts = XlsxParts(SheetXml({}));
             parts[1].data.replace("xl/workbook.xml", "xl/workbook.bin");
             return BuildZip(parts);
         },
         Kind::Unsupported, ".xlsb"},
        {"zip archive of something else",
         [] {
             return BuildZip({{QStringLiteral("foto.jpg"), "JFIF"}});
         },
         Kind::NotAWorkbook, "no spreadsheet"},
        {"OpenDocument text, not a spreadsheet",
         [] {
             return BuildZip({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text", true}});
         },
         Kind::NotAWorkbook, "no spreadsheet"},
        {".ods without content.xml",
         [] {
             return BuildZip(
                 {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet", true}});
         },
         Kind::Damaged, "content.xml"},
        {".ods repeating a full row down the whole sheet",
         [] {
             return BuildZip(
                 OdsParts("<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell "
                          "table:number-columns-repeated=\"16384\" office:value-type=\"string\">"
                          "<text:p>x</text:p></table:table-cell></table:table-row>"));
         },
         Kind::TooLarge, "cells"},
        {"zip cut short", [=] { return Xlsx(a1).chopped(40); }, Kind::Damaged, "zip"},
        {"Excel 4.0 worksheet", [] { return QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10); },
         Kind::Unsupported, "libro de Excel 4.0 o anterior"},
        {"Excel 2.1 worksheet", [] { return QByteArray("\x09\x00\x04\x00\x02\x00\x10\x00", 8); },
         Kind::Unsupported, "libro de Excel 4.0 o anterior"},
        {"binary data", [] { return QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16); }, Kind::NotAWorkbook,
         "binary data"},
        {"web page saved as .xls",
         [] { return QByteArray("\xEF\xBB\xBF\r\n  <HTML><body><table><tr><td>Ref</td></tr>"); },
         Kind::NotAWorkbook, "HTML or XML", "página web"},
        {"web page beginning with <meta>",
         [] { return QByteArray("<meta charset=\"utf-8\">\n<table><tr><td>Ref</td></tr></table>"); },
         Kind::NotAWorkbook, "HTML or XML", "página web"},
        {"web page beginning with <style>",
         [] { return QByteArray("<style>td{}</style><table><tr><td>Ref"); }, Kind::NotAWorkbook,
         "HTML or XML"},
        {"web page beginning with a comment", [] { return QByteArray("\r\n<!-- guardado -->\n<table>"); },
         Kind::NotAWorkbook, "HTML or XML"},
        {"web page beginning with <head>", [] { return QByteArray("<head><title>x</title></head>"); },
         Kind::NotAWorkbook, "HTML or XML"},
        {"web page beginning with <body>", [] { return QByteArray("\xEF\xBB\xBF<body>Ref;Long</body>"); },
         Kind::NotAWorkbook, "HTML or XML"},
        {"Excel 2003 XML spreadsheet",
         [] {
             return QByteArray(
                 "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">");
         },
         Kind::NotAWorkbook, "HTML or XML"},
        {"UTF-16 text with a NUL character",
         [] {
             return QByteArray("\xFF\xFE"
                               "a\0\0\0",
                               6);
         },
         Kind::NotAWorkbook, "NUL"},
    };
}

class BadFiles : public testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, AreRefusedWithTheirKind)
{
    const BadFile& c = GetParam();
    try {
        xls::Workbook::FromBytes(c.bytes());
        ADD_FAILURE() << "read, though it should fail";
    } catch (const xls::Error& e) {
        EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        if (c.reason) {
            EXPECT_TRUE(xls::ReasonForOperator(e).contains(QString::fromUtf8(c.reason)))
                << xls::ReasonForOperator(e).toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, BadFiles, testing::ValuesIn(BadFileCases()),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return n;
                         });

// The container's caps, set small: per entry, in total over the entries read, and on the count,
// each on the bytes inflated whether read whole or as they inflate.
TEST(ZipCaps, RefuseWhatPassesThem)
{
    const QByteArray zip = BuildZip({{QStringLiteral("a"), QByteArray(800, 'a')},
                                     {QStringLiteral("b"), QByteArray(800, 'b')},
                                     {QStringLiteral("big"), QByteArray(5000, 'c')}});
    auto kindOf = [](const std::function<void()>& f) -> std::optional<Kind> {
        try {
            f();
        } catch (const xls::Error& e) {
            return e.kind();
        }
        return std::nullopt;
    };
    {
        xls::ZipArchive archive(zip, {10, 1000, 1500});
        EXPECT_EQ(archive.Read(QStringLiteral("A"))->size(), 800);  // names without regard to case
        EXPECT_EQ(kindOf([&] { archive.Read(QStringLiteral("b")); }), Kind::TooLarge);  // 1600 in total
        EXPECT_EQ(kindOf([&] { archive.Read(QStringLiteral("big")); }), Kind::TooLarge);
        EXPECT_FALSE(archive.Read(QStringLiteral("none")).has_value());
    }
    {
        xls::ZipArchive archive(zip, {10, 1000, 100000});
        std::unique_ptr<xls::ZipEntryReader> reader = archive.Open(QStringLiteral("b"));
        EXPECT_EQ(reader->readAll(), QByteArray(800, 'b'));
        reader->ThrowIfFailed();
        reader.reset();
        EXPECT_EQ(kindOf([&] { archive.Open(QStringLiteral("big")); }), Kind::TooLarge);
    }
    {
        // An entry that says it is small and inflates to more is cut at what it says and fails
        // its checksum, read whole or as it inflates.
        QByteArray lying = zip;
        SetDeclaredSize(lying, "big", 900);
        xls::ZipArchive archive(lying, {10, 1000, 100000});
        EXPECT_EQ(kindOf([&] { archive.Read(QStringLiteral("big")); }), Kind::Damaged);
        std::unique_ptr<xls::ZipEntryReader> reader = archive.Open(QStringLiteral("big"));
        EXPECT_LE(reader->readAll().size(), 900);
        EXPECT_EQ(kindOf([&] { reader->ThrowIfFailed(); }), Kind::Damaged);
    }
    EXPECT_EQ(kindOf([&] { xls::ZipArchive(zip, {2, 1000, 1000}); }), Kind::TooLarge);
}

// Opening a file keeps the kind of the failure for the operator's message.
TEST(OpenFile, KeepsTheKindOfTheFailure)
{
    QTemporaryDir dir;
    const QString excel4 = dir.filePath(QStringLiteral("viejo.xls"));
    QFile f(excel4);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x09\x04\x06\x00\x00\x00\x10\x00\x00\x00", 10));
    f.close();
    const QString huge = dir.filePath(QStringLiteral("enorme.csv"));
    QFile h(huge);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    ASSERT_TRUE(h.resize(qint64(300) << 20));  // sparse: nothing is written
    h.close();
    const struct {
        QString path;
        Kind kind;
    } cases[] = {{excel4, Kind::Unsupported},
                 {dir.filePath(QStringLiteral("no.xlsx")), Kind::Unreadable},
                 {huge, Kind::TooLarge}};
    for (const auto& c : cases) {
        try {
            xls::Workbook::Open(c.path);
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const xls::Error& e) {
            EXPECT_EQ(int(e.kind()), int(c.kind)) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << e.what();
        }
    }
}

// Files that look alarming but are sound read quickly and into little memory: a dimension and
// cells at the far corner of a modern sheet, whole empty rows and columns repeated down and
// across an .ods, an empty text list, rows without row numbers.
TEST(OddButSoundFiles, Read)
{
    {
        const xls::Workbook book = xls::Workbook::FromBytes(BuildZip(XlsxParts(SheetXml(
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ref</t></is></c><c r=\"XFD1\"><v>1</v></c></row>"
            "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row>",
            "<dimension ref=\"A1:XFD1048576\"/><cols><col min=\"1\" max=\"16384\" width=\"3\"/></cols>"))));
        const auto& sheet = dynamic_cast<const xls::SheetData&>(book.Sheet(1));
        EXPECT_EQ(sheet.CellText(1, 1), QStringLiteral("Ref"));
        EXPECT_EQ(sheet.RowCount(), 1);  // beyond the cut list's 65,536 rows and 256 columns: left out
        EXPECT_EQ(sheet.ColumnCount(0), 1);
        EXPECT_EQ(sheet.ColumnWidth(256), 3);
    }
    {
        const xls::Workbook book = xls::Workbook::FromBytes(
            BuildZip(OdsParts("<table:table-column table:number-columns-repeated=\"16384\"/>"
                              "<table:table-row table:number-rows-repeated=\"1048575\"><table:table-cell "
                              "table:number-columns-repeated=\"16384\"/></table:table-row>"
                              "<table:table-row><table:table-cell office:value-type=\"float\" "
                              "office:value=\"5\"/></table:table-row>")));
        const auto& sheet = dynamic_cast<const xls::SheetData&>(book.Sheet(1));
        EXPECT_EQ(sheet.Cell(1, 1).type, Type::Empty);
        EXPECT_EQ(sheet.RowCount(), 0);  // the cell lies beyond row 65,536
    }
    {
        const xls::Workbook book = xls::Workbook::FromBytes(
            Xlsx("<row><c t=\"inlineStr\"><is><t>a</t></is></c><c t=\"b\"><v>1</v></c></row>"
                 "<row><c t=\"str\"><f>A1</f><v>a</v></c><c t=\"d\"><v>2024-02-29T12:00:00</v></c></row>"
                 "<row><c t=\"inlineStr\"><is><r><t>ri</t></r><r><t>ch</t></r><rPh><t>x</t></rPh></is></c>"
                 "<c t=\"inlineStr\"><is><t>l1_x000D_l2</t></is></c><c><f>1+1</f></c></row>"));
        const xls::Worksheet& sheet = book.Sheet(1);
        EXPECT_EQ(sheet.CellText(1, 1), QStringLiteral("a"));
        EXPECT_EQ(sheet.CellText(1, 2), QStringLiteral("True"));
        EXPECT_EQ(sheet.CellText(2, 1), QStringLiteral("a"));
        EXPECT_EQ(sheet.Cell(2, 2).type, Type::Date);
        EXPECT_EQ(sheet.Cell(2, 2).number, 45351.5);
        EXPECT_EQ(sheet.CellText(3, 1), QStringLiteral("rich"));
        EXPECT_EQ(sheet.CellText(3, 2), QStringLiteral("l1\rl2"));
        EXPECT_EQ(sheet.Cell(3, 3).type, Type::Empty);  // a formula never calculated
    }
    {
        const xls::Workbook book = xls::Workbook::FromBytes(QByteArray());
        ASSERT_EQ(book.SheetCount(), 1);
        EXPECT_EQ(book.Sheet(1).CellText(1, 1), QString());
    }
}

// LibreOffice writes an error of its own (Err:502 here) as an empty string value showing the
// error: the cell reads as that text, as the .xls reader reads an error, and the list goes on.
TEST(OdsErrorCells, ReadAsTheTextTheyShow)
{
    const xls::Workbook book =
        xls::Workbook::Open(kFixtures + QStringLiteral("lista_errores_libreoffice.ods"));
    const xls::Worksheet& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.CellText(2, 1), QStringLiteral("P1"));
    EXPECT_EQ(sheet.CellText(2, 2), QStringLiteral("Err:502"));
    EXPECT_EQ(sheet.CellText(3, 1), QStringLiteral("P2"));
    EXPECT_EQ(sheet.CellText(3, 2), QStringLiteral("1500"));
}

// A date or time cell with an empty value (Gnumeric writes one for a date it has not got) is
// read as the text it shows, not as a damaged file.
TEST(OdsEmptyDateValues, ReadAsTheirText)
{
    const xls::Workbook book = xls::Workbook::FromBytes(BuildZip(OdsParts(
        "<table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>Ref</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"\"/>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"\"><text:p>pendiente</text:p>"
        "</table:table-cell><table:table-cell office:value-type=\"time\" "
        "office:time-value=\"\"/></table:table-row>"
        "<table:table-row><table:table-cell "
        "office:value-type=\"string\"><text:p>P1</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"date\" "
        "office:date-value=\"2024-02-29\"/></table:table-row>")));
    const xls::Worksheet& sheet = book.Sheet(1);
    EXPECT_EQ(sheet.Cell(1, 2).type, Type::Empty);
    EXPECT_EQ(sheet.CellText(1, 3), QStringLiteral("pendiente"));
    EXPECT_EQ(sheet.Cell(1, 4).type, Type::Empty);
    EXPECT_EQ(sheet.Cell(2, 2).type, Type::Date);
    EXPECT_EQ(sheet.Cell(2, 2).number, 45351);
}

// Every kind and detail of failure has its own reason for the operator.
TEST(ReasonForOperator, IsGivenForEveryKindAndDetail)
{
    std::set<QString> reasons;
    for (int k = int(Kind::Damaged); k <= int(Kind::WriteFailed); ++k)
        reasons.insert(xls::ReasonForOperator(xls::Error("x", Kind(k))));
    using Detail = xls::Error::Detail;
    for (int d = int(Detail::Markup); d <= int(Detail::Inflates); ++d)
        reasons.insert(xls::ReasonForOperator(xls::Error("x", Kind::TooLarge, Detail(d))));
    EXPECT_EQ(reasons.size(), size_t(int(Kind::WriteFailed) + 1 + int(Detail::Inflates)));
    EXPECT_EQ(reasons.count(QString()), 0u);
}

// ---- Values written as text in the XML formats ------------------------------------------------

TEST(XmlCellValues, DatesTimesAndLengths)
{
    const struct {
        const char* text;
        std::optional<double> serial;
    } dates[] = {
        {"1900-01-01", 1},
        {"1900-02-28", 59},
        {"1900-03-01", 61},
        {"2024-02-29", 45351},
        {"2024-02-29T18:00:00", 45351.75},
        {"2024-02-29T18:00:00.000Z", 45351.75},
        {"2024-02-29T06:00", 45351.25},
        {"2024-02-30", std::nullopt},
        {"2024-2-29", std::nullopt},
        {"2024-02-29 18:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& d : dates)
        EXPECT_EQ(xls::IsoDateToSerial(QString::fromLatin1(d.text)), d.serial) << d.text;

    const struct {
        const char* text;
        std::optional<double> days;
    } durations[] = {{"PT12H00M00S", 0.5},    {"PT6H0M0S", 0.25},   {"P1DT6H", 1.25},
                     {"PT0.5S", 0.5 / 86400}, {"PT", std::nullopt}, {"12:00", std::nullopt},
                     {"P1H", std::nullopt}};
    for (const auto& d : durations)
        EXPECT_EQ(xls::IsoDurationToDays(QString::fromLatin1(d.text)), d.days) << d.text;

    // Cell values and widths: plain digits, and every form a quick reading might take differently.
    const struct {
        const char* text;
        std::optional<double> number;
    } numbers[] = {
        {"1500", 1500},
        {"-2.5", -2.5},
        {"1E+20", 1e20},
        {" 7 ", 7},
        {"0.1", 0.1},
        {".5", 0.5},
        {"5.", 5},
        {"+3", 3},
        {"-0", -0.0},
        {"1e-5", 1e-5},
        {"1e400", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e", std::nullopt},
        {"--1", std::nullopt},
        {"1.5.2", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(xls::XmlNumber(QString::fromLatin1(n.text)), n.number) << n.text;
        EXPECT_EQ(xls::XmlNumber(std::string_view(n.text)), n.number) << n.text;
    }

    // LibreOffice's default column (0.889 in) is 10.08 characters when it saves .xlsx.
    EXPECT_NEAR(*xls::OdsLengthToCharacters(u"2.258cm"), 10.08, 0.01);
    EXPECT_NEAR(*xls::OdsLengthToCharacters(u"0.889in"), 10.08, 0.01);
    EXPECT_EQ(*xls::OdsLengthToCharacters(u"127pt"), 20);
    EXPECT_EQ(xls::OdsLengthToCharacters(u"12"), std::nullopt);
    EXPECT_EQ(xls::OdsLengthToCharacters(u"-1cm"), std::nullopt);
}

}  // namespace
