/*
 * Builds the one-word Memory Area Read request and judges replies byte by byte. byteAt gives 0 for
 * any index outside the array, so each check stays in bounds on short or empty datagrams.
 * IsGoodFinsReadReply adds the exact size and the end code to the match done by IsFinsReplyTo.
 * FinsReplyWord reads bytes 14 and 15, which a reply that passes that check holds.
 */
#include "link/fins_frame.h"

namespace plc {

namespace {

constexpr unsigned char responseBit = 0x40;
constexpr qsizetype replyHeaderSize = 14;  // header, command code, end code
// 16 bytes in all; a reply one byte shorter or longer fails IsGoodFinsReadReply even when its end
// code is normal.
constexpr qsizetype oneWordReplySize = replyHeaderSize + 2;

unsigned char byteAt(const QByteArray& bytes, qsizetype index)
{
    return index >= 0 && index < bytes.size() ? static_cast<unsigned char>(bytes.at(index)) : 0;
}

}  // namespace

QByteArray BuildFinsReadRequest(bool dmArea, int32_t address, quint8 serviceId)
{
    // Only the low 16 bits are sent: address 70000 (0x11170) becomes word 0x1170, bytes 11 70, and
    // -1 becomes FF FF.
    const auto word = static_cast<quint16>(static_cast<uint32_t>(address) & 0xFFFFu);
    // The header on the first line, then command, area, address, bit and count, as the frame has them.
    // clang-format off
    const char bytes[18] = {
        char(0x80), 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, char(serviceId),
        0x01, 0x01,
        dmArea ? char(0x82) : char(0xB0),
        char(word >> 8), char(word & 0xFF),
        0x00,
        0x00, 0x01,
    };
    // clang-format on
    return QByteArray(bytes, sizeof bytes);
}

quint16 FinsReplyWord(const QByteArray& reply)
{
    return static_cast<quint16>(byteAt(reply, 14) << 8 | byteAt(reply, 15));
}

bool IsFinsNormalCompletion(quint8 mres, quint8 sres) { return (mres & 0x7F) == 0 && (sres & 0x3F) == 0; }

bool IsFinsReplyTo(const QByteArray& reply, quint8 serviceId)
{
    // With the size at least 12, bytes 0 to 11 are really present, so a short datagram read as
    // zeros cannot match service ID 0.
    return reply.size() >= 12 && (byteAt(reply, 0) & responseBit) != 0 && byteAt(reply, 9) == serviceId &&
           byteAt(reply, 10) == 0x01 && byteAt(reply, 11) == 0x01;
}

bool IsGoodFinsReadReply(const QByteArray& reply, quint8 serviceId)
{
    return IsFinsReplyTo(reply, serviceId) && reply.size() == oneWordReplySize &&
           IsFinsNormalCompletion(byteAt(reply, 12), byteAt(reply, 13));
}

}  // namespace plc
