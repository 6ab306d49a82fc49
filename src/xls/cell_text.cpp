#include "xls/cell_text.h"

#include <QLocale>
#include <QTimeZone>
#include <cmath>
#include <cstdio>

namespace xls {

QString NumberText(double value) {
    const QString point = QLocale::system().decimalPoint();
    return NumberText(value, point.isEmpty() ? QChar('.') : point.at(0));
}

QString NumberText(double value, QChar decimalPoint) {
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0) return QStringLiteral("0");
    // d.dddddddddddddde+XX: the 15 significant digits and the decimal exponent.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    char digits[16];
    int n = 0;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits[n++] = *p;
    const int exponent = std::atoi(p + 1);
    while (n > 1 && digits[n - 1] == '0') --n;

    QString out;
    out.reserve(24);
    if (value < 0) out.append(QLatin1Char('-'));
    if (exponent >= -5 && exponent < 15) {
        if (exponent < 0) {
            out.append(QLatin1Char('0'));
            out.append(decimalPoint);
            for (int i = 0; i < -exponent - 1; ++i) out.append(QLatin1Char('0'));
            for (int i = 0; i < n; ++i) out.append(QLatin1Char(digits[i]));
        } else {
            for (int i = 0; i <= exponent; ++i)
                out.append(QLatin1Char(i < n ? digits[i] : '0'));
            if (n > exponent + 1) {
                out.append(decimalPoint);
                for (int i = exponent + 1; i < n; ++i) out.append(QLatin1Char(digits[i]));
            }
        }
        return out;
    }
    out.append(QLatin1Char(digits[0]));
    if (n > 1) {
        out.append(decimalPoint);
        for (int i = 1; i < n; ++i) out.append(QLatin1Char(digits[i]));
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out.append(QLatin1String(exp));
    return out;
}

std::optional<QDateTime> SerialToDateTime(double serial) {
    if (!(serial >= 0) || serial >= 2958466.0) return std::nullopt;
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

QString DateText(double serial) {
    const std::optional<QDateTime> dt = SerialToDateTime(serial);
    if (!dt) return NumberText(serial);
    return QLocale::system().toString(*dt, QLocale::ShortFormat);
}

QString BooleanText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

QString ErrorText(int errorCode) {
    switch (errorCode) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    case 0x2B: return QStringLiteral("#GETTING_DATA");
    default: return QStringLiteral("#ERR%1!").arg(errorCode);
    }
}

QString CellText(const CellValue& value) {
    switch (value.type) {
    case CellValue::Type::Empty: return {};
    case CellValue::Type::Text: return value.text;
    case CellValue::Type::Number: return NumberText(value.number);
    case CellValue::Type::Boolean: return BooleanText(value.boolean);
    case CellValue::Type::Date: return DateText(value.number);
    case CellValue::Type::Error: return ErrorText(value.errorCode);
    }
    return {};
}

}  // namespace xls
