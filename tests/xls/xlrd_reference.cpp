/*
 * Runs the Python helper scripts beside these tests and turns xlrd's reading of a workbook into
 * checks that the other tests share. RunPython starts /usr/bin/python3 and waits for it, returning
 * its standard output or throwing when the script fails, and gtest reports that as a failure of
 * the running test. XlrdView runs xlrd_view.py through RunPython and parses its output as JSON.
 * ExpectReadsAsXlrd opens the same file with xls::Workbook and compares it with xlrd's sheets,
 * cells and widths. Each xlrd value is first converted to the module's terms: one-based rows and
 * columns, 1900-system date serials and widths in characters.
 */
#include "xlrd_reference.h"

#include "xls/workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

namespace xls_test {

QByteArray RunPython(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{QStringLiteral(CORVALEN_SOURCE_DIR "/tests/xls/") + script} + arguments);
    // Waits up to 600000 ms, ten minutes; a timeout, a crash or a nonzero exit all throw with the
    // script's standard error in the message.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("python3 " + script.toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

QJsonObject XlrdView(const QString& path)
{
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(RunPython(QStringLiteral("xlrd_view.py"), {path}), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("xlrd_view.py output: " + error.errorString().toStdString());
    return doc.object();
}

void ExpectReadsAsXlrd(const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    const QJsonObject view = XlrdView(path);
    // A datemode of 1 means the workbook counts dates in the 1904 date system.
    const bool date1904 = view["datemode"].toInt() == 1;
    const QJsonArray sheets = view["sheets"].toArray();
    const xls::Workbook book = xls::Workbook::Open(path);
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
            // xlrd counts rows and columns from 0 and the module counts from 1, so both get one
            // added before any lookup.
            const int row = cell[0].toInt() + 1, column = cell[1].toInt() + 1;
            const int type = cell[2].toInt();
            seen.insert({row, column});
            maxRow = std::max(maxRow, row);
            maxColumn = std::max(maxColumn, column);
            const xls::CellValue v = sheet.Cell(row, column);
            SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
            switch (type) {
            case 1:  // text
                EXPECT_EQ(v.type, xls::CellValue::Type::Text);
                EXPECT_EQ(v.text, cell[3].toString());
                break;
            case 2:  // number
                EXPECT_EQ(v.type, xls::CellValue::Type::Number);
                EXPECT_EQ(v.number, cell[3].toDouble());
                break;
            case 3:  // date: xlrd gives the serial as stored
                EXPECT_EQ(v.type, xls::CellValue::Type::Date);
                // The module keeps dates as 1900-system serials, so a 1904 workbook's serial is
                // shifted by the 1462 days between the two systems: serial 0 in 1904 becomes 1462.
                EXPECT_EQ(v.number, cell[3].toDouble() + (date1904 ? 1462 : 0));
                break;
            case 4:  // boolean
                EXPECT_EQ(v.type, xls::CellValue::Type::Boolean);
                EXPECT_EQ(v.boolean, cell[3].toInt() != 0);
                break;
            case 5:  // error
                EXPECT_EQ(v.type, xls::CellValue::Type::Error);
                EXPECT_EQ(v.errorCode, cell[3].toInt());
                break;
            default:
                ADD_FAILURE() << "xlrd cell type " << type;
            }
        }
        // Nothing where xlrd sees nothing, one row and column beyond its cells included.
        for (int row = 1; row <= maxRow + 1; ++row)
            for (int column = 1; column <= std::min(maxColumn + 1, 256); ++column)
                if (!seen.count({row, column})) {
                    EXPECT_EQ(sheet.Cell(row, column).type, xls::CellValue::Type::Empty)
                        << "cell " << row << "," << column;
                    EXPECT_EQ(sheet.CellText(row, column), QString());
                }
        const QJsonArray widths = expected["widths"].toArray();
        // xlrd gives widths in 1/256 of a character and the module gives them in characters, so
        // 2048 from xlrd must read as 8.
        for (int column = 1; column <= 256; ++column)
            EXPECT_EQ(sheet.ColumnWidth(column), widths[column - 1].toDouble() / 256) << "column " << column;
    }
}

}  // namespace xls_test
