#pragma once
// What one kind of link to the PLC does for the station panel: open and test the link, close it,
// read a length, write the preselection, ask for the counter reset and read the machine state.
// Each link kind has its own implementation (easycom_protocol, hostlink_protocol, fins_protocol);
// MakePlcProtocol (plc_protocol_factory.h) picks it from the station's PLC kind.
//
// The station panel owns what a protocol works on (the station's address, the link objects, the
// machine state fields) and keeps the link's health: a protocol reports every exchange of a
// machine operation as it ends, and the panel counts the missed ones towards a lost link.

#include "link/serial_link.h"
#include "link/udp_link.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace plc {

// The station as a protocol sees it. Every reference is to a field of the station panel (or of a
// test standing in for it), which outlives the protocol.
struct PlcStationLink {
    // Where the PLC is: the serial port number and the speed the vendor library is told, and the
    // network address of a FINS PLC.
    const int32_t& portNumber;
    const int32_t& baudRate;
    const QString& netAddress;

    // The link objects: made by the first open of a kind that needs one (through the makers) and
    // kept until the station is destroyed, whatever kind it has later.
    std::unique_ptr<SerialLink>& serialPort;
    std::unique_ptr<UdpLink>& udpClient;
    SerialLinkFactory makeSerialLink;
    UdpLinkFactory makeUdpLink;

    // The machine state, as the last good state read left it.
    bool& guardClosed;
    bool& running;
    std::array<bool, 12>& cio0Bits;
    std::array<bool, 6>& cio1Bits;

    // Reads of the PLC's own protocol (Host Link, FINS) that got no good answer, in all.
    int32_t& failCount;

    // The read and write icons of the panel.
    std::function<void(bool reading, bool writing)> showActivity;
    // One exchange of a machine operation has ended, with or without a good answer.
    std::function<void(bool answered)> noteExchange;
};

// The outcome of opening the link. A protocol may also throw std::exception: the operator is then
// told "Error de comunicación: " and its text.
struct PlcOpened {
    int32_t code = -1;       // 0: connected; otherwise the error code of the link hint
    bool simulated = false;  // the built-in simulated machine answers, not a real one
    QString whyNot;          // what the failure hint adds after the code (may be empty)
};

// The outcome of a write to the PLC (the preselection, the counter reset request).
struct PlcWrite {
    bool made = false;   // false: this link kind has no such write; nothing was sent
    bool taken = false;  // the PLC took it
    QString notice;      // when made and not taken: what the operator is told
};

enum class PlcLength { Counter, Preselection };

class PlcProtocol {
public:
    virtual ~PlcProtocol() = default;

    // Opens the link (a link left open is opened afresh) and tests the PLC.
    virtual PlcOpened Open() = 0;
    virtual void Close() = 0;
    // The link icon's hint while connected.
    virtual QString ConnectedHint() const = 0;

    // A length in whole centimetres; nothing when the PLC gave no good answer. A kind whose PLC
    // does not hold the length reads 0 without an exchange.
    virtual std::optional<int32_t> ReadLength(PlcLength which) = 0;
    virtual PlcWrite WritePreselection(int32_t value) = 0;
    // Asks the PLC to set its counter to zero.
    virtual PlcWrite RequestCounterReset() = 0;
    // Reads the guard, running and CIO bits into the station's fields (those not read keep their
    // value) and shows the reading on the panel. False when this kind has no state to read: the
    // panel then neither shows the activity nor redraws.
    virtual bool ReadState() = 0;
};

// The link icon's hint of a station connected over a serial port: its port number and the speed
// the station file gives.
inline QString SerialConnectedHint(const PlcStationLink& station)
{
    return QStringLiteral("Conectado COM:") + QString::number(station.portNumber) + QStringLiteral(" a ") +
           QString::number(station.baudRate);
}

}  // namespace plc
