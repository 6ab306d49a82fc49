#pragma once

// Host Link C-mode frames as a PLC sees them: pure functions on bytes, no I/O.
//
// Command: "@" + unit (2 digits) + header (2) + text + FCS (2 hex digits) + "*" + CR.
// Reply:   "@" + unit + header + end code (2 hex digits) + text + FCS + "*" + CR;
//          a TS reply carries no end code unless it reports an error.
//
// Choices where the published manuals are silent:
// - Checks run in this order and the first failing one answers: frame shape (ends in "*",
//   at least unit + header + FCS) -> 14; FCS -> 13 (the FCS digits must be upper case);
//   unknown header -> "@00IC4A*"; text length -> 14; digits (BCD address and count, upper-case
//   hexadecimal data, SC mode) and area bounds -> 15; writes in RUN mode -> 01.
// - Frames for another unit, or whose unit is not two decimal digits, get no reply.
// - A frame longer than 131 characters is answered with 18 (frame length error);
//   multi-frame commands are not supported.
// - Reads are answered in one frame whatever their length.

#include "sim/machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::hostlink {

constexpr std::size_t kMaxFrameLength = 131;

enum class PlcMode { Program, Monitor, Run };

// Two upper-case hexadecimal digits: XOR of every character of `text`.
std::string Fcs(std::string_view text);

// Collects frames from a byte stream: skips bytes until "@", keeps characters up to CR
// (a new "@" before the CR restarts the frame). Bounded: a run of more than kBufferCap bytes
// without CR is dropped.
class FrameAssembler {
public:
    static constexpr std::size_t kBufferCap = 1024;
    // Feeds one byte; returns a complete frame ("@" ... "*", without the CR) when the byte ends one.
    std::optional<std::string> Feed(char byte);

private:
    std::string frame_;
    bool inFrame_ = false;
    bool overflowed_ = false;
};

struct ParsedCommand {
    enum class Status {
        Ok,           // unit, header and text are valid
        NotForUs,     // unit not "00" (or not digits): no reply
        FormatError,  // 14 (header may be empty when not even that could be read)
        FcsError,     // 13
        TooLong,      // 18
    };
    Status status = Status::FormatError;
    std::string unit;
    std::string header;
    std::string text;
};

// Parses one frame as given by FrameAssembler ("@" ... "*").
ParsedCommand ParseCommand(std::string_view frame);

// "@" + unit + header + endCode + text + FCS + "*" + CR. endCode may be empty (TS echo).
std::string BuildReply(std::string_view unit, std::string_view header, std::string_view endCode,
                       std::string_view text);
// "@00IC4A*" + CR.
std::string BuildUnknownHeaderReply(std::string_view unit);

// Runs a parsed command on the machine and returns the reply bytes (empty: no reply).
// Reads and writes go straight to the PLC memory; SC changes `mode`.
std::string Execute(const ParsedCommand& command, Machine& machine, PlcMode& mode);

// Convenience: parse + execute.
std::string Respond(std::string_view frame, Machine& machine, PlcMode& mode);

// Faults that change the bytes of a reply (the timing faults are the slave's).
enum class FaultKind { None, NoReply, BadFcs, ErrorCode, ShortError, ExtraChar, Slow, Late };

// Returns the reply as the fault makes it:
// BadFcs: FCS digits replaced by a wrong value; ErrorCode: end code replaced by `code` (data
// kept, FCS recomputed; a TS reply gets the code inserted and its text dropped);
// ShortError: "@" + unit + header + `code` + FCS + "*" CR with no data; ExtraChar: `extra`
// appended after the CR; NoReply: empty; others: unchanged. The unknown-header reply is never
// changed except by NoReply and ExtraChar.
std::string ApplyFault(const std::string& reply, FaultKind kind, std::string_view code = "15",
                       char extra = '\n');

}  // namespace sim::hostlink
