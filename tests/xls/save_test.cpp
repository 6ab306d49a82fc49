// Saved workbooks open in xlrd with what was written, and saving never destroys a file by halves.

#include "xlrd_reference.h"
#include "xls/workbook.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace xls_test;

namespace {

// Returns the whole contents of a file, or an empty array when it cannot be opened, so a missing
// file compares equal to an empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Save, TextCellsOpenInXlrdAsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("referencias.xls"));
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    EXPECT_EQ(sheet.Name(), QStringLiteral("Sheet1"));
    // The first and last strings are equal, so a shared string must come back in both cells; the
    // 9000 ñ and the 5000 x followed by 3000 Ω each run past one record.
    const QStringList special = {QStringLiteral("Cañón Ñandú"),
                                 QStringLiteral("Ωmega €"),
                                 QStringLiteral("tab\there\nline\\back"),
                                 QString(9000, u'ñ'),
                                 QString(5000, u'x') + QString(3000, u'Ω'),
                                 QStringLiteral("Cañón Ñandú")};
    for (int i = 0; i < special.size(); ++i)
        sheet.SetText(i + 1, 1, special[i]);
    // Enough distinct strings for several SST CONTINUE records and index buckets.
    for (int r = 1; r <= 4000; ++r)
        sheet.SetText(r, 3, QStringLiteral("REF-%1 ñ").arg(r));
    // Column 256 is the last a worksheet holds; column 257 is refused in a later test.
    sheet.SetText(10, 256, QStringLiteral("última columna"));
    EXPECT_EQ(book.AddSheet().Name(), QStringLiteral("Sheet2"));
    book.Sheet(2).SetText(1, 1, QStringLiteral("segunda"));
    book.Save(path);

    ExpectReadsAsXlrd(path);
    const QJsonObject view = XlrdView(path);
    const QJsonArray sheets = view["sheets"].toArray();
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].toObject()["name"].toString(), QStringLiteral("Sheet1"));
    EXPECT_EQ(sheets[1].toObject()["name"].toString(), QStringLiteral("Sheet2"));
    // xlrd's cells are [row, column, type, value] with zero-based indexes; keeping column 0 in
    // xlrd's order gives column A from top to bottom.
    QStringList columnA;
    for (const QJsonValue& c : sheets[0].toObject()["cells"].toArray())
        if (c.toArray()[1].toInt() == 0)
            columnA << c.toArray()[3].toString();
    EXPECT_EQ(columnA, special);
}

TEST(Save, NumberCellsOpenInXlrdAsNumbers)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numeros.xls"));
    // Integers, fractions, one past the 32-bit signed range, and a tiny and a huge magnitude: each
    // must come back as exactly the same double.
    const double values[] = {0, -3, 1495, 0.33, -0.5, 2147483648.0, 1e-9, -1e300};
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    sheet.SetText(1, 1, QStringLiteral("antes"));
    for (int i = 0; i < int(std::size(values)); ++i)
        sheet.SetNumber(i + 1, 2, values[i]);
    sheet.SetNumber(1, 1, 7);  // over a text cell: the number replaces it
    EXPECT_EQ(sheet.Cell(1, 1).type, xls::CellValue::Type::Number);
    book.Save(path);

    ExpectReadsAsXlrd(path);
    QList<double> read;
    for (const QJsonValue& c : XlrdView(path)["sheets"].toArray()[0].toObject()["cells"].toArray()) {
        const QJsonArray cell = c.toArray();
        // Type 2 is xlrd's number type, and A1 must be a number too because its text was replaced.
        EXPECT_EQ(cell[2].toInt(), 2) << "xlrd's number type, row " << cell[0].toInt();
        if (cell[1].toInt() == 1)
            read << cell[3].toDouble();
        else
            EXPECT_EQ(cell[3].toDouble(), 7);
    }
    EXPECT_EQ(read, QList<double>(std::begin(values), std::end(values)));
}

