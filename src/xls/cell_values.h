#pragma once
// Cell values as the XML workbook formats write them in text: error texts, ISO 8601 dates and
// durations, turned into what an Excel 97-2003 cell holds (BIFF error codes, serial day numbers).

#include <QStringView>
#include <optional>
#include <string_view>

namespace xls {

// The BIFF error code of an error text ("#DIV/0!" -> 0x07); nothing for another text.
std::optional<int> ErrorCodeOf(QStringView text);
// The Excel serial day number (1900 date system) of an ISO 8601 date or date and time
// ("2024-02-29", "2024-02-29T13:45:30", fractions of a second and a zone suffix allowed; the
// time is taken as written). Nothing when the text is not such a date.
std::optional<double> IsoDateToSerial(QStringView text);
// The fraction of a day of an ISO 8601 duration as OpenDocument writes times ("PT13H45M30S",
// "PT1H0M0.5S"); nothing when the text is not such a duration.
std::optional<double> IsoDurationToDays(QStringView text);
// A decimal number as XML writes it ("1500", "-2.5", "1E+20"); nothing for anything else.
std::optional<double> XmlNumber(QStringView text);
// The same from UTF-8.
std::optional<double> XmlNumber(std::string_view text);

}  // namespace xls
