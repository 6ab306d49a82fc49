#pragma once
// Texts of binary digits, as the machine state words are tested bit by bit: a PLC word's four
// hexadecimal digits become 16 binary digits, bit 15 first.

#include <QString>
#include <array>

namespace plc {

struct BinHexRow {
    const char* bin;  // four binary digits, most significant first
    char hex;         // the upper-case hexadecimal digit
};

// One row for each value 0 to 15, in ascending order. Both tables hold the same rows.
extern const std::array<BinHexRow, 16> HexToBinTable;
extern const std::array<BinHexRow, 16> BinToHexTable;

// Four binary digits for each hexadecimal digit (either case), in input order. Empty when any
// character is not a hexadecimal digit, and for an empty input.
QString HexToBin(const QString& hex);

// Upper-case hexadecimal digits of a text of binary digits, padded on the left with zeros to a
// multiple of four. Empty when any character is not "0" or "1", and for an empty input.
QString BinToHex(const QString& bin);

// True exactly when bin has 16 characters and bit n (0 = last character, 15 = first) is "1".
bool IsBinBitSet(const QString& bin, int n);

}  // namespace plc
