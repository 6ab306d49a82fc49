/*
 * Checks the Host Link parts of the simulator: the FCS checksum, the assembler that pulls frames
 * out of a byte stream, command parsing, reply building, the responder that runs commands against
 * a Machine under a PLC mode, and the faults that alter reply bytes. Frame adds the FCS and "*" to
 * a body, which is the form ParseCommand and Respond take. FeedAll pushes a string through an
 * assembler one byte at a time and keeps each frame it completes. HostLinkExecute keeps one
 * machine and one mode across calls, so a mode set by one command holds for the next.
 */
#include "sim/hostlink_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sim;
using namespace sim::hostlink;

namespace {

std::string Frame(const std::string& body) { return body + Fcs(body) + "*"; }

std::vector<std::string> FeedAll(FrameAssembler& assembler, const std::string& bytes)
{
    std::vector<std::string> frames;
    for (char c : bytes)
        if (auto frame = assembler.Feed(c))
            frames.push_back(*frame);
    return frames;
}

}  // namespace

TEST(HostLinkFcs, PublishedVectors)
{
    // The FCS is the XOR of every character of the body, written as two upper-case hex digits, so
    // an empty body gives "00".
    EXPECT_EQ(Fcs("@00TS1234"), "43");
    EXPECT_EQ(Fcs("@00RD20000002"), "56");
    EXPECT_EQ(Fcs("@00RR12050001"), "47");
    EXPECT_EQ(Fcs("@00IC"), "4A");
    EXPECT_EQ(Fcs(""), "00");
    EXPECT_EQ(Fcs("@00SC02"), "52");
}

TEST(HostLinkFrameAssembler, SkipsNoiseAndNulAndResynchronises)
{
    FrameAssembler assembler;
    // NUL after CR (as the console sends), noise before "@", a broken frame restarted by "@".
    const auto frames =
        FeedAll(assembler, std::string("\0xx@00TS123443*\r\0", 18) + "@00R@00RD2000000256*\r");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "@00TS123443*");
    EXPECT_EQ(frames[1], "@00RD2000000256*");
    // CR outside a frame gives nothing.
    EXPECT_TRUE(FeedAll(assembler, "\r\r").empty());
}

TEST(HostLinkFrameAssembler, DropsAnOverlongRun)
{
    FrameAssembler assembler;
    // A run of kBufferCap + 10 characters with no CR gives no frame, and the assembler still takes
    // the well-formed frame that follows.
    std::string bytes = "@" + std::string(FrameAssembler::kBufferCap + 10, 'A') + "\r";
    EXPECT_TRUE(FeedAll(assembler, bytes).empty());
    const auto frames = FeedAll(assembler, "@00TS123443*\r");
    ASSERT_EQ(frames.size(), 1u);
}

