/*
 * Wires the simulated machine to both of its peers. Host Link replies go onto the serial line
 * towards the port, bytes arriving at the line's far end feed the Host Link peer, and each UDP
 * request at kAddress:9600 passes to the FINS peer, whose responses go back through the network's
 * reply.
 */
#include "support/simulated_plc.h"

sim::MachineConfig SimulatedPlc::StillMachine()
{
    sim::MachineConfig config;
    // Only the run switch differs from a default configuration.
    config.running = false;
    return config;
}

SimulatedPlc::SimulatedPlc(VirtualClock& clock, sim::MachineConfig config)
    : clock(clock), machine(config, &clock), line(clock), network(clock),
      hostLink(machine, clock,
               [this](const std::string& bytes) { line.SendToPort(QByteArray::fromStdString(bytes)); }),
      fins(machine, clock)
{
    // Receives the bytes that come off the line at the far end.
    line.farEnd = [this](const QByteArray& bytes) {
        hostLink.Receive(std::string_view(bytes.constData(), bytes.size()));
    };
    network.Serve(QString::fromLatin1(kAddress), 9600,
                  [this](const QByteArray& request, const SimulatedUdpNetwork::Reply& reply) {
                      // A response the FINS peer marks as coming from another sender is passed to
                      // the network's reply with its flag set to true.
                      fins.Receive(request, [reply](const QByteArray& response, sim::FinsPeer::From from) {
                          reply(response, from == sim::FinsPeer::From::OtherSender);
                      });
                  });
}

// Each port maker makes ports on this test's line or network.
plc::LinkEnvironment SimulatedPlc::Environment()
{
    plc::LinkEnvironment environment;
    environment.clock = &clock;
    environment.makeSerialPort = line.PortFactory();
    environment.makeUdpPort = network.PortFactory();
    return environment;
}
