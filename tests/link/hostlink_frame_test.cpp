// Host Link frames and reply judgement on known byte vectors (FCS digits computed by hand).

#include "link/hostlink_frame.h"

#include <gtest/gtest.h>

using namespace plc;

namespace {

// QByteArray built from a bare char pointer ends at the first NUL, so the frames' trailing '\0'
// needs the explicit size.
QByteArray bytes(const char* text, qsizetype size) { return QByteArray(text, size); }

// The FCS comes out as two upper-case hex digits computed over the first `length` characters only.
// The length is held within 0 and the text's size, so an empty text and a negative length both
// give "00".
TEST(HostLinkFcs, KnownVectors)
{
    EXPECT_EQ(HostLinkFcsOf("@00TS1234", 9), "43");
    EXPECT_EQ(HostLinkFcsOf("@00RD20000002", 13), "56");
    EXPECT_EQ(HostLinkFcsOf("@00RR12050001", 13), "47");
    EXPECT_EQ(HostLinkFcsOf("@00IC", 5), "4A");
    EXPECT_EQ(HostLinkFcsOf("", 0), "00");
    // Only the first `length` characters count; a length past the end stops at the end.
    EXPECT_EQ(HostLinkFcsOf("@00TS1234XYZ", 9), "43");
    EXPECT_EQ(HostLinkFcsOf("@00TS1234", 50), "43");
    EXPECT_EQ(HostLinkFcsOf("@00TS1234", -3), "00");
    // Upper-case letters for both digits (0x5E: high digit 5, low digit E).
    EXPECT_EQ(HostLinkFcsOf("@00RD0012345678", 15), "5E");
}

TEST(HostLinkCommand, FramesEndWithStarCrNul)
{
    // BuildHostLinkCommand appends the FCS of the whole text, then '*', CR and a NUL: 13
    // characters + 2 + 3 gives 18 bytes.
    EXPECT_EQ(BuildHostLinkCommand("@00RR12050001"), bytes("@00RR1205000147*\r\0", 18));
    EXPECT_EQ(BuildHostLinkCommand("@00RD20000002"), bytes("@00RD2000000256*\r\0", 18));
    EXPECT_EQ(BuildHostLinkCommand("@00TS1234"), bytes("@00TS123443*\r\0", 14));
    EXPECT_EQ(BuildHostLinkCommand("@00WD200501900000"), bytes("@00WD2005019000005C*\r\0", 22));
}

// Only 2 chooses a two-word read; every other count, 0 and negatives included, falls back to one
// word. readLength is one more than the reply holds: "@00RR00" (7) + 4 data + 2 FCS + "*\r" (2) =
// 15 bytes, so 16 are asked for, and with 8 data digits 19 bytes, so 20.
TEST(HostLinkCommand, ReadShapes)
{
    const HostLinkReadShape two = HostLinkReadShapeFor(2);
    EXPECT_EQ(two.countText, "0002");
    EXPECT_EQ(two.readLength, 20);
    EXPECT_EQ(two.dataLength, 8);
    for (int words : {0, 1, 3, -1}) {
        const HostLinkReadShape one = HostLinkReadShapeFor(words);
        EXPECT_EQ(one.countText, "0001") << words;
        EXPECT_EQ(one.readLength, 16) << words;
        EXPECT_EQ(one.dataLength, 4) << words;
    }
}

struct ReadReplyCase {
    const char* name;
    QByteArray reply;
    const char* header;
    int dataLength;
    bool good;
    // HostLinkReplyData takes dataLength characters from offset 7, past "@00", the header and the
    // end code, and upper-cases them without looking at the rest. Short replies give what is left:
    // "@00RD1552*\r" with 8 gives "52*\r", and a leading blank shifts the window by one, giving
    // "0ABC".
    const char* data;  // what HostLinkReplyData gives, judged or not
};

TEST(HostLinkReadReply, Judgement)
{
    // One case a line; a reply is split where its data ends and its FCS begins.
    // clang-format off
    const ReadReplyCase cases[] = {
        {"good one word", "@00RR00ABCD44*\r", "RR", 4, true, "ABCD"},
        {"good two words", "@00RD0012345678" "5E*\r", "RD", 8, true, "12345678"},
        {"good, lower-case data digits", "@00RR00abcd44*\r", "RR", 4, true, "ABCD"},
        {"wrong FCS", "@00RR00ABCD45*\r", "RR", 4, false, "ABCD"},
        {"FCS in lower case", "@00RD0012345678" "5e*\r", "RD", 8, false, "12345678"},
        {"error end code, correct FCS, with data", "@00RR150400" "40*\r", "RR", 4, false, "0400"},
        {"short error reply, correct FCS", "@00RD1552*\r", "RD", 8, false, "52*\r"},
        {"short error reply to one-word read", "@00RR1544*\r", "RR", 4, false, "44*\r"},
        {"missing star", "@00RR00ABCD44\r", "RR", 4, false, "ABCD"},
        {"missing CR", "@00RR00ABCD44*", "RR", 4, false, "ABCD"},
        {"wrong header echo", "@00RD00ABCD" "52*\r", "RR", 4, false, "ABCD"},
        {"non-hex data, correct FCS", "@00RR0012G430*\r", "RR", 4, false, "12G4"},
        {"too few data digits", "@00RR000400" "44*\r", "RR", 8, false, "040044*\r"},
        {"extra trailing character", "@00RR00ABCD44*\rX", "RR", 4, false, "ABCD"},
        {"leading blank", " @00RR00ABCD44*\r", "RR", 4, false, "0ABC"},
        {"other unit", "@01RR00ABCD45*\r", "RR", 4, false, "ABCD"},
        {"empty", "", "RR", 4, false, ""},
        {"star at start", "*", "RR", 4, false, ""},
        {"unknown command reply", "@00IC4A*\r", "RR", 4, false, "*\r"},
    };
    // clang-format on
    for (const ReadReplyCase& c : cases) {
        // As the cases show, a reply is good only with unit 00, the header echoed, end code 00,
        // hex data of the full length, an upper-case FCS that matches, then "*\r" and nothing
        // after it. Lower-case data digits pass, but a lower-case FCS does not.
        EXPECT_EQ(IsGoodHostLinkReadReply(c.reply, c.header, c.dataLength), c.good) << c.name;
        EXPECT_EQ(HostLinkReplyData(c.reply, c.dataLength), QByteArray(c.data)) << c.name;
    }
}

TEST(HostLinkReadReply, NulInsideDataIsNotHex)
{
    QByteArray reply("@00RR00AB");
    reply.append('\0');
    reply.append('D');
    // The FCS is computed over the 11 characters, NUL included, so only the hex check on the data
    // can refuse this reply: 11 + 2 + 2 gives 15 bytes.
    reply += HostLinkFcsOf(reply, static_cast<int>(reply.size())) + "*\r";
    EXPECT_EQ(reply.size(), 15);
    EXPECT_FALSE(IsGoodHostLinkReadReply(reply, "RR", 4));
}

TEST(HostLinkWriteReply, Judgement)
{
    struct Case {
        const char* name;
        QByteArray reply;
        const char* header;
        bool good;
    };
    // A write reply carries no data: "@00", the header, the end code, the FCS and "*\r" make 11
    // characters. The wrong header echo, an end code other than 00, a bad FCS or a missing
    // terminator each fail it.
    const Case cases[] = {
        {"WD normal completion", "@00WD0053*\r", "WD", true},
        {"WR normal completion", "@00WR0045*\r", "WR", true},
        {"end code 13, correct FCS", "@00WD1351*\r", "WD", false},
        {"wrong FCS", "@00WD0054*\r", "WD", false},
        {"reply to the other write header", "@00WR0045*\r", "WD", false},
        {"truncated", "@00WD0053", "WD", false},
        {"unit 01", "@01WD0052*\r", "WD", false},
        {"nothing", "", "WD", false},
        {"just the old prefix", "@00W", "WD", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGoodHostLinkWriteReply(c.reply, c.header), c.good) << c.name;
}

}  // namespace
