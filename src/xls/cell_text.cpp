#include "xls/cell_text.h"

#include <QLocale>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace xls {

QString NumberText(double value)
{
    // Taken once, as the console takes the system's number settings once at start-up: asking
    // the system for every number would cost more than the rest of reading a cell.
    static const QString point = QLocale::system().decimalPoint();
    if (point.size() == 1)
        return NumberText(value, point[0]);
    QString text = NumberText(value, u'.');
    const qsizetype at = text.indexOf(u'.');
    if (at >= 0)
        text.replace(at, 1, point);
    return text;
}

QString NumberText(double value, QChar decimalPoint)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    char* out = buf;
    if (value < 0)
        *out++ = '-';
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && magnitude == std::floor(magnitude)) {
        // Whole numbers, the usual case in a cut list.
        out = std::to_chars(out, buf + sizeof buf, static_cast<long long>(magnitude)).ptr;
        return QString::fromLatin1(buf, out - buf);
    }
    // The significant digits and the decimal exponent: the shortest form that reads back as the
    // same number when it has at most 15 digits (for a normal number, with its 15.9 digits of
    // precision, that is the 15-digit rounding), else the rounding to 15 digits.
    char sci[40];
    char* end = magnitude >= std::numeric_limits<double>::min()
                    ? std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific).ptr
                    : sci;
    auto countDigits = [&](const char* e) {
        int n = 0;
        for (const char* p = sci; p < e && *p != 'e'; ++p)
            n += (*p >= '0' && *p <= '9');
        return n;
    };
    if (end == sci || countDigits(end) > 15)
        end = std::to_chars(sci, sci + sizeof sci, magnitude, std::chars_format::scientific, 14).ptr;
    char digits[20];
    int n = 0;
    const char* p = sci;
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[n++] = *p;
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    while (n > 1 && digits[n - 1] == '0')
        --n;

    char* pointAt = nullptr;
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            *out++ = '0';
            pointAt = out;
            *out++ = '.';
            for (int i = 0; i < -exponent - 1; ++i)
                *out++ = '0';
            for (int i = 0; i < n; ++i)
                *out++ = digits[i];
        } else {
            for (int i = 0; i <= exponent; ++i)
                *out++ = i < n ? digits[i] : '0';
            if (n > exponent + 1) {
                pointAt = out;
                *out++ = '.';
                for (int i = exponent + 1; i < n; ++i)
                    *out++ = digits[i];
            }
        }
    } else {
        *out++ = digits[0];
        if (n > 1) {
            pointAt = out;
            *out++ = '.';
            for (int i = 1; i < n; ++i)
                *out++ = digits[i];
        }
        out += std::snprintf(out, size_t(buf + sizeof buf - out), "E%c%02d", exponent < 0 ? '-' : '+',
                             std::abs(exponent));
    }
    QString text = QString::fromLatin1(buf, out - buf);
    if (pointAt && decimalPoint != u'.')
        text[pointAt - buf] = decimalPoint;
    return text;
}

std::optional<QDateTime> SerialToDateTime(double serial)
{
    if (!(serial >= 0) || serial >= 2958466.0)
        return std::nullopt;
    qint64 seconds = qint64(std::llround(serial * 86400.0));
    qint64 days = seconds / 86400;
    seconds %= 86400;
    // Day 1 is 1900-01-01; Excel counts a 29 February 1900 that never was (day 60), so days
    // from 61 on count from 1899-12-30. Day 0 and day 60 read as 1899-12-31 and 1900-03-01.
    const QDate base = days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    const QDate date = base.addDays(days);
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    return QDateTime(date, time, QTimeZone::utc());
}

QString DateText(double serial)
{
    const std::optional<QDateTime> dt = SerialToDateTime(serial);
    if (!dt)
        return NumberText(serial);
    return QLocale::system().toString(*dt, QLocale::ShortFormat);
}

QString BooleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QString ErrorText(int errorCode)
{
    switch (errorCode) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    case 0x2A:
        return QStringLiteral("#N/A");
    case 0x2B:
        return QStringLiteral("#GETTING_DATA");
    default:
        return QStringLiteral("#ERR%1!").arg(errorCode);
    }
}

QString CellText(const CellValue& value)
{
    switch (value.type) {
    case CellValue::Type::Empty:
        return {};
    case CellValue::Type::Text:
        return value.text;
    case CellValue::Type::Number:
        return NumberText(value.number);
    case CellValue::Type::Boolean:
        return BooleanText(value.boolean);
    case CellValue::Type::Date:
        return DateText(value.number);
    case CellValue::Type::Error:
        return ErrorText(value.errorCode);
    }
    return {};
}

}  // namespace xls
