#pragma once
// An Excel workbook file as stored: a compound file whose "Workbook" (or, from Excel 5.0/95 and
// some exporters, "Book") stream holds the records. Excel 2.x to 4.0 stored a worksheet's
// records bare, without the compound file; such files are recognised to be refused by name.

#include "xls/byte_view.h"
#include "xls/sheet_data.h"

#include <memory>
#include <vector>

namespace xls {

// True when the bytes start with the BOF record of an Excel 2.x to 4.0 worksheet or workbook
// (a file without the compound file around it). ReadBiffFile refuses such a file with an
// Error of kind Unsupported that names the format; callers sniffing a file's format hand it
// over on this test as they do a compound file.
bool LooksLikeOldExcelFile(ByteView bytes);

// The worksheets of an Excel workbook file, counted against the load's budget. The BIFF version
// is taken from the workbook's BOF record, not from the stream's name. A compound file that
// holds an encrypted Office Open XML package (what Excel and LibreOffice save for an .xlsx with
// a password: "EncryptionInfo" and "EncryptedPackage" streams) is Kind::Encrypted. Throws Error.
std::vector<std::unique_ptr<SheetData>> ReadBiffFile(ByteView bytes, LoadBudget& budget);

}  // namespace xls
