// Fuzzes the text-list reader with any bytes.

#include "fuzz_package.h"
#include "xls/csv_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        const auto sheet = xls::ReadCsv(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
        // Rows run one past the last stored, capped at 65536; ColumnCount takes a zero-based row,
        // so a 2-row sheet reads rows 1 to 3, and row 3 only at column 1.
        for (int row = 1; row <= std::min(sheet->RowCount() + 1, 65536); ++row) {
            const int columns = row <= sheet->RowCount() ? sheet->ColumnCount(row - 1) : 0;
            for (int column = 1; column <= std::min(columns + 1, 256); ++column)
                (void)sheet->CellText(row, column);
        }
    } catch (const xls::Error&) {
    }
    return 0;
}
