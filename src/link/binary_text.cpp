/*
 * Converts between hexadecimal text and binary-digit text through one 16-row table used in both
 * directions, and reads single bits of a 16-digit word, as PLC state words are tested.
 */
#include "link/binary_text.h"

namespace plc {

namespace {

constexpr std::array<BinHexRow, 16> Rows{{
    {"0000", '0'},
    {"0001", '1'},
    {"0010", '2'},
    {"0011", '3'},
    {"0100", '4'},
    {"0101", '5'},
    {"0110", '6'},
    {"0111", '7'},
    {"1000", '8'},
    {"1001", '9'},
    {"1010", 'A'},
    {"1011", 'B'},
    {"1100", 'C'},
    {"1101", 'D'},
    {"1110", 'E'},
    {"1111", 'F'},
}};

}  // namespace

const std::array<BinHexRow, 16> HexToBinTable = Rows;
const std::array<BinHexRow, 16> BinToHexTable = Rows;

QString HexToBin(const QString& hex)
{
    const QString upper = hex.toUpper();
    QString result;
    result.reserve(upper.size() * 4);
    for (const QChar c : upper) {
        const BinHexRow* match = nullptr;
        for (const BinHexRow& row : HexToBinTable) {
            if (c == QLatin1Char(row.hex)) {
                match = &row;
                break;
            }
        }
        // One unknown character empties the whole result, so "1G" gives an empty text rather than
        // "0001".
        if (match == nullptr)
            return QString();
        result += QLatin1String(match->bin);
    }
    return result;
}

QString BinToHex(const QString& bin)
{
    for (const QChar c : bin) {
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return QString();
    }
    QString padded = bin;
    // Padding on the left keeps the value: "101" becomes "0101" and then "5".
    if (const qsizetype rest = padded.size() % 4; rest != 0)
        padded.prepend(QString(4 - rest, QLatin1Char('0')));

    QString result;
    // Groups are read from the right end and each digit is prepended, so the output keeps the
    // input's order.
    for (qsizetype end = padded.size(); end > 0; end -= 4) {
        const QString group = padded.mid(end - 4, 4);
        for (const BinHexRow& row : BinToHexTable) {
            if (group == QLatin1String(row.bin)) {
                result.prepend(QLatin1Char(row.hex));
                break;
            }
        }
    }
    return result;
}

bool IsBinBitSet(const QString& bin, int n)
{
    if (bin.size() != 16 || n < 0 || n > 15)
        return false;
    // Bit 0 is the last character: for "1000000000000000" only bit 15 is set.
    return bin.at(15 - n) == QLatin1Char('1');
}

}  // namespace plc
