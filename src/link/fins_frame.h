#pragma once
// FINS Memory Area Read of one word, as pure functions on bytes.

#include <QByteArray>
#include <cstdint>

constexpr quint16 FinsUdpPort = 9600;
constexpr int FinsReplyBufferSize = 255;

// The 18-byte request: ICF 80, RSV 00, GCT 02, DNA/DA1/DA2 00, SNA 00, SA1 01, SA2 00, SID 19,
// command 01 01, area 82 (DM word) or B0 (CIO word), the low 16 bits of address high byte first,
// bit 00, one item.
QByteArray BuildFinsReadRequest(bool dmArea, int32_t address);

// The word in bytes 14 and 15 of the reply (high byte first), missing bytes counting as 0.
quint16 FinsReplyWord(const QByteArray& reply);

// True when reply answers our read with normal completion: at least the 14 bytes up to the end
// code, the response bit set in the ICF, our SID, command code 01 01 and end code 00 00.
bool IsGoodFinsReadReply(const QByteArray& reply);
