#pragma once
// Reading an Excel 5.0/95 (BIFF5) or 97-2003 (BIFF8) workbook stream: the workbook globals (date system,
// formats, cell formats, shared strings, the list of sheets) and every worksheet's cells and column widths.

#include "xls/byte_view.h"
#include "xls/sheet_data.h"

#include <memory>
#include <vector>

namespace xls {

// The worksheets in their order in the workbook (chart and macro sheets left out), counted
// against the load's budget. Throws Error.
std::vector<std::unique_ptr<SheetData>> ReadWorkbookStream(ByteView stream, LoadBudget& budget);
std::vector<std::unique_ptr<SheetData>> ReadWorkbookStream(ByteView stream);

// The number an RK value stands for.
double DecodeRk(uint32_t rk);

}  // namespace xls
