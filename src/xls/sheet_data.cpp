/*
 * Holds a worksheet's cells row by row in one shared array and answers lookups, writes and
 * column-width queries on it. The public Set methods take 1-based addresses, check them and pass
 * 0-based ones to Put, which keeps each row sorted by column so Find can binary-search it. Texts
 * are indices into the workbook's shared strings or the sheet's own list, which ValueOf and
 * CellText resolve. While a budget is attached, each new cell and own text is counted against it.
 * Column widths resolve from the column's own value, then the standard width, then the default,
 * then 8.
 */
#include "xls/sheet_data.h"

#include "xls/cell_text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace xls {

void CheckCellAddress(int row, int column)
{
    // Both bounds are 1-based and inclusive: row 65536 and column 256 pass, while row 0 or column
    // 257 throw.
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
        throw Error("cell (" + std::to_string(row) + ", " + std::to_string(column) +
                    ") is beyond the worksheet's 65536 rows and 256 columns");
}

SheetData::SheetData(QString name, std::shared_ptr<const std::vector<QString>> sharedStrings,
                     LoadBudget* budget)
    : name_(std::move(name)), shared_(std::move(sharedStrings)), budget_(budget)
{
    // -1 marks a column with no width of its own. Stored widths are 0..0xFFFF, so in an int32_t
    // they never collide with it.
    colInfo_.fill(-1);
    if (budget_)
        budget_->AddSheet();
}

const StoredCell* SheetData::Find(int row, int column) const
{
    CheckCellAddress(row, column);
    // row - 1 is never negative here because CheckCellAddress has run; a row past the last stored
    // one holds nothing.
    if (size_t(row - 1) >= rows_.size())
        return nullptr;
    const std::span<const StoredCell> r = RowCells(row - 1);
    const uint16_t c = uint16_t(column - 1);
    // In a row stored from column A with no gaps, column c sits at index c. For example, with
    // columns 0, 1 and 2 stored, c = 2 is r[2].
    if (c < r.size() && r[c].column == c)
        return &r[c];  // a row filled from column A
    // Otherwise the sorted columns are binary-searched; landing on a different column means the
    // cell is absent.
    const auto it = std::lower_bound(r.begin(), r.end(), c,
                                     [](const StoredCell& cell, uint16_t col) { return cell.column < col; });
    return it != r.end() && it->column == c ? &*it : nullptr;
}

CellValue SheetData::ValueOf(const StoredCell& cell) const
{
    const StoredCell* c = &cell;
    CellValue v;
    // Empty leaves v default-constructed, the same value Cell returns for a cell never stored.
    switch (c->kind) {
    case StoredCell::Empty:
        break;
    case StoredCell::SharedText:
        v.type = CellValue::Type::Text;
        v.text = (*shared_)[c->string];
        break;
    case StoredCell::OwnText:
        v.type = CellValue::Type::Text;
        v.text = own_[c->string];
        break;
    case StoredCell::Number:
        v.type = CellValue::Type::Number;
        v.number = c->number;
        break;
    case StoredCell::Date:
        v.type = CellValue::Type::Date;
        v.number = c->number;
        break;
    case StoredCell::Boolean:
        v.type = CellValue::Type::Boolean;
        v.boolean = c->code != 0;
        break;
    case StoredCell::Error:
        v.type = CellValue::Type::Error;
        v.errorCode = c->code;
        break;
    }
    return v;
}

CellValue SheetData::Cell(int row, int column) const
{
    const StoredCell* c = Find(row, column);
    return c ? ValueOf(*c) : CellValue();
}

QString SheetData::CellText(int row, int column) const
{
    const StoredCell* c = Find(row, column);
    if (!c)
        return {};
    switch (c->kind) {
    case StoredCell::Empty:
        return {};
    case StoredCell::SharedText:
        return (*shared_)[c->string];
    case StoredCell::OwnText:
        return own_[c->string];
    case StoredCell::Number:
        return NumberText(c->number);
    case StoredCell::Date:
        return DateText(c->number);
    case StoredCell::Boolean:
        return BooleanText(c->code != 0);
    case StoredCell::Error:
        return ErrorText(c->code);
    }
    return {};
}

void SheetData::SetText(int row, int column, const QString& text)
{
    CheckCellAddress(row, column);
    StoredCell c;
    c.kind = StoredCell::OwnText;
    c.string = AddOwnString(text);
    Put(row - 1, column - 1, c);
}

void SheetData::SetNumber(int row, int column, double value)
{
    CheckCellAddress(row, column);
    StoredCell c;
    c.kind = StoredCell::Number;
    c.number = value;
    Put(row - 1, column - 1, c);
}

