#pragma once
// Hexadecimal texts of PLC words. Two PLC words travel as eight hexadecimal digits, low word
// first.

#include <QString>
#include <cstdint>

namespace plc {

// The value of the hexadecimal digits (0-9, A-F, a-f) at the start of text, at most eight of
// them, as a 32-bit pattern; 0 when the text does not begin with such a digit.
int32_t HexToInt(const QString& text);

// Four upper-case hexadecimal digits of the low 16-bit word of n, then four of the high word.
// A negative n gives the words of its 32-bit two's-complement pattern.
QString IntToHexWords(int32_t n);

// The inverse of IntToHexWords: HexToInt of characters 1-4 plus 65536 times HexToInt of the
// rest, wrapped into 32 bits (a high word of 8000 hexadecimal or more gives a negative number).
int32_t HexWordsToInt(const QString& text);

}  // namespace plc
