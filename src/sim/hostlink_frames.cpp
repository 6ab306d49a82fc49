/*
 * Implements Host Link C-mode on plain strings. FrameAssembler cuts a byte stream into "@...*"
 * frames. ParseCommand checks unit, length, shape and FCS, in that order. Execute answers a parsed
 * command from the Machine's DM or CIO words and the caller's PLC mode. ApplyFault rewrites a
 * finished reply to inject faults. The only state kept between calls is the assembler's buffer and
 * whatever the caller passes in.
 */
#include "sim/hostlink_frames.h"

#include <algorithm>
#include <cstdio>

namespace sim::hostlink {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsDecimal(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsUpperHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

int Decimal(std::string_view digits)
{
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Expects a digit already checked as upper-case hexadecimal, e.g. 'B' gives 11; lower case is
// never passed here.
int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Shifts in four bits per digit: "1A2F" gives 0x1A2F. Callers pass exactly four digits.
uint16_t HexWord(std::string_view digits)
{
    uint16_t value = 0;
    for (char c : digits)
        value = static_cast<uint16_t>((value << 4) | HexValue(c));
    return value;
}

// Fills from the right, so the result is always four digits: 0x00AF gives "00AF".
std::string HexWordText(uint16_t word)
{
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kHex[word & 0xF];
        word = static_cast<uint16_t>(word >> 4);
    }
    return text;
}

bool IsKnownHeader(std::string_view header)
{
    return header == "TS" || header == "SC" || header == "RD" || header == "RR" || header == "WD" ||
           header == "WR";
}

// TS text longer than this is answered with end code 14.
constexpr std::size_t kMaxTestText = 122;

}  // namespace

// XOR of the bytes, written as two upper-case digits. For example, "AB" is 0x41 ^ 0x42 = 0x03,
// which gives "03".
std::string Fcs(std::string_view text)
{
    unsigned x = 0;
    for (char c : text)
        x ^= static_cast<unsigned char>(c);
    x &= 0xFF;
    return {kHex[x >> 4], kHex[x & 0xF]};
}

// An '@' at any point restarts the frame and clears the overflow mark, and bytes before the first
// '@' are ignored. Once the buffer reaches kBufferCap characters it is cut back to "@" and marked
// overflowed, so the CR that ends that run yields nothing. A frame therefore never holds more than
// kBufferCap characters.
std::optional<std::string> FrameAssembler::Feed(char byte)
{
    if (byte == '@') {
        frame_.assign(1, '@');
        inFrame_ = true;
        overflowed_ = false;
        return std::nullopt;
    }
    if (!inFrame_)
        return std::nullopt;
    if (byte == '\r') {
        inFrame_ = false;
        std::string frame;
        // The swap leaves frame_ empty for the next frame without copying.
        frame.swap(frame_);
        if (overflowed_)
            return std::nullopt;
        return frame;
    }
    if (frame_.size() >= kBufferCap) {
        overflowed_ = true;
        frame_.clear();
        frame_.push_back('@');
        return std::nullopt;
    }
    frame_.push_back(byte);
    return std::nullopt;
}

// A frame shorter than 3 characters, or not starting with '@', is NotForUs, and so is any unit
// other than "00". The header is taken once 5 characters exist, so error replies can echo it. The
// length limit is checked before the shape, so an over-long frame gets 18 even if it is malformed.
// The FCS is compared as text, so lower-case FCS digits fail.
ParsedCommand ParseCommand(std::string_view frame)
{
    ParsedCommand parsed;
    // "@" + unit
    if (frame.size() < 3 || frame[0] != '@') {
        parsed.status = ParsedCommand::Status::NotForUs;
        return parsed;
    }
    parsed.unit = std::string(frame.substr(1, 2));
    if (!IsDecimal(parsed.unit) || parsed.unit != "00") {
        parsed.status = ParsedCommand::Status::NotForUs;
        return parsed;
    }
    if (frame.size() >= 5)
        parsed.header = std::string(frame.substr(3, 2));
    if (frame.size() > kMaxFrameLength) {
        parsed.status = ParsedCommand::Status::TooLong;
        return parsed;
    }
    // "@" unit(2) header(2) FCS(2) "*"
    if (frame.size() < 8 || frame.back() != '*') {
        parsed.status = ParsedCommand::Status::FormatError;
        return parsed;
    }
    // The frame ends in FCS(2) + "*". For "@00RD00100002" + FCS + "*", the body is "@00RD00100002"
    // and the text is "00100002".
    const std::string_view body = frame.substr(0, frame.size() - 3);
    const std::string_view fcs = frame.substr(frame.size() - 3, 2);
    if (Fcs(body) != fcs) {
        parsed.status = ParsedCommand::Status::FcsError;
        return parsed;
    }
    parsed.text = std::string(body.substr(5));
    parsed.status = ParsedCommand::Status::Ok;
    return parsed;
}

// The FCS covers everything from '@' through the text. For example, unit "00", header "SC", code
// "00" and no text give "@00SC00" + FCS + "*\r".
std::string BuildReply(std::string_view unit, std::string_view header, std::string_view endCode,
                       std::string_view text)
{
    std::string reply = "@";
    reply.append(unit).append(header).append(endCode).append(text);
    reply += Fcs(reply);
    reply += "*\r";
    return reply;
}

std::string BuildUnknownHeaderReply(std::string_view unit) { return BuildReply(unit, "IC", "", ""); }

// A status error is answered before the header is examined. A FormatError with an unknown or empty
// header gets the IC reply. Reads are allowed in every mode. Writes are refused only in Run.
std::string Execute(const ParsedCommand& command, Machine& machine, PlcMode& mode)
{
    using Status = ParsedCommand::Status;
    const std::string& unit = command.unit;
    const std::string& header = command.header;
    switch (command.status) {
    case Status::NotForUs:
        return {};
    case Status::FormatError:
        return IsKnownHeader(header) ? BuildReply(unit, header, "14", "") : BuildUnknownHeaderReply(unit);
    case Status::FcsError:
        return BuildReply(unit, header, "13", "");
    case Status::TooLong:
        return BuildReply(unit, header, "18", "");
    case Status::Ok:
        break;
    }
    if (!IsKnownHeader(header))
        return BuildUnknownHeaderReply(unit);
    const std::string_view text = command.text;
    auto error = [&](std::string_view code) { return BuildReply(unit, header, code, ""); };

    if (header == "TS") {
        if (text.size() > kMaxTestText)
            return error("14");
        return BuildReply(unit, header, "", text);
    }
    if (header == "SC") {
        if (text.size() != 2)
            return error("14");
        if (text == "00")
            mode = PlcMode::Program;
        else if (text == "02")
            mode = PlcMode::Monitor;
        else if (text == "03")
            mode = PlcMode::Run;
        else
            return error("15");
        return BuildReply(unit, header, "00", "");
    }
    // The header is one of RD/RR/WD/WR here: the first letter picks read or write, and a 'D'
    // second letter picks DM over CIO.
    const bool dm = header[1] == 'D';
    if (header[0] == 'R') {
        if (text.size() != 8)
            return error("14");
        if (!IsDecimal(text))
            return error("15");
        // Four decimal digits of address, then four of count. For example, "01000003" reads words
        // 100 to 102 and returns 12 hexadecimal digits.
        const int address = Decimal(text.substr(0, 4));
        const int count = Decimal(text.substr(4, 4));
        // A count of zero, or a range running past the last word, is a 15.
        if (count == 0 || address + count > Machine::kWords)
            return error("15");
        std::string data;
        data.reserve(static_cast<std::size_t>(count) * 4);
        for (int i = 0; i < count; ++i)
            data += HexWordText(dm ? machine.ReadDm(address + i) : machine.ReadCio(address + i));
        return BuildReply(unit, header, "00", data);
    }
    // WD / WR
    if (text.size() < 8 || (text.size() - 4) % 4 != 0)
        return error("14");
    if (!IsDecimal(text.substr(0, 4)) || !IsUpperHex(text.substr(4)))
        return error("15");
    // Whole four-digit words follow the address. For example, "00501234ABCD" writes 0x1234 to word
    // 50 and 0xABCD to word 51.
    const int address = Decimal(text.substr(0, 4));
    const int count = static_cast<int>((text.size() - 4) / 4);
    if (address + count > Machine::kWords)
        return error("15");
    // The mode is checked after every format and bounds check, so a bad write in Run gets 14 or 15
    // rather than 01.
    if (mode == PlcMode::Run)
        return error("01");
    for (int i = 0; i < count; ++i) {
        const uint16_t word = HexWord(text.substr(4 + static_cast<std::size_t>(i) * 4, 4));
        if (dm)
            machine.WriteDm(address + i, word);
        else
            machine.WriteCio(address + i, word);
    }
    return BuildReply(unit, header, "00", "");
}

std::string Respond(std::string_view frame, Machine& machine, PlcMode& mode)
{
    return Execute(ParseCommand(frame), machine, mode);
}

// An empty reply (not for us) stays empty. NoReply and ExtraChar apply even to the IC reply. The
// timing faults pass the bytes through unchanged.
std::string ApplyFault(const std::string& reply, FaultKind kind, std::string_view code, char extra)
{
    if (reply.empty())
        return reply;
    switch (kind) {
    case FaultKind::NoReply:
        return {};
    case FaultKind::ExtraChar:
        return reply + extra;
    case FaultKind::None:
    case FaultKind::Slow:
    case FaultKind::Late:
        return reply;
    default:
        break;
    }
    // Byte-changing faults need a well-formed reply: "@" unit(2) header(2) ... FCS(2) "*" CR.
    if (reply.size() < 9 || reply.compare(reply.size() - 2, 2, "*\r") != 0)
        return reply;
    const std::string unit = reply.substr(1, 2);
    const std::string header = reply.substr(3, 2);
    if (header == "IC")
        return reply;
    // The body is the reply without its FCS, "*" and CR.
    const std::string_view body(reply.data(), reply.size() - 4);
    switch (kind) {
    case FaultKind::BadFcs: {
        std::string wrong = reply;
        const std::string good = Fcs(body);
        // FCS of the body plus a 0x01 byte is the correct FCS with its low bit flipped, so it
        // always differs; for example, "4A" becomes "4B".
        const std::string bad = good == "00" ? "FF" : Fcs(std::string(body) + '\x01');
        wrong.replace(reply.size() - 4, 2, bad == good ? "00" : bad);
        return wrong;
    }
    case FaultKind::ErrorCode:
        // A TS reply has no end code to replace, so its echoed text is dropped rather than being
        // misread as one.
        if (header == "TS")
            return BuildReply(unit, header, code, "");
        // substr(7) skips "@", unit, header and the old end code, keeping only the data.
        return BuildReply(unit, header, code, body.substr(7));
    case FaultKind::ShortError:
        return BuildReply(unit, header, code, "");
    default:
        return reply;
    }
}

}  // namespace sim::hostlink
