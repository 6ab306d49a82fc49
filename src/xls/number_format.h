#pragma once
// Which number formats show a date or a time. Built-in formats are known by number (14-22 and
// 45-47, plus the East Asian date formats 27-36 and 50-58); a format string counts as a date
// when, leaving out quoted text, escaped characters and [bracketed] parts, it has more date
// letters (y m d h s) than digit placeholders (0 # ?) -- the rule xlrd applies.

#include <QString>

namespace xls {

bool IsBuiltInDateFormat(int formatId);
bool IsDateFormatString(const QString& format);

}  // namespace xls
