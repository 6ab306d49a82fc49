/*
 * Checks the numeric helpers against tables of inputs. StrToIntDef0 reads decimal and three
 * hexadecimal prefixes with an optional sign and leading blanks, within 32 bits, and gives the
 * caller's fallback for any other text. IsBitSet takes the bit index modulo 32. StrToNumber
 * accepts only plain decimal notation.
 */
#include "common/helpers.h"

#include <gtest/gtest.h>

namespace {

struct IntCase {
    const char* text;
    // Because the fallback is 0, a rejected text and one that reads as zero give the same result
    // here. ReturnsTheCallersFallback tells the two apart.
    int32_t expected;  // with fallback 0
};

TEST(StrToIntDef0, ReadsDecimalAndHexadecimalAndFallsBackOnAnythingElse)
{
    // Hex digits are read as a 32-bit pattern: "$FFFFFFFF" is -1, and "-$FFFFFFFF" negates that to
    // 1. Decimal must fit int32 as written. Blanks are skipped only before the number, never after
    // it.
    const IntCase cases[] = {
        {"", 0},
        {"   ", 0},
        {"12a", 0},
        {"0x10", 16},
        {"0X10", 16},
        {"x1f", 31},
        {"X1F", 31},
        {"$10", 16},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"$100000000", 0},   // a ninth significant hex digit does not fit 32 bits
        {"$000000010", 16},  // leading zeros are not significant
        {"0x", 0},
        {"$", 0},
        {" 12", 12},
        {"12 ", 0},
        {"+12", 12},
        {"-12", -12},
        {"-0x10", -16},
        {"-$FFFFFFFF", 1},
        {"-", 0},
        {"- 1", 0},
        {"2147483647", 2147483647},
        {"2147483648", 0},
        {"-2147483648", INT32_MIN},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {"1.5", 0},
        {"00x10", 0},
        {"0", 0},
        {"007", 7},
        {"\t12", 0},  // only blanks are skipped
        {"１２", 0},  // full-width digits are not digits here
    };
    // The streamed text names the failing input in each failure message.
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntDef0(QString::fromUtf8(c.text), 0), c.expected) << '"' << c.text << '"';
}

TEST(StrToIntDef0, ReturnsTheCallersFallback)
{
    EXPECT_EQ(StrToIntDef0(QStringLiteral("abc"), 77), 77);
    // Out-of-range input also yields the fallback, not a clipped value.
    EXPECT_EQ(StrToIntDef0(QStringLiteral("2147483648"), -5), -5);
    EXPECT_EQ(StrToIntDef0(QStringLiteral("42"), 77), 42);
}

TEST(IsBitSet, TestsOneBitTakenModulo32)
{
    EXPECT_TRUE(IsBitSet(0x8000, 15));
    EXPECT_FALSE(IsBitSet(0x8000, 14));
    EXPECT_FALSE(IsBitSet(0x8000, 16));
    // 33 mod 32 = 1, and bit 1 of 2 is set. Index 32 wraps to bit 0, which is clear.
    EXPECT_TRUE(IsBitSet(2, 33));
    EXPECT_FALSE(IsBitSet(2, 32));
    EXPECT_TRUE(IsBitSet(1, 0));
    EXPECT_TRUE(IsBitSet(0x80000000u, 31));
    EXPECT_TRUE(IsBitSet(0x80000000u, 255));  // 255 mod 32 = 31
    EXPECT_FALSE(IsBitSet(0, 7));
}

TEST(StrToNumber, ReadsPlainDecimalNumbersOnly)
{
    EXPECT_EQ(StrToNumber(QStringLiteral("1")), 1.0);
    EXPECT_EQ(StrToNumber(QStringLiteral(" 1 ")), 1.0);
    EXPECT_EQ(StrToNumber(QStringLiteral("1.0")), 1.0);
    EXPECT_EQ(StrToNumber(QStringLiteral("-2.5")), -2.5);
    EXPECT_EQ(StrToNumber(QStringLiteral(".5")), 0.5);
    EXPECT_FALSE(StrToNumber(QStringLiteral("")));
    EXPECT_FALSE(StrToNumber(QStringLiteral("si")));
    EXPECT_FALSE(StrToNumber(QStringLiteral("1..0")));
    EXPECT_FALSE(StrToNumber(QStringLiteral(".")));
    // Exponent notation and words such as "nan" are rejected, even though common float parsers
    // accept them.
    EXPECT_FALSE(StrToNumber(QStringLiteral("1e3")));
    EXPECT_FALSE(StrToNumber(QStringLiteral("nan")));
}

}  // namespace
