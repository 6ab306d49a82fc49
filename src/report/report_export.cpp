/*
 * Turns a ProductionData into files for the planners: an xls::Workbook with one sheet per table, a
 * CSV text, or a PDF drawn by PaintReport. The captions and cells come from the *Captions and
 * *Cell functions of report_tables, so the window, the print and both exports show the same
 * columns. The workbook differs in one way: it turns time columns into date serials instead of
 * text. The CSV and PDF bytes reach the disk through WriteWhole, which commits a QSaveFile only
 * after everything was written; the workbook saves itself.
 */
#include "report/report_export.h"

#include "report/report_tables.h"
#include "xls/workbook.h"

#include <QDateTime>
#include <QPdfWriter>
#include <functional>
#include <optional>

#include <QSaveFile>
#include <algorithm>

namespace report {

namespace {

constexpr int kSheetRows = 65536;  // an Excel 97-2003 sheet's rows
constexpr int kFirstTableRow = 4;  // the captions; the station and the range above

// Days since 30 December 1899 of a wall-clock date and time, as a date cell holds them.
double Serial(const QDate& date, const QTime& time)
{
    // The serial counts whole days from 1899-12-30 and adds the fraction of the day: 1900-01-01
    // 12:00 gives 2 + 43,200,000 / 86,400,000 = 2.5. No offset enters, so the cell shows exactly
    // the wall-clock time it is given.
    return double(QDate(1899, 12, 30).daysTo(date)) + double(time.msecsSinceStartOfDay()) / 86400000.0;
}

double SerialOfMs(qint64 ms)
{
    // The stored milliseconds count from the epoch in UTC. They are converted to the local time of
    // the machine writing the file first, so the cell shows that clock.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    return Serial(local.date(), local.time());
}

// A booking's local time as the journal writes it ("2026-03-10T07:05:00.000+01:00"): the
// station's wall clock, as a serial, and its offset ("+01:00").
double SerialOfLocal(const QString& isoLocal, QString& offset)
{
    // The date and time are taken as written, not converted, so each booking in the repeated
    // autumn hour keeps its own clock reading.
    const QDateTime time = QDateTime::fromString(isoLocal, Qt::ISODateWithMs);
    // The offset is cut by position: it is everything after the 23 characters of
    // yyyy-MM-ddTHH:mm:ss.zzz, so ...07:05:00.000+01:00 gives +01:00. A text of 23 characters or
    // fewer gives an empty offset.
    offset = isoLocal.size() > 23 ? isoLocal.mid(23) : QString();
    if (offset == u"Z")
        offset = QStringLiteral("+00:00");
    return Serial(time.date(), time.time());
}

// Rows 1 and 2 hold the station and the range. Row 3 stays empty, and row 4 (kFirstTableRow) takes
// the captions.
void PutTitle(xls::Worksheet& sheet, const ProductionData& data, const QString& station)
{
    sheet.SetText(1, 1, QStringLiteral("Estación"));
    sheet.SetText(1, 2, station);
    sheet.SetText(2, 1, QStringLiteral("Desde"));
    sheet.SetDate(2, 2, SerialOfMs(data.range.from));
    sheet.SetText(2, 3, QStringLiteral("Hasta"));
    sheet.SetDate(2, 4, SerialOfMs(data.range.to));
}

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
        sheet.SetText(kFirstTableRow, c + 1, captions[c]);
}

// A table on a sheet of its own; `time` gives the serial of a column that holds a time.
template <typename Item, typename CellOf, typename TimeOf>
void PutTable(xls::Workbook& book, const QString& name, const ProductionData& data, const QString& station,
              const QStringList& captions, const std::vector<Item>& items, CellOf cell, TimeOf time)
{
    xls::Worksheet& sheet = book.AddSheet(name);
    PutTitle(sheet, data, station);
    PutCaptions(sheet, captions);
    for (size_t r = 0; r < items.size(); ++r)
        for (int c = 0; c < captions.size(); ++c) {
            // Item r goes to row kFirstTableRow + 1 + r, so the first item lands on row 5 under
            // the captions. For each column the `time` callback is asked first: a serial makes a
            // date cell, and nullopt falls back to the table's ordinary cell.
            const int row = kFirstTableRow + 1 + int(r);
            if (const std::optional<double> serial = time(items[r], c))
                sheet.SetDate(row, c + 1, *serial);
            else
                PutCell(sheet, row, c + 1, cell(items[r], c));
        }
}

QString CsvField(const QVariant& value)
{
    // Non-text values are written unformatted, with the point turned into a comma: 12.5 as 12,5
    // and 1234 as 1234, with no thousands separator. A Spanish-locale spreadsheet then reads them
    // as numbers.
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
    // Quoting doubles every quote and wraps the field: the text a"b;c becomes "a""b;c". A text
    // without a semicolon, a quote or a line break stays bare.
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

template <typename Item, typename CellOf>
void AppendCsvTable(QString& out, const QString& name, const QStringList& captions,
                    const std::vector<Item>& items, CellOf cell)
{
    // The previous line already ended with CRLF, so this leading CRLF leaves the empty line that
    // separates one table from the next.
    out += QStringLiteral("\r\n") + CsvField(name) + QStringLiteral("\r\n");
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

// Both ends use the same minute-precision local text as the CSV title lines and the printed
// header.
QString RangeText(const ProductionData& data)
{
    return LocalMsText(data.range.from, false) + QStringLiteral(" - ") + LocalMsText(data.range.to, false);
}

void ExportXls(const ProductionData& data, const QString& station, const QString& path)
{
    xls::Workbook book;
    // The row table has no time columns, so every one of its cells goes through PutCell.
    const auto none = [](const auto&, int) { return std::optional<double>(); };
    PutTable(book, QStringLiteral("Filas"), data, station, RowCaptions(), data.rows, RowCell, none);
    // The lambda is generic in the item so that it serves both shifts and stoppages, each of which
    // has a span. Column 0 takes the span's start, column 1 its end, and the other columns get
    // their plain cell.
    const auto spanTime = [](const auto& item, int c) {
        return c == 0   ? std::optional<double>(SerialOfMs(item.span.from))
               : c == 1 ? std::optional<double>(SerialOfMs(item.span.to))
                        : std::nullopt;
    };
    PutTable(book, QStringLiteral("Turnos"), data, station, ShiftCaptions(), data.shifts, ShiftCell,
             spanTime);
    PutTable(book, QStringLiteral("Horas"), data, station, HourCaptions(), data.hours, HourCell,
             [](const HourFigures& h, int c) {
                 return c == 0 ? std::optional<double>(SerialOfMs(h.from)) : std::nullopt;
             });
    PutTable(book, QStringLiteral("Paradas"), data, station, StoppageCaptions(), data.runTimes.stoppages,
             StoppageCell, spanTime);

    // The pieces: their time a date cell, its offset from UTC beside it (the hour the clocks repeat
    // in autumn comes twice).
    QStringList captions = PieceCaptions();
    // Inserting the UTC caption at index 1 shifts the piece columns right. The time of PieceCell
    // column 0 goes to sheet column 1 as a date, its offset to column 2, and each later column c
    // to sheet column c + 2.
    captions.insert(1, QStringLiteral("UTC"));
    // Each sheet leaves rows 5 to 65,536 for pieces: 65,536 - 4 = 65,532 rows.
    const size_t perSheet = kSheetRows - kFirstTableRow;
    size_t done = 0;
    // A do-while, so that an empty piece list still gets one sheet with its title and captions.
    // With 70,000 pieces the first sheet takes indices 0 to 65,531 and the second the remaining
    // 4,468.
    do {
        xls::Worksheet& pieces = book.AddSheet(QStringLiteral("Piezas"));
        PutTitle(pieces, data, station);
        PutCaptions(pieces, captions);
        const size_t end = std::min(data.pieces.size(), done + perSheet);
        // SerialOfLocal fills this for each piece before SetText reads it on the same row.
        QString offset;
        for (size_t k = done; k < end; ++k) {
            const int row = kFirstTableRow + 1 + int(k - done);
            const Piece& p = data.pieces[k];
            pieces.SetDate(row, 1, SerialOfLocal(p.timeLocal, offset));
            pieces.SetText(row, 2, offset);
            for (int c = 1; c < PieceCaptions().size(); ++c)
                PutCell(pieces, row, c + 2, PieceCell(p, c));
        }
        done = end;
    } while (done < data.pieces.size());
    // Nothing reaches the path before this call; every sheet is built in memory first.
    book.Save(path);
}

QByteArray CsvText(const ProductionData& data, const QString& station)
{
    QString out;
    // The capacity is guessed at 60 characters per piece plus 4,096 for the other tables, to spare
    // reallocations on large ranges.
    out.reserve(qsizetype(data.pieces.size()) * 60 + 4096);
    // U+FEFF becomes the UTF-8 byte-order mark once toUtf8 runs below.
    out += QChar(0xfeff);
    out += QStringLiteral("Estación;") + CsvField(station) + QStringLiteral("\r\n");
    out += QStringLiteral("Desde;") + CsvField(LocalMsText(data.range.from, false)) + QStringLiteral("\r\n");
    out += QStringLiteral("Hasta;") + CsvField(LocalMsText(data.range.to, false)) + QStringLiteral("\r\n");
    AppendCsvTable(out, QStringLiteral("Filas"), RowCaptions(), data.rows, RowCell);
    AppendCsvTable(out, QStringLiteral("Turnos"), ShiftCaptions(), data.shifts, ShiftCell);
    AppendCsvTable(out, QStringLiteral("Horas"), HourCaptions(), data.hours, HourCell);
    AppendCsvTable(out, QStringLiteral("Paradas"), StoppageCaptions(), data.runTimes.stoppages, StoppageCell);
    // The pieces' time column is text from LocalTimeText, so each booking keeps its own offset in
    // the CSV.
    AppendCsvTable(out, QStringLiteral("Piezas"), PieceCaptions(), data.pieces, PieceCell);
    return out.toUtf8();
}

namespace {

bool WriteWhole(const QString& path, const std::function<bool(QIODevice&)>& write, QString& problem)
{
    QSaveFile file(path);
    file.setDirectWriteFallback(true);  // as the workbook's save: a folder without room for a temporary file
    // Each step runs only if the one before it succeeded. Commit replaces the target only after
    // the write, the flush and the error check have all passed; otherwise cancelWriting discards
    // the partial output. Any failure, a failed commit included, leaves its reason in `problem`.
    bool written = file.open(QIODevice::WriteOnly) && write(file) && file.flush() &&
                   file.error() == QFileDevice::NoError;
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written)
        problem = file.errorString();
    return written;
}

}  // namespace

bool ExportCsv(const ProductionData& data, const QString& station, const QString& path, QString& problem)
{
    const QByteArray bytes = CsvText(data, station);
    return WriteWhole(
        path, [&](QIODevice& file) { return file.write(bytes) == bytes.size(); }, problem);
}

bool ExportPdf(const ProductionData& data, const QString& station, const QImage& chart, const QString& path,
               QString& problem)
{
    return WriteWhole(
        path,
        [&](QIODevice& file) {
            // The writer draws straight into the open QSaveFile. PaintReport ends its painter,
            // which completes the PDF on the device before WriteWhole flushes and commits.
            QPdfWriter pdf(&file);
            pdf.setTitle(QStringLiteral("Informe de producción - %1").arg(station));
            pdf.setCreator(QStringLiteral("Corvalen Lite"));
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
            // At 300 dots per inch, the device width and height that PageWriter lays out in count
            // 300 units per inch.
            pdf.setResolution(300);
            PaintReport(pdf, data, station, chart);
            // The lambda itself reports no failure. A failed write shows in the device's error,
            // which WriteWhole checks after the flush.
            return true;
        },
        problem);
}

}  // namespace report
