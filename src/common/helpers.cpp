/*
 * Hand-written parsers that turn text into 32-bit integers or decimal numbers, plus a hexadecimal
 * digit value and a bit test; StrToIntDef0 is StrToInt32 with a fallback.
 */
#include "common/helpers.h"

#include <QLocale>

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<int32_t> StrToInt32(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    // A lone "$", "x" or "X" also marks hexadecimal; text holding only a sign or a prefix is
    // refused by the check below.
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return std::nullopt;

    if (hex) {
        uint32_t pattern = 0;
        for (; i < n; ++i) {
            const int digit = HexDigitValue(text[i]);
            // The check comes before the shift: once the pattern is above 0x0FFFFFFF, one more
            // digit would push a bit past bit 31.
            if (digit < 0 || pattern > 0x0FFFFFFFu)  // not a digit, or a ninth significant one
                return std::nullopt;
            pattern = (pattern << 4) | static_cast<uint32_t>(digit);
        }
        const auto value = static_cast<int32_t>(pattern);
        // A minus sign negates the 32-bit pattern: "-$10" gives 0xFFFFFFF0, which is -16, while
        // "$FFFFFFFF" alone reads as -1.
        return negative ? static_cast<int32_t>(0u - pattern) : value;
    }

    int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        value = value * 10 + (u - u'0');
        // Stopping above 2147483648 keeps the int64 from overflowing yet lets "-2147483648"
        // through, which fits once negated; an unsigned "2147483648" is refused below.
        if (value > int64_t{2147483648})
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t StrToIntDef0(const QString& text, int32_t fallback) { return StrToInt32(text).value_or(fallback); }

// The shift is taken modulo 32 so it stays defined: bit 33 tests bit 1.
bool IsBitSet(uint32_t value, uint8_t bit) { return ((value >> (bit % 32u)) & 1u) != 0; }

std::optional<double> StrToNumber(const QString& text)
{
    const QString t = text.trimmed();
    const QChar localeSeparator =
        QLocale().decimalPoint().isEmpty() ? QChar(u'.') : QLocale().decimalPoint().at(0);
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool negative = false;
    if (i < n && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    double whole = 0;
    double scale = 1;
    bool digits = false;
    bool separatorSeen = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
            if (separatorSeen) {
                scale /= 10;
                whole += (c.unicode() - u'0') * scale;
            } else {
                whole = whole * 10 + (c.unicode() - u'0');
            }
        } else if (!separatorSeen && (c == u'.' || c == localeSeparator)) {
            separatorSeen = true;
        } else {
            return std::nullopt;
        }
    }
    // Empty text, a sign alone or a separator alone holds no digit and is not a number.
    if (!digits)
        return std::nullopt;
    return negative ? -whole : whole;
}
