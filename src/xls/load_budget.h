#pragma once
// What one load of a workbook may build, counted over all its sheets: sheets, stored cells
// (repeated cells each count) and characters of text. A cut list is at most 65,536 rows of a
// few columns; the caps leave room for a list several times that wide and for other sheets
// beside it, and keep any file of up to 64 MB within a few hundred megabytes and about two
// seconds. Past a cap the load ends with Error of Kind::TooLarge and the detail that names it.

#include "xls/workbook.h"

#include <cstddef>

namespace xls {

constexpr size_t kMaxLoadSheets = 4096;
constexpr size_t kMaxLoadCells = size_t(1) << 21;           // 2,097,152
constexpr size_t kMaxLoadTextCharacters = size_t(1) << 25;  // 33,554,432 (64 MB of text)

struct LoadLimits {
    size_t maxSheets = kMaxLoadSheets;
    size_t maxCells = kMaxLoadCells;
    size_t maxTextCharacters = kMaxLoadTextCharacters;
};

class LoadBudget {
public:
    explicit LoadBudget(LoadLimits limits = {}) : limits_(limits) {}

    void AddSheet()
    {
        if (++sheets_ > limits_.maxSheets)
            Refuse("sheets", limits_.maxSheets, Error::Detail::TooManySheets);
    }
    void AddCells(size_t count)
    {
        cells_ += count;
        if (cells_ > limits_.maxCells)
            Refuse("cells", limits_.maxCells, Error::Detail::TooManyCells);
    }
    void AddText(size_t characters)
    {
        text_ += characters;
        if (text_ > limits_.maxTextCharacters)
            Refuse("characters of text", limits_.maxTextCharacters, Error::Detail::TooMuchText);
    }
    // Whether `characters` more would still fit (for text built piece by piece).
    bool TextFits(size_t characters) const { return text_ + characters <= limits_.maxTextCharacters; }
    const LoadLimits& Limits() const { return limits_; }

    [[noreturn]] static void Refuse(const char* what, size_t cap, Error::Detail detail);

private:
    LoadLimits limits_;
    size_t sheets_ = 0;
    size_t cells_ = 0;
    size_t text_ = 0;
};

}  // namespace xls
