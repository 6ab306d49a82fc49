// Takes any bytes as the workbook stream of a well-formed compound file, so that the mutations
// reach the BIFF records rather than the container, and reads every cell of the first worksheet.

#include "xls/compound_file_writer.h"
#include "xls/sheet_data.h"
#include "xls/workbook.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = xls::WriteCompoundFile(QStringLiteral("Workbook"),
                                                    std::string(reinterpret_cast<const char*>(data), size));
    try {
        const xls::Workbook book = xls::Workbook::FromBytes(QByteArray(file.data(), qsizetype(file.size())));
        if (book.SheetCount() == 0)
            return 0;
        const auto& sheet = dynamic_cast<const xls::SheetData&>(book.Sheet(1));
        size_t total = 0;
        for (int column = 1; column <= 256; ++column)
            total += size_t(sheet.ColumnWidth(column));
        for (int row = 1; row <= std::min(sheet.RowCount() + 1, 65536); ++row) {
            const int columns = row <= sheet.RowCount() ? sheet.ColumnCount(row - 1) : 0;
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
