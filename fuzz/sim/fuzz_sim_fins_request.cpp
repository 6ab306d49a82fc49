// FINS request datagrams as a client may send them. A response is at least the 14-byte start,
// echoes the SID, and carries data only with end code 0000.

#include "sim/fins_frames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const sim::Machine machine;
    const auto response = sim::fins::Respond(std::span<const uint8_t>(bytes, size), machine);
    if (!response)
        return 0;
    if (response->bytes.size() < 14 || response->bytes[9] != bytes[9] || response->bytes[0] != 0xC0)
        __builtin_trap();
    if (response->endCode != 0 && response->bytes.size() != 14)
        __builtin_trap();
    return 0;
}