TEST(HostLinkParse, Statuses)
{
    using S = ParsedCommand::Status;
    struct Case {
        std::string frame;
        S status;
        std::string header;
        std::string text;
    };
    // Only an Ok parse fills text. For unit 00 the header is the two characters after the unit
    // number even on a format error ("T*"). It stays empty when the frame is for another unit or
    // too short to tell.
    const std::vector<Case> cases = {
        {"@00TS123443*", S::Ok, "TS", "1234"},
        {"@00RD2000000256*", S::Ok, "RD", "20000002"},
        {"@00IC4A*", S::Ok, "IC", ""},
        {"@00TS123444*", S::FcsError, "TS", ""},
        {"@00TS12344b*", S::FcsError, "TS", ""},    // FCS digits must be upper case
        {"@00TS123443", S::FormatError, "TS", ""},  // no terminator
        {"@00T*", S::FormatError, "T*", ""},
        {"@01TS123442*", S::NotForUs, "", ""},
        {"@A0TS1234xx*", S::NotForUs, "", ""},
        {"@0", S::NotForUs, "", ""},
        {Frame("@00TS" + std::string(140, 'X')), S::TooLong, "TS", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const ParsedCommand parsed = ParseCommand(c.frame);
        EXPECT_EQ(parsed.status, c.status);
        EXPECT_EQ(parsed.header, c.header);
        EXPECT_EQ(parsed.text, c.text);
    }
}

TEST(HostLinkBuild, RepliesCarryFcsAndTerminator)
{
    // BuildReply takes the unit, header, end code and text. A TS reply carries no end code, so an
    // empty one is simply left out.
    EXPECT_EQ(BuildReply("00", "TS", "", "1234"), "@00TS123443*\r");
    EXPECT_EQ(BuildReply("00", "SC", "00", ""), "@00SC0050*\r");
    EXPECT_EQ(BuildUnknownHeaderReply("00"), "@00IC4A*\r");
}

class HostLinkExecute : public ::testing::Test {
protected:
    // Wraps the body as a full frame. Respond can change mode, which is why mode is a member that
    // outlives each call.
    std::string Run(const std::string& body) { return Respond(Frame(body), machine, mode); }
    Machine machine{MachineConfig{.running = false}};
    PlcMode mode = PlcMode::Run;
};

TEST_F(HostLinkExecute, TestEchoesTextWithoutEndCode)
{
    EXPECT_EQ(Run("@00TS1234"), "@00TS123443*\r");
    EXPECT_EQ(Run("@00TS"), BuildReply("00", "TS", "", ""));
    // 122 characters is the longest text TS echoes. One more gives end code 14 and no text.
    const std::string longest(122, 'Z');
    EXPECT_EQ(Run("@00TS" + longest), BuildReply("00", "TS", "", longest));
    EXPECT_EQ(Run("@00TS" + longest + "Z"), BuildReply("00", "TS", "14", ""));
}

TEST_F(HostLinkExecute, StatusChangeSetsMode)
{
    // 00 sets Program, 02 Monitor and 03 Run. 01 is refused with 15 and a one-digit parameter with
    // 14, and neither changes the mode.
    EXPECT_EQ(Run("@00SC02"), "@00SC0050*\r");
    EXPECT_EQ(mode, PlcMode::Monitor);
    EXPECT_EQ(Run("@00SC00"), BuildReply("00", "SC", "00", ""));
    EXPECT_EQ(mode, PlcMode::Program);
    EXPECT_EQ(Run("@00SC03"), BuildReply("00", "SC", "00", ""));
    EXPECT_EQ(mode, PlcMode::Run);
    EXPECT_EQ(Run("@00SC01"), BuildReply("00", "SC", "15", ""));
    EXPECT_EQ(Run("@00SC2"), BuildReply("00", "SC", "14", ""));
    EXPECT_EQ(mode, PlcMode::Run);
}

TEST_F(HostLinkExecute, ReadsDmAndIrWords)
{
    // The counter 0x00021234 is stored low word first, 1234 in DM 2000 and 0002 in DM 2001, so
    // reading two words from 2000 gives "12340002". DM 1004 holds 0x1004 from the start.
    machine.SetCounter(0x00021234);
    machine.WriteCio(1205, 0x0408);
    machine.WriteDm(9999, 0xBEEF);
    EXPECT_EQ(Run("@00RD20000002"), BuildReply("00", "RD", "00", "12340002"));
    EXPECT_EQ(Run("@00RR12050001"), BuildReply("00", "RR", "00", "0408"));
    EXPECT_EQ(Run("@00RD99990001"), BuildReply("00", "RD", "00", "BEEF"));
    EXPECT_EQ(Run("@00RD10040001"), BuildReply("00", "RD", "00", "1004"));
}

TEST_F(HostLinkExecute, WritesOnlyOutsideRunMode)
{
    // In Run mode a write is refused with end code 01 and memory stays as it was.
    EXPECT_EQ(Run("@00WD200501900000"), BuildReply("00", "WD", "01", ""));
    EXPECT_EQ(machine.Preselection(), 0);
    mode = PlcMode::Monitor;
    // "01900000" writes 0x0190 to DM 2005 and 0x0000 to DM 2006. The preselection takes 2005 as
    // its low word, so it becomes 0x0190, which is 400.
    EXPECT_EQ(Run("@00WD200501900000"), "@00WD0053*\r");
    EXPECT_EQ(machine.Preselection(), 400);
    EXPECT_EQ(Run("@00WR12018007"), BuildReply("00", "WR", "00", ""));
    EXPECT_EQ(machine.ReadCio(1201), 0x8007);
    mode = PlcMode::Program;
    // Program mode takes writes too; each group of four hex digits goes to the next DM word.
    EXPECT_EQ(Run("@00WD0100ABCDEF01"), BuildReply("00", "WD", "00", ""));
    EXPECT_EQ(machine.ReadDm(100), 0xABCD);
    EXPECT_EQ(machine.ReadDm(101), 0xEF01);
}

TEST_F(HostLinkExecute, ErrorEndCodes)
{
    mode = PlcMode::Monitor;
    struct Case {
        std::string frame;  // complete frame
        std::string reply;
    };
    // The end codes here are 13 for a bad FCS, 14 for a wrong length, 15 for a bad value or a
    // range past the area, and 18 for a 136-character frame. An unknown header gets the IC reply,
    // and a frame for unit 01 gets an empty reply.
    const std::vector<Case> cases = {
        {"@00RD2000000257*", BuildReply("00", "RD", "13", "")},          // wrong FCS
        {"@00RD200000025*", BuildReply("00", "RD", "13", "")},           // FCS eats the text
        {Frame("@00RD2000002"), BuildReply("00", "RD", "14", "")},       // 7 digits
        {Frame("@00RR1010001"), BuildReply("00", "RR", "14", "")},       // three-digit address
        {Frame("@00RD200A0001"), BuildReply("00", "RD", "15", "")},      // not BCD
        {Frame("@00RD99990002"), BuildReply("00", "RD", "15", "")},      // past the area
        {Frame("@00RD20000000"), BuildReply("00", "RD", "15", "")},      // no words
        {Frame("@00WD2005019"), BuildReply("00", "WD", "14", "")},       // partial word
        {Frame("@00WD2005"), BuildReply("00", "WD", "14", "")},          // no data
        {Frame("@00WD20050a90"), BuildReply("00", "WD", "15", "")},      // lower-case hex
        {Frame("@00WD99990000FFFF"), BuildReply("00", "WD", "15", "")},  // past the area
        {Frame("@00XZ1234"), "@00IC4A*\r"},                              // unknown header
        {Frame("@00IC"), "@00IC4A*\r"},
        {"@00TS1234", BuildReply("00", "TS", "14", "")},  // no FCS and terminator
        {Frame("@01RD20000002"), ""},                     // another unit
        {Frame("@00WD2005" + std::string(124, '0')), BuildReply("00", "WD", "18", "")},  // 136 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(Respond(c.frame, machine, mode), c.reply);
    }
    // No refused write left a word behind, not even the first word at 9999.
    EXPECT_EQ(machine.ReadDm(2005), 0);
    EXPECT_EQ(machine.ReadDm(9999), 0);
}

TEST(HostLinkFault, ChangesTheReplyBytes)
{
    const std::string read = BuildReply("00", "RD", "00", "12340002");
    const std::string write = BuildReply("00", "WD", "00", "");
    const std::string test = BuildReply("00", "TS", "", "1234");
    const std::string unknown = BuildUnknownHeaderReply("00");

    // Slow and Late leave the bytes alone; NoReply turns the reply into an empty string.
    EXPECT_EQ(ApplyFault(read, FaultKind::None), read);
    EXPECT_EQ(ApplyFault(read, FaultKind::Slow), read);
    EXPECT_EQ(ApplyFault(read, FaultKind::Late), read);
    EXPECT_EQ(ApplyFault(read, FaultKind::NoReply), "");

    // In the read reply the FCS sits at characters 15 and 16, after "@00RD", the end code and
    // eight data digits. BadFcs changes only those two.
    const std::string bad = ApplyFault(read, FaultKind::BadFcs);
    ASSERT_EQ(bad.size(), read.size());
    EXPECT_EQ(bad.substr(0, 15), read.substr(0, 15));
    EXPECT_NE(bad.substr(15, 2), read.substr(15, 2));
    EXPECT_EQ(bad.substr(17), "*\r");
    const std::string zeroFcsBody = "@00TSG";  // XOR is 0: the wrong FCS must still differ
    EXPECT_EQ(Fcs(zeroFcsBody), "00");
    EXPECT_NE(ApplyFault(zeroFcsBody + "00*\r", FaultKind::BadFcs), zeroFcsBody + "00*\r");

    // ErrorCode puts in the given end code and keeps the data. On a TS reply, which has no end
    // code, it adds one and drops the echoed text.
    EXPECT_EQ(ApplyFault(read, FaultKind::ErrorCode, "A3"), BuildReply("00", "RD", "A3", "12340002"));
    EXPECT_EQ(ApplyFault(write, FaultKind::ErrorCode, "01"), BuildReply("00", "WD", "01", ""));
    EXPECT_EQ(ApplyFault(test, FaultKind::ErrorCode, "14"), BuildReply("00", "TS", "14", ""));
    // ShortError keeps only the end code: "@00RD", the code, the FCS, "*" and CR make 11
    // characters.
    EXPECT_EQ(ApplyFault(read, FaultKind::ShortError, "15"), BuildReply("00", "RD", "15", ""));
    EXPECT_EQ(ApplyFault(read, FaultKind::ShortError, "15").size(), 11u);
    // ExtraChar appends its character after the CR.
    EXPECT_EQ(ApplyFault(read, FaultKind::ExtraChar, "15", 'X'), read + "X");

    // The IC reply has no end code to replace, so these faults return it unchanged. ExtraChar on
    // an empty reply adds nothing.
    for (auto kind : {FaultKind::BadFcs, FaultKind::ErrorCode, FaultKind::ShortError})
        EXPECT_EQ(ApplyFault(unknown, kind, "15"), unknown);
    EXPECT_EQ(ApplyFault("", FaultKind::ExtraChar), "");
}
