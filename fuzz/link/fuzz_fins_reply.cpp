// FINS reply reading on arbitrary datagrams, at most the 255 bytes the client takes.

#include "link/fins_frame.h"

#include <cstddef>
#include <cstdint>

using namespace plc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > static_cast<size_t>(FinsReplyBufferSize))
        size = FinsReplyBufferSize;
    const QByteArray reply(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const quint16 word = FinsReplyWord(reply);
    if (size < 15 && (word & 0xFF) != 0)
        __builtin_trap();  // missing bytes count as zero
    // A good reply holds its whole word and an end code that is 00 00 but for the flag bits.
    if (IsGoodFinsReadReply(reply) && (size != 16 || (bytes[12] & 0x7F) != 0 || (bytes[13] & 0x3F) != 0))
        __builtin_trap();
    return 0;
}