void SheetData::SetDate(int row, int column, double serial)
{
    CheckCellAddress(row, column);
    StoredCell c;
    c.kind = StoredCell::Date;
    c.number = serial;
    Put(row - 1, column - 1, c);
}

void SheetData::Put(int row, int column, const StoredCell& cell)
{
    if (size_t(row) >= rows_.size())
        rows_.resize(size_t(row) + 1);
    Row& r = rows_[size_t(row)];
    StoredCell placed = cell;
    placed.column = uint16_t(column);
    StoredCell* begin = cells_.data() + r.offset;
    StoredCell* end = begin + r.count;
    StoredCell* at = end;
    // Appending past the last column needs no search. Example: a row holding columns 0, 3 and 7
    // given column 5 finds column 7 at index 2 and inserts before it, while given column 3 it
    // overwrites without counting a cell.
    if (r.count > 0 && end[-1].column >= placed.column) {
        at = std::lower_bound(begin, end, placed.column,
                              [](const StoredCell& c, uint16_t col) { return c.column < col; });
        if (at->column == placed.column) {
            *at = placed;
            return;
        }
    }
    if (budget_)
        budget_->AddCells(1);
    // The index is taken now because resizing cells_ below may reallocate it, leaving begin
    // pointing at freed memory.
    const size_t index = size_t(at - begin);
    if (r.count == r.capacity) {
        if (r.capacity == 0)
            r.offset = uint32_t(cells_.size());  // a new row starts at the end
        // A row whose block ends where the array ends grows by appending one slot; a brand-new row
        // reaches this right after its offset is set.
        if (r.offset + r.capacity == cells_.size()) {
            cells_.emplace_back();  // the last row in the array grows in place
            ++r.capacity;
        } else {
            // Otherwise the block is copied to fresh space at the end with twice the count, at
            // least 4 and at most 256 slots: 3 cells move to 6 slots, 200 cells to 256. The old
            // slots stay unused.
            const uint16_t capacity = uint16_t(std::min(std::max(2 * r.count, 4), kMaxColumns));
            const size_t offset = cells_.size();
            cells_.resize(offset + capacity);
            std::copy_n(cells_.begin() + r.offset, r.count, cells_.begin() + offset);
            r.offset = uint32_t(offset);
            r.capacity = capacity;
        }
    }
    StoredCell* first = cells_.data() + r.offset;
    // Shifts the cells from index one place right into the slot made free above; count < capacity
    // holds here.
    std::copy_backward(first + index, first + r.count, first + r.count + 1);
    first[index] = placed;
    ++r.count;
}

uint32_t SheetData::AddOwnString(QString text)
{
    if (budget_)
        budget_->AddText(size_t(text.size()));
    own_.push_back(std::move(text));
    // This index is what StoredCell::string holds for an OwnText cell.
    return uint32_t(own_.size() - 1);
}

void SheetData::SetColumnInfoWidth(int column, uint16_t width) { colInfo_[size_t(column)] = width; }

uint16_t SheetData::ComputedWidth(int column0) const
{
    // Follows the same order as ColumnWidth but in 1/256 of a character. A default of 10 gives
    // 2560, and a default of 300 would give 76800, capped at 0xFFFF.
    if (colInfo_[size_t(column0)] >= 0)
        return uint16_t(colInfo_[size_t(column0)]);
    if (hasStandard_)
        return standardWidth_;
    const uint32_t w = uint32_t(hasDefault_ ? defaultWidth_ : 8) * 256;
    return uint16_t(std::min<uint32_t>(w, 0xFFFF));
}

double SheetData::ColumnWidth(int column) const
{
    if (column < 1 || column > kMaxColumns)
        throw Error("column " + std::to_string(column) + " is beyond the worksheet's 256 columns");
    if (colInfo_[size_t(column - 1)] >= 0)
        return colInfo_[size_t(column - 1)] / 256.0;
    if (hasStandard_)
        return standardWidth_ / 256.0;
    // The default width is stored in whole characters, unlike the two widths above, which are
    // stored in 1/256.
    return hasDefault_ ? double(defaultWidth_) : 8.0;
}

void SheetData::SetColumnWidth(int column, double widthInCharacters)
{
    if (column < 1 || column > kMaxColumns)
        throw Error("column " + std::to_string(column) + " is beyond the worksheet's 256 columns");
    // Rounds to the nearest 1/256 under the current rounding mode, then clamps the result. For
    // example, 8.43 characters gives 2158.08, stored as 2158; negatives and NaN become 0, and 256
    // characters or more become 0xFFFF.
    const double width = std::nearbyint(widthInCharacters * 256);
    SetColumnInfoWidth(column - 1, uint16_t(width >= 0xFFFF ? 0xFFFF : width > 0 ? width : 0));
}

}  // namespace xls
