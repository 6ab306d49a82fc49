#pragma once
// Writing a BIFF8 workbook stream: the workbook globals Excel expects (fonts, the 16 style
// formats and the cell formats, the Normal style, the sheet list, shared strings with their
// index) and one worksheet substream per sheet with its cells and column widths.

#include "xls/sheet_data.h"

#include <memory>
#include <string>
#include <vector>

namespace xls {

std::string WriteWorkbookStream(const std::vector<std::unique_ptr<SheetData>>& sheets);

}  // namespace xls
