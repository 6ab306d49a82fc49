/*
 * Checks the FINS responder that answers Memory Area Read frames from a simulated Machine. Read
 * builds a request with a fixed header and command, and each test sets the area, address, bit and
 * count or edits single bytes. Respond hands the bytes to fins::Respond as a span. The tests cover
 * a good read, which header fields the reply echoes or swaps, error end codes on a bare 14-byte
 * reply, and frames that get no reply at all.
 */
#include "sim/fins_frames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;

namespace {

using Bytes = std::vector<uint8_t>;

// Memory Area Read as the console sends it (ICF 80, SA1 01, SID 19).
Bytes Read(uint8_t area, uint16_t address, uint16_t count, uint8_t bit = 0)
{
    // The header and command on the first line, then area, address, bit and count, as the frame has them.
    // clang-format off
    return {0x80, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x19, 0x01, 0x01,
            area, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF), bit,
            static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count & 0xFF)};
    // clang-format on
}

std::optional<fins::Response> Respond(const Bytes& request, const Machine& machine)
{
    return fins::Respond(std::span<const uint8_t>(request.data(), request.size()), machine);
}

}  // namespace

TEST(FinsFrames, ReadsDmAndCioWords)
{
    Machine machine;
    machine.WriteCio(1, 0x001C);
    machine.WriteCio(2, 0xA55A);
    // DM 1004 reads 0x1004 on a fresh machine. The 16-byte reply is the echoed header and command,
    // end code 0000 at bytes 12 and 13, then the word high byte first.
    const auto dm = Respond(Read(0x82, 1004, 1), machine);
    ASSERT_TRUE(dm);
    EXPECT_EQ(dm->bytes, (Bytes{0xC0, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x19, 0x01, 0x01, 0x00,
                                0x00, 0x10, 0x04}));
    // The two CIO words follow the 14-byte header one after the other, each high byte first:
    // 0x001C, then 0xA55A.
    const auto cio = Respond(Read(0xB0, 1, 2), machine);
    ASSERT_TRUE(cio);
    EXPECT_EQ(cio->endCode, 0);
    EXPECT_EQ(Bytes(cio->bytes.begin() + 14, cio->bytes.end()), (Bytes{0x00, 0x1C, 0xA5, 0x5A}));
    // DM 9999 is the last word of the area, so a one-word read there still succeeds.
    const auto last = Respond(Read(0x82, 9999, 1), machine);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->bytes.size(), 16u);
}

TEST(FinsFrames, AnswersAnyHeaderWithAddressesSwapped)
{
    Machine machine;
    Bytes request = Read(0x82, 1004, 1);
    request[0] = 0x80;
    // Bytes 3 to 8 get the distinct values 0x13 to 0x18. The reply then shows the two three-byte
    // groups swapped, keeps the SID at byte 9 and turns the first byte from 0x80 to 0xC0.
    for (std::size_t i = 3; i <= 8; ++i)
        request[i] = static_cast<uint8_t>(0x10 + i);  // DNA..SA2
    request[9] = 0xAB;
    const auto response = Respond(request, machine);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->bytes[0], 0xC0);
    EXPECT_EQ(Bytes(response->bytes.begin() + 3, response->bytes.begin() + 10),
              (Bytes{0x16, 0x17, 0x18, 0x13, 0x14, 0x15, 0xAB}));
}

TEST(FinsFrames, ErrorEndCodesCarryNoData)
{
    Machine machine;
    // One byte past the count makes the parameters too long. Changing byte 11 gives another
    // command code. Cutting at 12 or 11 bytes leaves out the parameters or half the command code.
    Bytes tooLong = Read(0x82, 0, 1);
    tooLong.push_back(0);
    Bytes otherCommand = Read(0x82, 0, 1);
    otherCommand[11] = 0x02;
    const Bytes plain = Read(0x82, 0, 1);
    const Bytes headerAndCommandOnly(plain.begin(), plain.begin() + 12);
    const Bytes halfCommand(plain.begin(), plain.begin() + 11);
    struct Case {
        const char* name;
        Bytes request;
        uint16_t endCode;
    };
    const std::vector<Case> cases = {
        {"bad area", Read(0x31, 0, 1), 0x1101},
        {"address past the area", Read(0x82, 10000, 1), 0x1103},
        {"bit on a word area", Read(0xB0, 0, 1, 3), 0x1103},
        {"range past the area", Read(0x82, 9999, 2), 0x1104},
        {"too many items", Read(0x82, 0, 1000), 0x110B},
        {"parameters missing", headerAndCommandOnly, 0x1002},
        {"command code cut", halfCommand, 0x1002},
        {"parameters too long", tooLong, 0x1001},
        {"memory area write", otherCommand, 0x0401},
    };
    // Every error reply stops after the header, command and end code, and it still echoes the
    // request's SID.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto response = Respond(c.request, machine);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->endCode, c.endCode);
        ASSERT_EQ(response->bytes.size(), 14u);
        EXPECT_EQ(response->bytes[12], c.endCode >> 8);
        EXPECT_EQ(response->bytes[13], c.endCode & 0xFF);
        EXPECT_EQ(response->bytes[9], 0x19);
    }
}

TEST(FinsFrames, DropsWhatNeedsNoReply)
{
    Machine machine;
    Bytes response = Read(0x82, 0, 1);
    response[0] = 0xC0;  // a response, not a command
    Bytes noResponse = Read(0x82, 0, 1);
    noResponse[0] = 0x81;
    const Bytes plain = Read(0x82, 0, 1);
    // These get no reply: a frame cut before its SID byte, one whose first byte marks it as a
    // response, one whose first byte is 0x81, and an empty buffer.
    EXPECT_FALSE(Respond(Bytes(plain.begin(), plain.begin() + 9), machine));
    EXPECT_FALSE(Respond(response, machine));
    EXPECT_FALSE(Respond(noResponse, machine));
    EXPECT_FALSE(Respond(Bytes{}, machine));
}
