// Host Link command bytes as a client may send them: framing, parsing, execution and the
// byte-changing faults. Every reply must be a whole frame the size of what was asked for.

#include "sim/hostlink_frames.h"

#include <cstddef>
#include <cstdint>

using namespace sim::hostlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    sim::Machine machine;
    PlcMode mode = PlcMode::Monitor;
    FrameAssembler assembler;
    for (size_t i = 0; i < size; ++i) {
        const auto frame = assembler.Feed(static_cast<char>(bytes[i]));
        if (!frame)
            continue;
        if (frame->size() > FrameAssembler::kBufferCap)
            __builtin_trap();
        const std::string reply = Respond(*frame, machine, mode);
        if (reply.empty())
            continue;
        if (reply.size() < 9 || reply[0] != '@' || reply.compare(reply.size() - 2, 2, "*\r") != 0)
            __builtin_trap();
        if (Fcs(std::string_view(reply).substr(0, reply.size() - 4)) != reply.substr(reply.size() - 4, 2))
            __builtin_trap();
        for (FaultKind kind :
             {FaultKind::BadFcs, FaultKind::ErrorCode, FaultKind::ShortError, FaultKind::ExtraChar})
            (void)ApplyFault(reply, kind, "A3", 'X');
    }
    return 0;
}
