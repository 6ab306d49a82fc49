// Opens any bytes as a workbook and reads every cell of the first worksheet, as the cut list
// does. Errors are expected; crashes, hangs and leaks are not.

#include "xls/sheet_data.h"
#include "xls/workbook.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const xls::Workbook book =
            xls::Workbook::FromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        if (book.SheetCount() == 0)
            return 0;
        const xls::Worksheet& sheet = book.Sheet(1);
        size_t total = 0;
        for (int column = 1; column <= 256; ++column)
            total += size_t(sheet.ColumnWidth(column));
        // Every cell the reader stored, and one row and column past them.
        const auto& data = dynamic_cast<const xls::SheetData&>(sheet);
        for (int row = 1; row <= std::min(data.RowCount() + 1, 65536); ++row) {
            const int columns = row <= data.RowCount() ? data.ColumnCount(row - 1) : 0;
            for (int column = 1; column <= std::min(columns + 1, 256); ++column) {
                total += size_t(sheet.CellText(row, column).size());
                total += size_t(sheet.Cell(row, column).type);
            }
        }
        (void)total;
    } catch (const xls::Error&) {
    }
    return 0;
}
