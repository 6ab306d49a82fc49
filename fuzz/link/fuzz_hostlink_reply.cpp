// Host Link reply judgement on arbitrary bytes. The first byte picks the exchange (bit 0: two
// words, bit 1: header RR/RD or WR/WD); the rest is the reply as read from the line.

#include "link/hex_text.h"
#include "link/hostlink_frame.h"

#include <cstddef>
#include <cstdint>

using namespace plc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    const bool twoWords = bytes[0] & 1;
    const bool dmArea = bytes[0] & 2;
    const QByteArray reply(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    const HostLinkReadShape shape = HostLinkReadShapeFor(twoWords ? 2 : 1);

    const QByteArray data = HostLinkReplyData(reply, shape.dataLength);
    if (data.size() > shape.dataLength)
        __builtin_trap();
    if (IsGoodHostLinkReadReply(reply, dmArea ? "RD" : "RR", shape.dataLength)) {
        // A good reply is whole and its data are all there, as hexadecimal digits.
        if (reply.size() != 11 + shape.dataLength || data.size() != shape.dataLength)
            __builtin_trap();
        for (char c : data) {
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
                __builtin_trap();
        }
        if (IntToHexWords(HexWordsToInt(QString::fromLatin1(data))).size() != 8)
            __builtin_trap();
    }
    if (IsGoodHostLinkWriteReply(reply, dmArea ? "WD" : "WR") && reply.size() != 11)
        __builtin_trap();
    return 0;
}
