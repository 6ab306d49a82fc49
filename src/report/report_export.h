#pragma once
// The report written to a file for the planners: an Excel 97-2003 workbook, a CSV text or the
// printed pages as a PDF. Each names the station and the range at its top, so that it stands
// alone. Each is written whole under a temporary name and only then put in the target's place,
// so a failed write leaves an existing file as it was.

#include "report/production_report.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QPagedPaintDevice;

namespace report {

// The sheets "Filas", "Turnos", "Horas", "Paradas" and "Piezas" (a further "Piezas 2"... for
// each 65,531 pieces beyond, the format's limit), each with the station and the range on its
// first two lines and its table under its captions from the fourth; times are date cells (the
// station's local time; a piece's offset from UTC beside it). Throws xls::Error.
void ExportXls(const ProductionData& data, const QString& station, const QString& path);

// UTF-8 (with a byte-order mark, so that a spreadsheet takes the accents), `;` between cells,
// CRLF line ends, RFC 4180 quoting: the station and the range, then each table under its name
// and its captions (Filas, Turnos, Horas, Paradas, Piezas), an empty line between them. Numbers
// as numbers with a decimal comma; times with their offset from UTC; a text that a spreadsheet
// would take for a formula (= + - @ first) gets a leading apostrophe. False with `problem` when
// the file cannot be written.
bool ExportCsv(const ProductionData& data, const QString& station, const QString& path, QString& problem);
QByteArray CsvText(const ProductionData& data, const QString& station);

// The printed report: the station and the range, the range's figures, its shifts, the chart (as
// the window drew it) and the rows, over as many pages as they take. Any thread.
void PaintReport(QPagedPaintDevice& device, const ProductionData& data, const QString& station,
                 const QImage& chart);
// The same pages as a PDF file. False with `problem` when it cannot be written.
bool ExportPdf(const ProductionData& data, const QString& station, const QImage& chart, const QString& path,
               QString& problem);

// The range as the exports name it: "10/03/2026 07:00 +01:00 - 10/03/2026 15:00 +01:00".
QString RangeText(const ProductionData& data);

}  // namespace report
