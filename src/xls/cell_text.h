#pragma once
// How a cell's value reads as text on the operator's list.
//
// - Text: as stored.
// - Number: rounded to 15 significant digits, no trailing zeros, the system's decimal separator
//   (as it is when the first number is shown).
//   Plain notation while the value is at least 0.00001 and has at most 15 integer digits
//   (1500 -> "1500", 0.1 -> "0.1", -2.5 -> "-2.5"); otherwise Excel's scientific form with a
//   signed exponent of at least two digits (1e20 -> "1E+20", 1.5e-7 -> "1.5E-07").
// - Date (a number in a date or time format): the system's short date and time text,
//   QLocale::system().toString(QDateTime, QLocale::ShortFormat), always with the time part, so a
//   plain date reads with 00:00 (one rule for every date cell). A serial outside Excel's date
//   range (before 0 or after 9999-12-31) reads as a number.
// - Boolean: "True" or "False".
// - Error: Excel's text ("#DIV/0!", "#N/A", ...).
// - Empty: the empty text.

#include "xls/workbook.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace xls {

QString NumberText(double value);
QString NumberText(double value, QChar decimalPoint);
// The date and time of an Excel serial day number in the 1900 date system (DATEMODE applied),
// rounded to the second; nothing when the serial lies outside 0 .. 2958465.99999.
std::optional<QDateTime> SerialToDateTime(double serial);
QString DateText(double serial);
QString BooleanText(bool value);
QString ErrorText(int errorCode);
QString CellText(const CellValue& value);

}  // namespace xls
