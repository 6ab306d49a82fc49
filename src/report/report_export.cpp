#include "report/report_export.h"

#include "report/report_tables.h"
#include "xls/workbook.h"

#include <QSaveFile>
#include <algorithm>

namespace report {

namespace {

constexpr int kSheetRows = 65536;  // an Excel 97-2003 sheet's rows

void PutCell(xls::Worksheet& sheet, int row, int column, const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        sheet.SetText(row, column, value.toString());
    else
        sheet.SetNumber(row, column, value.toDouble());
}

void PutCaptions(xls::Worksheet& sheet, const QStringList& captions)
{
    for (int c = 0; c < captions.size(); ++c)
        sheet.SetText(1, c + 1, captions[c]);
}

QString CsvField(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) {
        QString number = value.toString();  // integers as they are, fractions with their point
        number.replace(u'.', u',');
        return number;
    }
    QString text = value.toString();
    // A cell starting with one of these is a formula to a spreadsheet (or, with a tab or a
    // carriage return first, can become one): the apostrophe keeps an operator's text text.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text[0]))
        text.prepend(u'\'');
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

template <typename Item, typename CellOf>
void AppendCsvTable(QString& out, const QStringList& captions, const std::vector<Item>& items, CellOf cell)
{
    QStringList fields;
    for (const QString& caption : captions)
        fields << CsvField(caption);
    out += fields.join(u';') + QStringLiteral("\r\n");
    for (const Item& item : items) {
        for (int c = 0; c < captions.size(); ++c) {
            if (c > 0)
                out += u';';
            out += CsvField(cell(item, c));
        }
        out += QStringLiteral("\r\n");
    }
}

}  // namespace

void ExportXls(const ProductionData& data, const QString& path)
{
    xls::Workbook book;
    xls::Worksheet& rows = book.AddSheet();
    PutCaptions(rows, RowCaptions());
    for (size_t r = 0; r < data.rows.size(); ++r)
        for (int c = 0; c < RowCaptions().size(); ++c)
            PutCell(rows, int(r) + 2, c + 1, RowCell(data.rows[r], c));

    const size_t perSheet = kSheetRows - 1;  // below the captions
    size_t done = 0;
    do {
        xls::Worksheet& pieces = book.AddSheet();
        PutCaptions(pieces, PieceCaptions());
        const size_t end = std::min(data.pieces.size(), done + perSheet);
        for (size_t k = done; k < end; ++k)
            for (int c = 0; c < PieceCaptions().size(); ++c)
                PutCell(pieces, int(k - done) + 2, c + 1, PieceCell(data.pieces[k], c));
        done = end;
    } while (done < data.pieces.size());
    book.Save(path);
}

QByteArray CsvText(const ProductionData& data)
{
    QString out;
    out.reserve(qsizetype(data.pieces.size()) * 60 + 4096);
    out += QChar(0xfeff);
    AppendCsvTable(out, RowCaptions(), data.rows, RowCell);
    out += QStringLiteral("\r\n");
    AppendCsvTable(out, PieceCaptions(), data.pieces, PieceCell);
    return out.toUtf8();
}

bool ExportCsv(const ProductionData& data, const QString& path, QString& problem)
{
    const QByteArray bytes = CsvText(data);
    QSaveFile file(path);
    file.setDirectWriteFallback(true);  // as the workbook's save: a folder without room for a temporary file
    bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
                   file.error() == QFileDevice::NoError;
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written)
        problem = file.errorString();
    return written;
}

}  // namespace report
