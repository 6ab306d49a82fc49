#pragma once
// Reading an OpenDocument spreadsheet (.ods): every table of content.xml becomes a worksheet
// with its cells (numbers, currencies and percentages by their value, dates and times as date
// serials, booleans, texts, the cached results of formulas, errors) and its column widths, as an
// Excel 97-2003 workbook's would.
//
// Column widths are lengths in the file; they become characters at 127 twips (1/1440 inch) a
// character, the rule LibreOffice applies when it saves the same sheet as .xlsx or .xls, so a
// list shows the same widths whichever of them it was saved as. A column the file gives no width
// has LibreOffice's default, 0.889 inch.

#include "xls/sheet_data.h"
#include "xls/zip_archive.h"

#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace xls {

// True when the package is an OpenDocument spreadsheet (its mimetype entry says so).
bool IsOpenDocumentSpreadsheet(ZipArchive& zip);

// The tables in document order, counted against the load's budget. Throws Error: Encrypted for
// a document saved with a password.
std::vector<std::unique_ptr<SheetData>> ReadOds(ZipArchive& zip, LoadBudget& budget);
std::vector<std::unique_ptr<SheetData>> ReadOds(ZipArchive& zip);

// A length such as "2.258cm", "0.889in", "25mm", "72pt" in characters; nothing when it is not
// a length.
std::optional<double> OdsLengthToCharacters(QStringView length);

}  // namespace xls
