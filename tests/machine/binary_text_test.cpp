/*
 * Checks the text conversions between hex and binary digits: the two sixteen-row digit tables,
 * HexToBin, BinToHex and IsBinBitSet. Each test compares literal inputs with expected strings, and
 * any input holding a character outside its alphabet is expected to give an empty string.
 */
#include "link/binary_text.h"

#include <gtest/gtest.h>

using namespace plc;

namespace {

TEST(BinaryText, TablesHoldEachDigitInOrder)
{
    for (int v = 0; v < 16; ++v) {
        // Expected four-digit pattern: v = 5 gives "101", left-padded to "0101".
        const QString bits = QString::number(v, 2).rightJustified(4, QLatin1Char('0'));
        const QChar digit = QString::number(v, 16).toUpper().at(0);
        // Both tables must hold the same rows, each indexed by digit value.
        for (const auto* table : {&HexToBinTable, &BinToHexTable}) {
            EXPECT_EQ(QLatin1String((*table)[v].bin), bits);
            EXPECT_EQ(QLatin1Char((*table)[v].hex), digit);
        }
    }
}

TEST(BinaryText, HexToBin)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0400", "0000010000000000"},
        {"8007", "1000000000000111"},
        {"ffff", "1111111111111111"},
        {"aB", "10101011"},
        {"", ""},
        {"12G4", ""},
        {" 123", ""},
        {"0x12", ""},
        {"*\r", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(HexToBin(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(BinaryText, BinToHexPadsOnTheLeft)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1000000000000111", "8007"},
        {"1", "1"},
        {"10", "2"},
        {"111", "7"},
        {"11111", "1F"},
        {"0000", "0"},
        {"", ""},
        {"1020", ""},
        {"1 1", ""},
        {"000100000000", "100"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BinToHex(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(BinaryText, IsBinBitSetCountsFromTheRightOfSixteenDigits)
{
    const QString word = QStringLiteral("1000010000001001");  // bits 15, 10, 3, 0
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(IsBinBitSet(word, n), n == 15 || n == 10 || n == 3 || n == 0) << n;
    for (int n : {-1, 16, 17, 100})
        EXPECT_FALSE(IsBinBitSet(QStringLiteral("1111111111111111"), n)) << n;
    // Any length other than sixteen digits reads as unset, even with every digit 1.
    EXPECT_FALSE(IsBinBitSet(QStringLiteral("111111111111111"), 0));
    EXPECT_FALSE(IsBinBitSet(QStringLiteral("11111111111111111"), 0));
    EXPECT_FALSE(IsBinBitSet(QString(), 0));
}

}  // namespace
