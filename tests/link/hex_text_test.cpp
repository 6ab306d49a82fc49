// Hexadecimal word texts shared by the Host Link and FINS links.

#include "link/hex_text.h"

#include <gtest/gtest.h>

using namespace plc;

namespace {

// HexToInt reads hex digits from the start of the text and stops at the first character that is
// not one. A blank or a sign gives 0 ("-1" → 0), "1G" → 1, and letters of either case count ("aB"
// → 171). Only the first eight digits are kept ("123456789" → 0x12345678), and "FFFFFFFF" wraps to
// -1.
TEST(HexToInt, LeadingDigitsOnly)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"", 0},
        {"1G", 1},
        {"G1", 0},
        {"03EC", 1004},
        {"ff", 255},
        {"aB", 171},
        {"7FFFFFFF", 0x7FFFFFFF},
        {"FFFFFFFF", -1},
        {"123456789", 0x12345678},
        {" 1", 0},
        {"-1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexToInt(QString::fromLatin1(c.text)), c.value) << c.text;
}

// Each number is written as its low 16-bit word first, then its high word, each as four upper-case
// digits. For example, 150000 = 0x000249F0 gives "49F0" then "0002". Negative numbers are two's
// complement: -2 = 0xFFFFFFFE gives "FFFEFFFF".
TEST(IntToHexWords, LowWordFirst)
{
    const struct {
        int32_t n;
        const char* text;
    } cases[] = {
        {0, "00000000"},      {1004, "03EC0000"},      {65535, "FFFF0000"},     {65536, "00000001"},
        {150000, "49F00002"}, {400, "01900000"},       {-1, "FFFFFFFF"},        {-2, "FFFEFFFF"},
        {-65536, "0000FFFF"}, {INT32_MIN, "00008000"}, {INT32_MAX, "FFFF7FFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntToHexWords(c.n), QString::fromLatin1(c.text)) << c.n;
}

TEST(HexWordsToInt, ReadsBackEveryValue)
{
    EXPECT_EQ(HexWordsToInt("49F00002"), 150000);
    EXPECT_EQ(HexWordsToInt("12340000"), 4660);
    EXPECT_EQ(HexWordsToInt("00000001"), 65536);
    EXPECT_EQ(HexWordsToInt("00008000"), INT32_MIN);
    EXPECT_EQ(HexWordsToInt(""), 0);
    // Each word is read by its leading digits, so the spoilt "1G23" counts as 1, and "0001" as the
    // high word adds 65536.
    EXPECT_EQ(HexWordsToInt("1G230001"), 1 + 65536);
    for (int32_t n : {0, 1, 400, 65535, 65536, 150000, INT32_MAX, -1, -400, -65536, -150000, INT32_MIN})
        EXPECT_EQ(HexWordsToInt(IntToHexWords(n)), n) << n;
}

}  // namespace
