#include "xls/cell_values.h"

#include <QDate>
#include <QString>
#include <charconv>
#include <cmath>

namespace xls {

std::optional<int> ErrorCodeOf(QStringView text)
{
    static const struct {
        const char16_t* text;
        int code;
    } kErrors[] = {{u"#NULL!", 0x00}, {u"#DIV/0!", 0x07}, {u"#VALUE!", 0x0F}, {u"#REF!", 0x17},
                   {u"#NAME?", 0x1D}, {u"#NUM!", 0x24},   {u"#N/A", 0x2A},    {u"#GETTING_DATA", 0x2B}};
    for (const auto& e : kErrors)
        if (text == QStringView(e.text))
            return e.code;
    return std::nullopt;
}

namespace {

// Digits [from, from + count) as a number; -1 when they are not all digits.
int Digits(QStringView text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

}  // namespace

std::optional<double> IsoDateToSerial(QStringView text)
{
    // YYYY-MM-DD, optionally followed by THH:MM[:SS[.fff]] and a zone (ignored).
    if (text.size() < 10 || text[4] != u'-' || text[7] != u'-')
        return std::nullopt;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const QDate date(year, month, day);
    if (year < 0 || month < 0 || day < 0 || !date.isValid())
        return std::nullopt;
    double serial = double(QDate(1899, 12, 30).daysTo(date));
    // Excel's serials count a 29 February 1900 that never was: from March 1900 on they are the
    // days since 1899-12-30, before it one less (day 1 is 1900-01-01).
    if (serial < 61)
        serial -= 1;
    if (text.size() == 10)
        return serial;
    if (text[10] != u'T' || text.size() < 16 || text[13] != u':')
        return std::nullopt;
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59)
        return std::nullopt;
    double seconds = 0;
    qsizetype at = 16;
    if (at < text.size() && text[at] == u':') {
        qsizetype end = at + 1;
        while (end < text.size() && (text[end].isDigit() || text[end] == u'.'))
            ++end;
        bool ok = false;
        seconds = text.sliced(at + 1, end - at - 1).toDouble(&ok);
        if (!ok || seconds < 0 || seconds >= 61)
            return std::nullopt;
        at = end;
    }
    const QStringView zone = text.sliced(at);
    if (!(zone.isEmpty() || zone == u"Z" || ((zone[0] == u'+' || zone[0] == u'-') && zone.size() <= 6)))
        return std::nullopt;
    return serial + (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0;
}

std::optional<double> IsoDurationToDays(QStringView text)
{
    // [-]P[nD]T[nH][nM][n[.n]S], the form OpenDocument gives a time of day.
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && text[at] == u'-') {
        negative = true;
        ++at;
    }
    if (at >= text.size() || text[at] != u'P')
        return std::nullopt;
    ++at;
    double seconds = 0;
    bool inTime = false, any = false;
    while (at < text.size()) {
        if (text[at] == u'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < text.size() && (text[end].isDigit() || text[end] == u'.'))
            ++end;
        if (end == at || end >= text.size())
            return std::nullopt;
        bool ok = false;
        const double value = text.sliced(at, end - at).toDouble(&ok);
        if (!ok)
            return std::nullopt;
        const char16_t unit = text[end].unicode();
        if (!inTime && unit == u'D')
            seconds += value * 86400;
        else if (inTime && unit == u'H')
            seconds += value * 3600;
        else if (inTime && unit == u'M')
            seconds += value * 60;
        else if (inTime && unit == u'S')
            seconds += value;
        else
            return std::nullopt;
        any = true;
        at = end + 1;
    }
    if (!any)
        return std::nullopt;
    return (negative ? -seconds : seconds) / 86400.0;
}

std::optional<double> XmlNumber(std::string_view text)
{
    // Nearly every number in a worksheet is plain ASCII digits, read here without a conversion;
    // anything else goes the general way.
    if (!text.empty() && text.size() <= 64 && text[0] != '+') {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && std::isfinite(value))
            return value;
    }
    return XmlNumber(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

std::optional<double> XmlNumber(QStringView text)
{
    text = text.trimmed();
    // Nearly every number in a worksheet is plain ASCII digits: read those without the
    // conversions QString::toDouble makes (it costs a tenth of a large sheet's load). Anything
    // the quick reading does not take whole or finds out of range goes the general way.
    if (text.size() > 0 && text.size() <= 64 && text[0] != u'+') {
        char ascii[64];
        bool plain = true;
        for (qsizetype i = 0; i < text.size() && plain; ++i) {
            const char16_t c = text[i].unicode();
            plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
            ascii[i] = char(c);
        }
        double value = 0;
        if (plain) {
            const auto [end, error] = std::from_chars(ascii, ascii + text.size(), value);
            if (error == std::errc() && end == ascii + text.size() && std::isfinite(value))
                return value;
        }
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace xls
