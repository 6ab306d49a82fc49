#pragma once
// The protocol of a PLC kind, as the station file numbers them.

#include "link/plc_protocol.h"

namespace plc {

// The protocol for the kind: 1 vendor library (or built-in machine), 4 Host Link, 6 FINS. Any
// other kind gets one that has no link: it opens nothing, sends nothing and never connects.
std::unique_ptr<PlcProtocol> MakePlcProtocol(int32_t kind, PlcStationLink& station);

}  // namespace plc
