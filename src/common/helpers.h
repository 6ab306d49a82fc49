#pragma once
// Small conversions shared by the console and the machine link.

#include <QString>
#include <cstdint>
#include <optional>

// Text to a 32-bit signed integer: leading blanks skipped, optional sign, decimal digits or
// hexadecimal digits after "$", "x", "X", "0x" or "0X" (up to eight, read as a 32-bit pattern).
// Anything else (empty text, trailing blanks, other characters, out of range) gives the fallback.
int32_t StrToIntDef0(const QString& text, int32_t fallback);

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int HexDigitValue(QChar c);

// True when bit `bit` (taken modulo 32, bit 0 least significant) of value is 1.
bool IsBitSet(uint32_t value, uint8_t bit);

// The same reading as StrToIntDef0, but saying when the text is not an integer.
std::optional<int32_t> StrToInt32(const QString& text);

// A plain decimal number (optional sign, digits, one decimal separator: '.' or the user's
// locale's), blanks around it allowed; nullopt when the text is not such a number.
std::optional<double> StrToNumber(const QString& text);
