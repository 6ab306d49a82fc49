// FINS Memory Area Read request and reply on known byte vectors.

#include "link/fins_frame.h"

#include <gtest/gtest.h>

using namespace plc;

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
    // The service ID of the request at offset 9.
    EXPECT_EQ(BuildFinsReadRequest(false, 1, 0x2A), hex("8000020000000001002A0101 B00001 000001"));
    EXPECT_EQ(BuildFinsReadRequest(false, 1, 0xFF), hex("800002000000000100FF0101 B00001 000001"));
}

TEST(FinsReply, WordAndJudgement)
{
    const char* header = "C00002000100000000190101";  // response ICF, SID 19, command 01 01
    const struct {
        const char* name;
        QByteArray reply;
        quint16 word;
        bool good;
    } cases[] = {
        {"value 300", hex(header) + hex("0000012C"), 300, true},
        {"value 255", hex(header) + hex("000000FF"), 255, true},
        {"value 65535", hex(header) + hex("0000FFFF"), 65535, true},
        // Flag bits in the end code of a completed command: relay error (MRES bit 7), fatal
        // and non-fatal CPU unit error (SRES bits 7 and 6).
        {"non-fatal CPU error flag 0040", hex(header) + hex("0040012C"), 300, true},
        {"fatal CPU error flag 0080", hex(header) + hex("0080012C"), 300, true},
        {"relay error flag 8000", hex(header) + hex("8000012C"), 300, true},
        {"every flag 80C0", hex(header) + hex("80C0012C"), 300, true},
        {"error 0401 with the flags", hex(header) + hex("84C1012C"), 300, false},
        {"SRES bit 5 is no flag", hex(header) + hex("0020012C"), 300, false},
        {"MRES bit 6 is no flag", hex(header) + hex("4000012C"), 300, false},
        {"error end code 1103", hex(header) + hex("1103"), 0, false},
        {"error end code with data bytes", hex(header) + hex("0401012C"), 300, false},
        // The word must be whole: two data bytes, no more.
        {"14 bytes, no data", hex(header) + hex("0000"), 0, false},
        {"15 bytes, half a word", hex(header) + hex("000012"), 0x1200, false},
        {"longer than one word", hex(header) + hex("0000ABCD1234"), 0xABCD, false},
        {"no response bit", hex("800002000100000000190101") + hex("0000012C"), 300, false},
        {"other SID", hex("C00002000100000000200101") + hex("0000012C"), 300, false},
        {"other command", hex("C00002000100000000190102") + hex("0000012C"), 300, false},
        {"12 bytes, end code missing", hex(header), 0, false},
        {"one byte", hex("C0"), 0, false},
        {"nothing", QByteArray(), 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FinsReplyWord(c.reply), c.word) << c.name;
        EXPECT_EQ(IsGoodFinsReadReply(c.reply, 0x19), c.good) << c.name;
    }
}

TEST(FinsReply, CountsOnlyForTheRequestWithItsServiceId)
{
    const QByteArray reply = hex("C000020001000000002A0101 0000012C");
    EXPECT_TRUE(IsFinsReplyTo(reply, 0x2A));
    EXPECT_TRUE(IsGoodFinsReadReply(reply, 0x2A));
    for (quint8 other : {quint8(0x19), quint8(0x29), quint8(0x2B)}) {
        EXPECT_FALSE(IsFinsReplyTo(reply, other)) << int(other);
        EXPECT_FALSE(IsGoodFinsReadReply(reply, other)) << int(other);
    }
    // An error response still answers its request (and is a failed read).
    EXPECT_TRUE(IsFinsReplyTo(hex("C000020001000000002A0101 1103"), 0x2A));
    EXPECT_FALSE(IsFinsReplyTo(hex("8000020001000000002A0101 0000012C"), 0x2A));  // a command
}

}  // namespace
