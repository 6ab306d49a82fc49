#pragma once
// Status codes the libraries behind the vendor's calls return when they are not the vendor's own:
// the built-in simulated machine, and the stand-in used while no library is chosen.

#include <cstdint>

namespace plc {

constexpr int32_t kDone = 0;
constexpr int32_t kBadPort = 1;        // Open_ComPort: port 0
constexpr int32_t kBadSpeed = 2;       // Open_ComPort: speed 0 or negative
constexpr int32_t kNotOpen = 2;        // reads and writes before Open_ComPort (the "not read" status)
constexpr int32_t kUnknownObject = 3;  // object code and index not served
constexpr int32_t kBadLength = 4;      // write of the wrong number of bytes, or no buffer

}  // namespace plc