TEST(Save, ReadWorkbookSavedAgainKeepsValuesAndWidths)
{
    QTemporaryDir dir;
    const QString xlwt = dir.filePath(QStringLiteral("xlwt.xls"));
    RunPython(QStringLiteral("make_xlwt_workbook.py"), {xlwt, QStringLiteral("200")});
    for (const QString& original :
         {xlwt, QStringLiteral(CORVALEN_FIXTURES_DIR "/xls/lista_libreoffice.xls")}) {
        SCOPED_TRACE(original.toStdString());
        // Both originals are saved to the same copy path, so the second pass also writes over an
        // existing file.
        const QString copy = dir.filePath(QStringLiteral("copia.xls"));
        xls::Workbook::Open(original).Save(copy);
        const QJsonObject before = XlrdView(original), after = XlrdView(copy);
        ASSERT_EQ(before["sheets"].toArray().size(), after["sheets"].toArray().size());
        for (int s = 0; s < before["sheets"].toArray().size(); ++s) {
            const QJsonObject b = before["sheets"].toArray()[s].toObject();
            const QJsonObject a = after["sheets"].toArray()[s].toObject();
            EXPECT_EQ(a["name"], b["name"]);
            // Cells and widths are compared as whole JSON arrays, so any changed, lost or added
            // cell fails the test.
            EXPECT_EQ(a["cells"], b["cells"]);
            EXPECT_EQ(a["widths"], b["widths"]);
        }
    }
}

