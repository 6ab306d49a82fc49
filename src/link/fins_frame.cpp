#include "link/fins_frame.h"

namespace {

constexpr char requestSid = 0x19;
constexpr unsigned char responseBit = 0x40;

unsigned char byteAt(const QByteArray& bytes, qsizetype index)
{
    return index >= 0 && index < bytes.size() ? static_cast<unsigned char>(bytes.at(index)) : 0;
}

} // namespace

QByteArray BuildFinsReadRequest(bool dmArea, int32_t address)
{
    const auto word = static_cast<quint16>(static_cast<uint32_t>(address) & 0xFFFFu);
    const char bytes[18] = {
        char(0x80), 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, requestSid,
        0x01, 0x01,
        dmArea ? char(0x82) : char(0xB0),
        char(word >> 8), char(word & 0xFF),
        0x00,
        0x00, 0x01,
    };
    return QByteArray(bytes, sizeof bytes);
}

quint16 FinsReplyWord(const QByteArray& reply)
{
    return static_cast<quint16>(byteAt(reply, 14) << 8 | byteAt(reply, 15));
}

bool IsGoodFinsReadReply(const QByteArray& reply)
{
    return reply.size() >= 14 && (byteAt(reply, 0) & responseBit) != 0 && byteAt(reply, 9) == requestSid
        && byteAt(reply, 10) == 0x01 && byteAt(reply, 11) == 0x01 && byteAt(reply, 12) == 0 && byteAt(reply, 13) == 0;
}
