#pragma once
// Reading an Office Open XML workbook (.xlsx, .xlsm): the package relationships lead to the
// workbook part, its worksheets in order, the shared strings and the cell styles (for dates).
// Every worksheet's cells (numbers, dates by their number format, booleans, errors, shared and
// inline strings, the cached results of formulas) and column widths become SheetData, as an
// Excel 97-2003 workbook's do.

#include "xls/sheet_data.h"
#include "xls/zip_archive.h"

#include <memory>
#include <vector>

namespace xls {

// True when the package is an Office Open XML document (it has a content-types part).
bool IsOfficeOpenXml(const ZipArchive& zip);

// The worksheets in workbook order (chart and macro sheets left out), counted against the
// load's budget. Throws Error.
std::vector<std::unique_ptr<SheetData>> ReadXlsx(ZipArchive& zip, LoadBudget& budget);
std::vector<std::unique_ptr<SheetData>> ReadXlsx(ZipArchive& zip);

}  // namespace xls
