#pragma once
// Reading a text list (.csv, .txt) as one worksheet.
//
// - Encoding: UTF-8 with or without a byte-order mark; UTF-16 with its mark (Excel's "Unicode
//   text"); anything that is not valid UTF-8 is Windows-1252, as older office programs write it.
//   Bytes with NUL in them are no text list, nor is an HTML or XML document (what some programs
//   save under an .xls name).
// - Separator: whichever of semicolon, comma and tab occurs most often, outside quotes, in the
//   first record (semicolon before comma before tab on a tie; comma when there is none).
// - Fields: RFC 4180 -- a field in double quotes may hold separators, line breaks and doubled
//   quotes; line breaks CR LF, LF or CR.
// - Values: a field that is a plain decimal number, with a point or a comma before its
//   decimals and no grouping ("1500", "-2.5", "1500,5"), is a Number; every other field stays
//   text as written, among them numbers with leading zeros ("007", a reference), a plus sign or
//   an exponent. An empty field is an empty cell.
// - Column widths: none in the file; every column has the default 8 characters.

#include "xls/sheet_data.h"

#include <QByteArray>
#include <QStringView>
#include <memory>
#include <optional>

namespace xls {

// One worksheet named "Sheet1". Throws Error: NotAWorkbook for bytes that are no text,
// TooLarge beyond the size a cut list can be.
std::unique_ptr<SheetData> ReadCsv(const QByteArray& bytes);

// The number a field stands for under the rules above; nothing when it stays text.
std::optional<double> CsvNumber(QStringView field);

}  // namespace xls
