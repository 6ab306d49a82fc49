#pragma once
// A worksheet held in memory: its cells in compact form, text in a string table shared with the
// workbook (the shared strings read from the file) plus the sheet's own texts, and the column
// widths as the file gives them.

#include "xls/load_budget.h"
#include "xls/workbook.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace xls {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

struct StoredCell {
    enum Kind : uint8_t { Empty, SharedText, OwnText, Number, Date, Boolean, Error };
    Kind kind = Empty;
    uint8_t code = 0;     // Boolean: 0/1; Error: BIFF error code
    uint16_t column = 0;  // from 0; set by SheetData::Put
    uint32_t string = 0;  // index into the shared or the sheet's own strings
    double number = 0;
};

class SheetData final : public Worksheet {
public:
    // A sheet being read counts itself, its cells and its own texts against the load's budget
    // until EndLoad(); a sheet made to be written has none.
    SheetData(QString name, std::shared_ptr<const std::vector<QString>> sharedStrings,
              LoadBudget* budget = nullptr);
    void EndLoad() { budget_ = nullptr; }

    QString Name() const override { return name_; }
    CellValue Cell(int row, int column) const override;
    QString CellText(int row, int column) const override;
    void SetText(int row, int column, const QString& text) override;
    void SetNumber(int row, int column, double value) override;
    void SetDate(int row, int column, double serial) override;
    // The column's COLINFO width / 256; without one, STANDARDWIDTH / 256; without that,
    // DEFCOLWIDTH as it stands (whole characters, no padding added); without that, 8. This is
    // what xlrd reports as computed_column_width, and what Excel writes in these records.
    double ColumnWidth(int column) const override;
    void SetColumnWidth(int column, double widthInCharacters) override;

    // Used by the reader; row and column counted from 0 and already checked.
    void Put(int row, int column, const StoredCell& cell);
    uint32_t AddOwnString(QString text);
    void ReserveRows(int rows) { rows_.reserve(size_t(rows)); }
    void ReserveCells(size_t cells) { cells_.reserve(cells); }
    void SetColumnInfoWidth(int column, uint16_t width);  // 1/256 of a character
    void SetDefaultColumnWidth(uint16_t characters)
    {
        defaultWidth_ = characters;
        hasDefault_ = true;
    }
    void SetStandardWidth(uint16_t width)
    {
        standardWidth_ = width;
        hasStandard_ = true;
    }

    // Used by the writer. Rows counted from 0; a row's cells in column order.
    int RowCount() const { return int(rows_.size()); }
    // One past the row's last stored column.
    int ColumnCount(int row0) const
    {
        const std::span<const StoredCell> r = RowCells(row0);
        return r.empty() ? 0 : r.back().column + 1;
    }
    std::span<const StoredCell> RowCells(int row0) const
    {
        const Row& r = rows_[size_t(row0)];
        return {cells_.data() + r.offset, r.count};
    }
    CellValue ValueOf(const StoredCell& cell) const;
    // The width in 1/256 of a character, as Excel computes it for display.
    uint16_t ComputedWidth(int column0) const;
    bool HasColumnInfo(int column0) const { return colInfo_[size_t(column0)] >= 0; }
    bool HasStandardWidth() const { return hasStandard_; }
    uint16_t StandardWidth() const { return standardWidth_; }
    uint16_t DefaultColumnWidth() const { return defaultWidth_; }

private:
    const StoredCell* Find(int row, int column) const;

    QString name_;
    std::shared_ptr<const std::vector<QString>> shared_;
    std::vector<QString> own_;
    // Each row holds only the cells stored, sorted by column, so memory follows the cells the
    // file has and not how far right they lie. The rows' cells share one array: a row filled
    // while it is the last one in the array grows in place (the usual case, files store rows
    // in order); another moves to the end with room to double.
    struct Row {
        uint32_t offset = 0;
        uint16_t count = 0;
        uint16_t capacity = 0;
    };
    std::vector<Row> rows_;
    std::vector<StoredCell> cells_;
    std::array<int32_t, kMaxColumns> colInfo_;
    LoadBudget* budget_ = nullptr;
    uint16_t defaultWidth_ = 8;
    bool hasDefault_ = false;
    uint16_t standardWidth_ = 0;
    bool hasStandard_ = false;
};

// Throws Error unless 1 <= row <= 65,536 and 1 <= column <= 256.
void CheckCellAddress(int row, int column);

}  // namespace xls
