// FINS Memory Area Read request and reply on known byte vectors.

#include "link/fins_frame.h"

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(FinsRequest, ExactBytes)
{
    EXPECT_EQ(BuildFinsReadRequest(true, 1004), hex("800002000000000100190101 8203EC 000001"));
    EXPECT_EQ(BuildFinsReadRequest(false, 1), hex("800002000000000100190101 B00001 000001"));
    EXPECT_EQ(BuildFinsReadRequest(false, 0), hex("800002000000000100190101 B00000 000001"));
    // Only the low 16 bits of the word number travel.
    EXPECT_EQ(BuildFinsReadRequest(true, 65536 + 258), hex("800002000000000100190101 820102 000001"));
    EXPECT_EQ(BuildFinsReadRequest(true, -1), hex("800002000000000100190101 82FFFF 000001"));
    EXPECT_EQ(BuildFinsReadRequest(true, 0).size(), 18);
}

TEST(FinsReply, WordAndJudgement)
{
    const char* header = "C00002000100000000190101";   // response ICF, SID 19, command 01 01
    const struct {
        const char* name;
        QByteArray reply;
        quint16 word;
        bool good;
    } cases[] = {
        {"value 300", hex(header) + hex("0000012C"), 300, true},
        {"value 255", hex(header) + hex("000000FF"), 255, true},
        {"value 65535", hex(header) + hex("0000FFFF"), 65535, true},
        {"14 bytes, no data", hex(header) + hex("0000"), 0, true},
        {"15 bytes, half a word", hex(header) + hex("000012"), 0x1200, true},
        {"longer than one word", hex(header) + hex("0000ABCD1234"), 0xABCD, true},
        {"error end code 1103", hex(header) + hex("1103"), 0, false},
        {"error end code with data bytes", hex(header) + hex("0401012C"), 300, false},
        {"no response bit", hex("800002000100000000190101") + hex("0000012C"), 300, false},
        {"other SID", hex("C00002000100000000200101") + hex("0000012C"), 300, false},
        {"other command", hex("C00002000100000000190102") + hex("0000012C"), 300, false},
        {"12 bytes, end code missing", hex(header), 0, false},
        {"one byte", hex("C0"), 0, false},
        {"nothing", QByteArray(), 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinsReplyWord(c.reply), c.word) << c.name;
        EXPECT_EQ(IsGoodFinsReadReply(c.reply), c.good) << c.name;
    }
}

} // namespace
