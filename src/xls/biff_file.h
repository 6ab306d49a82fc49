#pragma once
// An Excel workbook file as stored: a compound file whose "Workbook" (or, from Excel 5.0/95 and
// some exporters, "Book") stream holds the records, or a record stream stored bare.

#include "xls/byte_view.h"
#include "xls/sheet_data.h"

#include <memory>
#include <vector>

namespace xls {

// True when the bytes start with the BOF record of an Excel record stream stored without a
// compound file around it: Excel 2.x to 4.0 worksheets, and Excel 5.0 or later streams that
// some exporters write bare. ReadBiffFile reads the later ones and refuses the older ones with
// an Error of kind Unsupported; callers sniffing a file's format can hand it over on this test.
bool LooksLikeBareBiffStream(ByteView bytes);

// The worksheets of an Excel workbook file, compound or bare. The BIFF version is taken from
// the workbook's BOF record, not from the stream's name. Throws Error.
std::vector<std::unique_ptr<SheetData>> ReadBiffFile(ByteView bytes);

}  // namespace xls
