/*
 * Converts between hexadecimal text and 32-bit patterns. The arithmetic is done in uint32_t so
 * that shifts and wrap-around are defined, and the result is cast to int32_t only at the end.
 */
#include "link/hex_text.h"

#include "common/helpers.h"

#include <algorithm>

namespace plc {

namespace {

QString fourHexDigits(uint32_t word)
{
    return QStringLiteral("%1").arg(word & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

int32_t HexToInt(const QString& text)
{
    uint32_t value = 0;
    // Digits past the eighth are ignored: "123456789" gives 0x12345678.
    const qsizetype count = std::min<qsizetype>(text.size(), 8);
    for (qsizetype i = 0; i < count; ++i) {
        const int digit = HexDigitValue(text.at(i));
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

QString IntToHexWords(int32_t n)
{
    const auto pattern = static_cast<uint32_t>(n);
    return fourHexDigits(pattern) + fourHexDigits(pattern >> 16);
}

int32_t HexWordsToInt(const QString& text)
{
    const auto low = static_cast<uint32_t>(HexToInt(text.left(4)));
    const auto high = static_cast<uint32_t>(HexToInt(text.mid(4)));
    // "FFFFFFFF" gives 0xFFFF + 65536 * 0xFFFF = 0xFFFFFFFF, that is -1.
    return static_cast<int32_t>(low + 65536u * high);
}

}  // namespace plc
