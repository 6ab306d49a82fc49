#pragma once
// The simulated machine and its PLC inside the test, all on the test's virtual clock: the machine
// (sim::Machine), its Host Link peer at the far end of a serial line, and its FINS peer listening
// on a UDP network at kAddress, port 9600. A station given Environment() talks to it through
// SimulatedSerialPort and SimulatedUdpPort; time moves only when the test advances the clock.
//
//   VirtualClock clock;
//   SimulatedPlc plc(clock);
//   plc.hostLink.SetFault({sim::hostlink::FaultKind::NoReply, 1});
//   plc::LinkEnvironment environment = plc.Environment();
//   ... a station or a protocol on `environment`; clock.Advance(...) ...

#include "common/clock.h"
#include "link/plc_protocol.h"
#include "sim/fins_peer.h"
#include "sim/hostlink_peer.h"
#include "sim/machine.h"
#include "support/simulated_serial_port.h"
#include "support/simulated_udp_port.h"

#include <QString>

struct SimulatedPlc {
    static constexpr const char* kAddress = "192.168.250.1";

    // A machine that stands still unless the test says otherwise (run switch off).
    static sim::MachineConfig StillMachine();

    explicit SimulatedPlc(VirtualClock& clock, sim::MachineConfig config = StillMachine());
    SimulatedPlc(const SimulatedPlc&) = delete;
    SimulatedPlc& operator=(const SimulatedPlc&) = delete;

    // The clock and both port makers; the options as the program's defaults.
    plc::LinkEnvironment Environment();

    VirtualClock& clock;
    sim::Machine machine;
    SimulatedSerialLine line;
    SimulatedUdpNetwork network;
    sim::HostLinkPeer hostLink;  // after the line and the network: its replies stop first
    sim::FinsPeer fins;
};
