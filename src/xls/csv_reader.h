#pragma once
// Reading a text list (.csv, .txt) as one worksheet.
//
// - Encoding: UTF-8 with or without a byte-order mark; UTF-16 with its mark (Excel's "Unicode
//   text"), in the byte order its text shows where the mark says the other; else Windows-1252,
//   as older office programs write it. Decided for the whole file: a UTF-8 file with a stray
//   Windows-1252 byte (more valid UTF-8 characters of several bytes than invalid bytes, or a
//   UTF-8 mark) stays UTF-8, the stray byte read as Windows-1252. Bytes with NUL in them are no
//   text list, nor is text that begins with a tag (a web page or an XML document, what some
//   programs save under an .xls name).
// - Separator: whichever of semicolon, comma and tab occurs most often, outside quotes, in the
//   first record (semicolon before comma before tab on a tie; comma when there is none).
// - Fields: RFC 4180 -- a field in double quotes may hold separators, line breaks and doubled
//   quotes; line breaks CR LF, LF or CR.
// - Values: a field of digits, an optional leading minus and points or commas is a Number when
//   its reading is sure: "1500", "-2.5", "1500,5", "0,500", "1.234,5", "1,234.5", "1.234.567"
//   (groups of three after the first; the last mark is decimal when it differs from the ones
//   before it or cannot be grouping). A value with one mark, one to three digits before it and
//   three after ("2.000", "1,500") reads two ways: it is read with the file's decimal mark, the
//   one its sure values show, and stays text in a file whose values show none or both. Every
//   other field stays text as written, among them numbers with leading zeros ("007", a
//   reference), a plus sign, an exponent or more than 15 integer digits. An empty field is an
//   empty cell.
// - Column widths: none in the file; every column has the default 8 characters.

#include "xls/sheet_data.h"

#include <QByteArray>
#include <QStringView>
#include <memory>
#include <optional>

namespace xls {

// One worksheet named "Sheet1", counted against the load's budget. Throws Error: NotAWorkbook
// for bytes that are no text, TooLarge beyond the size a cut list can be.
std::unique_ptr<SheetData> ReadCsv(const QByteArray& bytes, LoadBudget& budget);
std::unique_ptr<SheetData> ReadCsv(const QByteArray& bytes);

// The number a field stands for under the rules above in a file whose decimal mark is
// `decimalMark` ('\0': the file shows none); nothing when it stays text.
std::optional<double> CsvNumber(QStringView field, QChar decimalMark = QChar());

}  // namespace xls
