#pragma once
// The report's two tables written to a file for the planners: an Excel 97-2003 workbook or a
// CSV text. Either is written whole under a temporary name and only then put in the target's
// place, so a failed write leaves an existing file as it was.

#include "report/production_report.h"

#include <QByteArray>
#include <QString>

namespace report {

// The rows on the first sheet, the pieces on the next (a further sheet for each 65,535 pieces
// beyond, the format's limit), each table under its captions. Throws xls::Error.
void ExportXls(const ProductionData& data, const QString& path);

// UTF-8 (with a byte-order mark, so that a spreadsheet takes the accents), `;` between cells,
// CRLF line ends, RFC 4180 quoting; the rows under their captions, an empty line, the pieces
// under theirs. Numbers as numbers with a decimal comma; a text that a spreadsheet would take
// for a formula (= + - @ first) gets a leading apostrophe. False with `problem` when the file
// cannot be written.
bool ExportCsv(const ProductionData& data, const QString& path, QString& problem);
QByteArray CsvText(const ProductionData& data);

}  // namespace report