// Numbers are written as number cells (a spreadsheet sums them) and read back as the text the
// list showed; column widths set in list pixels come back as the same pixels.
TEST(Save, NumberCellsAndColumnWidthsOpenInXlrdAndReadBack)
{
    struct Number {
        double value;
        const char* text;  // what the list shows once read back (with the system's decimal point)
    };
    // 999999999999999 has 15 digits and must print in full; 1e20 prints in exponent form as 1E+20.
    const Number numbers[] = {{0, "0"},     {1500, "1500"}, {-7, "-7"}, {999999999999999, "999999999999999"},
                              {2.5, "2.5"}, {1e20, "1E+20"}};
    // Widths run from 0 pixels up to 2560, which is 65536 in 1/256 of a character and so one past
    // what a stored width can reach.
    const int pixels[] = {0, 1, 62, 80, 128, 333, 2559, 2560};
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    for (int i = 0; i < int(std::size(numbers)); ++i) {
        sheet.SetNumber(i + 1, 1, numbers[i].value);
        sheet.SetText(i + 1, 2, QString::fromLatin1(numbers[i].text));
    }
    for (int c = 0; c < int(std::size(pixels)); ++c)
        sheet.SetColumnWidth(c + 1, xls::ColumnWidthCharacters(pixels[c]));
    // Column 257 is refused both for a width and for a cell.
    EXPECT_THROW(sheet.SetColumnWidth(257, 8), xls::Error);
    EXPECT_THROW(sheet.SetNumber(1, 257, 1), xls::Error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numeros.xls"));
    book.Save(path);

    ExpectReadsAsXlrd(path);
    const QJsonObject xlrd = XlrdView(path)["sheets"].toArray()[0].toObject();
    const QJsonArray cells = xlrd["cells"].toArray();
    const xls::Workbook read = xls::Workbook::Open(path);
    for (int i = 0; i < int(std::size(numbers)); ++i) {
        SCOPED_TRACE(numbers[i].text);
        // xlrd lists row i's number (column 0) and then its text (column 1), so they sit at 2i and
        // 2i+1.
        const QJsonArray number = cells[2 * i].toArray(), text = cells[2 * i + 1].toArray();
        EXPECT_EQ(number, (QJsonArray{i, 0, 2, numbers[i].value}));  // xlrd's XL_CELL_NUMBER
        EXPECT_EQ(text, (QJsonArray{i, 1, 1, numbers[i].text}));     // XL_CELL_TEXT
        EXPECT_EQ(read.Sheet(1).Cell(i + 1, 1).type, xls::CellValue::Type::Number);
        // The expected text is the written string with its dot replaced by the locale's decimal
        // point, so 2.5 shows as 2,5 under a comma locale.
        EXPECT_EQ(read.Sheet(1).CellText(i + 1, 1),
                  QString::fromLatin1(numbers[i].text).replace(u'.', QLocale::system().decimalPoint()));
    }
    for (int c = 0; c < int(std::size(pixels)); ++c) {
        SCOPED_TRACE(pixels[c]);
        EXPECT_EQ(xls::ColumnWidthPixels(read.Sheet(1).ColumnWidth(c + 1)), pixels[c]);
        // xlrd's width is pixels times 25.6, rounded and capped at 65535. For example, 80 pixels
        // gives 2048 (8 characters), 2559 gives 65510, and 2560 gives 65536, which is stored as
        // 65535 yet still reads back as 2560 pixels above.
        EXPECT_EQ(xlrd["widths"].toArray()[c].toInt(), std::min(65535, int(std::lround(pixels[c] * 25.6))));
    }
}

TEST(Save, ReplacesTheTargetWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.xls(SAVE).xls"));
    xls::Workbook big;
    big.AddSheet();
    for (int r = 1; r <= 3000; ++r)
        big.Sheet(1).SetText(r, 1, QStringLiteral("R%1").arg(r));
    big.Save(path);
    xls::Workbook small;
    small.AddSheet().SetText(1, 1, QStringLiteral("sola"));
    small.Save(path);  // a shorter file over a longer one
    const xls::Workbook read = xls::Workbook::Open(path);
    EXPECT_EQ(read.SheetCount(), 1);
    EXPECT_EQ(read.Sheet(1).CellText(1, 1), QStringLiteral("sola"));
    // An empty row 2 shows that the old file was replaced and its longer tail not left behind.
    EXPECT_EQ(read.Sheet(1).CellText(2, 1), QString());

    // A save that fails leaves the file as it was and no temporary file behind.
    const QByteArray before = ReadAll(path);
    // A workbook with no sheets cannot be saved, and the failed save must leave the target's bytes
    // untouched.
    EXPECT_THROW(xls::Workbook().Save(path), xls::Error);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_THROW(small.Save(dir.filePath(QStringLiteral("no/such/folder/x.xls"))), xls::Error);
    EXPECT_THROW(small.Save(dir.path()), xls::Error);  // a folder is not a file
    // Only the saved file remains, so none of the failed saves left a temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lista.xls(SAVE).xls")});
}

TEST(SetText, CellsWrittenInAnyOrderReadBackAndSave)
{
    xls::Workbook book;
    xls::Worksheet& sheet = book.AddSheet();
    auto text = [](int r, int c) { return QStringLiteral("%1-%2").arg(r).arg(c); };
    // Column by column, right to left, then every third cell overwritten.
    for (int c = 40; c >= 1; --c)
        for (int r = 1; r <= 300; ++r)
            sheet.SetText(r, c, text(r, c));
    // Rows 1, 4, 7 and so on up to 298 of column 7 are overwritten, which is why the check below
    // uses r % 3 == 1.
    for (int r = 1; r <= 300; r += 3)
        sheet.SetText(r, 7, QStringLiteral("nuevo"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("orden.xls"));
    book.Save(path);
    const xls::Workbook read = xls::Workbook::Open(path);
    // The same expectations hold for the sheet in memory and for the one read back from the file.
    const xls::Worksheet* written = &book.Sheet(1);
    for (const xls::Worksheet* s : {written, &read.Sheet(1)})
        for (int r = 1; r <= 301; ++r)
            for (int c = 1; c <= 41; ++c) {
                // Row 301 and column 41 are one past what was written and must be empty.
                const QString expected = r > 300 || c > 40      ? QString()
                                         : c == 7 && r % 3 == 1 ? QStringLiteral("nuevo")
                                                                : text(r, c);
                ASSERT_EQ(s->CellText(r, c), expected) << r << "," << c;
            }
}

TEST(AddSheet, NamesFollowTheSheetsAlreadyThere)
{
    QTemporaryDir dir;
    xls::Workbook book;
    book.AddSheet();
    book.AddSheet();
    const QString path = dir.filePath(QStringLiteral("dos.xls"));
    book.Save(path);
    xls::Workbook read = xls::Workbook::Open(path);
    EXPECT_EQ(read.SheetCount(), 2);
    // A read workbook with Sheet1 and Sheet2 names its next sheet Sheet3, counting on from the
    // sheets already there.
    EXPECT_EQ(read.AddSheet().Name(), QStringLiteral("Sheet3"));
    EXPECT_EQ(read.SheetCount(), 3);
}

}  // namespace
