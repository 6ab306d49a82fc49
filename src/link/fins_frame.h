#pragma once
// FINS Memory Area Read of one word, as pure functions on bytes.

#include <QByteArray>
#include <cstdint>

namespace plc {

constexpr quint16 FinsUdpPort = 9600;
constexpr int FinsReplyBufferSize = 255;
// The service ID of a panel's first request; each further request takes the next one.
constexpr quint8 FinsFirstServiceId = 0x19;

// The 18-byte request: ICF 80, RSV 00, GCT 02, DNA/DA1/DA2 00, SNA 00, SA1 01, SA2 00, the
// service ID, command 01 01, area 82 (DM word) or B0 (CIO word), the low 16 bits of address high
// byte first, bit 00, one item.
QByteArray BuildFinsReadRequest(bool dmArea, int32_t address, quint8 serviceId = FinsFirstServiceId);

// The word in bytes 14 and 15 of the reply (high byte first), missing bytes counting as 0.
quint16 FinsReplyWord(const QByteArray& reply);

// True when the end code (MRES, SRES) reports a completed command. PLCs set flag bits in the
// end code of completed commands: MRES bit 7 (relay error on the way through the network),
// SRES bit 7 (fatal CPU unit error) and SRES bit 6 (non-fatal CPU unit error, such as a low
// battery). They are masked out; what remains must be 00 00.
bool IsFinsNormalCompletion(quint8 mres, quint8 sres);

// True when reply is a response to our Memory Area Read with this service ID: the response bit
// in the ICF, the service ID echoed and command code 01 01. Other datagrams answer another
// request (for example a late reply to an earlier read).
bool IsFinsReplyTo(const QByteArray& reply, quint8 serviceId);

// True when reply answers our one-word read with this service ID, completed normally and with
// its word whole: the 14 bytes up to the end code and exactly two data bytes.
bool IsGoodFinsReadReply(const QByteArray& reply, quint8 serviceId = FinsFirstServiceId);

}  // namespace plc
