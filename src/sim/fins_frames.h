#pragma once

// FINS commands and responses as a PLC's Ethernet unit sees them: pure functions on bytes.
//
// Handled: Memory Area Read (01 01) of DM words (area 82) and CIO words (area B0), any number
// of items up to 999. Choices where the manuals leave room:
// - Fewer than 10 bytes (no full header), or a datagram that is itself a response (ICF bit 6):
//   dropped without a reply. ICF bit 0 ("no response required"): executed, no reply.
// - The response header is ICF C0, RSV 00, GCT 02, destination and source swapped, SID echoed,
//   whatever the command's ICF and node numbers were.
// - End codes, first failing check wins: no full command code or parameters -> 1002;
//   other command -> 0401; parameters past the 6 bytes -> 1001; other area -> 1101;
//   non-zero bit or beginning address past 9999 -> 1103; beginning + count past the area -> 1104;
//   more than 999 items -> 110B. Error responses carry no data.

#include "sim/machine.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim::fins {

constexpr std::size_t kHeaderSize = 10;
constexpr int kMaxItems = 999;

enum class EndCode : uint16_t {
    Normal = 0x0000,
    UndefinedCommand = 0x0401,
    TooLong = 0x1001,
    TooShort = 0x1002,
    AreaError = 0x1101,
    AddressOutOfRange = 0x1103,
    AddressRangeExceeded = 0x1104,
    ResponseTooLong = 0x110B,
};

struct Response {
    std::vector<uint8_t> bytes;  // header + command code + end code [+ data]
    uint16_t endCode = 0;
};

// The response to one request datagram, or nothing when the request gets no reply.
std::optional<Response> Respond(std::span<const uint8_t> request, const Machine& machine);

// The 14-byte start of a response (header, command code, end code) for `request`, with
// `endCode`. `request` must hold at least a header.
std::vector<uint8_t> ResponseStart(std::span<const uint8_t> request, uint16_t endCode);

}  // namespace sim::fins
