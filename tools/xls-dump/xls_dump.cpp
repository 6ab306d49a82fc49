// xls-dump FILE: prints the first worksheet of a cut list file (any format the console's load
// reads) as the cut list reads it, as
// tab-separated lines: the header texts (row 1 up to its first empty cell), those columns' widths
// in pixels, then one line per list row (from row 2 until column A is empty), each up to its first
// empty cell. Tabs, line feeds and backslashes inside texts are written as \t, \n and \\.

#include "xls/workbook.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

namespace {

const char* const kUsage =
    "usage: xls-dump FILE\n"
    "Prints the first worksheet of a cut list as the console's load reads it: an Excel workbook\n"
    "(.xls from 5.0/95 to 2003, .xlsx, .xlsm), an OpenDocument spreadsheet (.ods) or a text list\n"
    "(.csv, .txt), told apart by the file's content, not its name. It prints\n"
    "tab-separated lines: the header texts (row 1 up to its first empty cell), those columns'\n"
    "widths in pixels, then one line per list row (from row 2 until column A is empty), each up to\n"
    "its first empty cell. Tabs, line feeds and backslashes inside texts are written \\t, \\n, \\\\.\n"
    "A file it cannot read gives one line on standard error and exit status 1.\n";

QString Escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

// The texts of row r from column A up to the first empty cell.
QStringList RowTexts(const xls::Worksheet& sheet, int row)
{
    QStringList texts;
    for (int column = 1; column <= 256; ++column) {
        const QString text = sheet.CellText(row, column);
        if (text.isEmpty())
            break;
        texts << Escaped(text);
    }
    return texts;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2 && (args[1] == QLatin1String("--help") || args[1] == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        const xls::Workbook book = xls::Workbook::Open(args[1]);
        const xls::Worksheet& sheet = book.Sheet(1);
        const QStringList header = RowTexts(sheet, 1);
        if (header.isEmpty())
            throw xls::Error("cell A1 of the first worksheet is empty");
        QStringList lines;
        lines << header.join(u'\t');
        QStringList widths;
        for (int column = 1; column <= header.size(); ++column)
            widths << QString::number(xls::ColumnWidthPixels(sheet.ColumnWidth(column)));
        lines << widths.join(u'\t');
        for (int row = 2; row <= 65536; ++row) {
            const QStringList texts = RowTexts(sheet, row);
            if (texts.isEmpty())
                break;
            lines << texts.join(u'\t');
        }
        QTextStream out(stdout);
        out.setEncoding(QStringConverter::Utf8);
        for (const QString& line : lines)
            out << line << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xls-dump: %s\n", e.what());
        return 1;
    }
}
