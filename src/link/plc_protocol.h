#pragma once
// What one kind of link to the PLC does for a station: open and test the link, close it, read a
// length, write the preselection, ask for the counter reset and read the machine state. Each
// link kind has its own implementation (easycom_protocol, hostlink_protocol, fins_protocol);
// MakePlcProtocol (plc_protocol_factory.h) picks it from the station's PLC kind.
//
// Every operation is asynchronous: it starts the exchange and returns; its `done` function is
// called once, later (never from inside the call), from the clock's timers or the port's and
// socket's signals on the same thread. The station runs one operation at a time. Close cancels
// whatever is in flight: no `done` of an earlier operation is called after it, nor after the
// protocol is destroyed.

#include "common/clock.h"
#include "link/station_settings.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace plc {

class EasyComSource;
class SerialPort;
class UdpPort;

using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;
using UdpPortFactory = std::function<std::unique_ptr<UdpPort>()>;

// What the program hands every station: its clock, the settings it read once at start-up, and
// where the link objects come from (tests point them at their own).
struct LinkEnvironment {
    Clock* clock = &SystemClock();
    LinkOptions options;
    SerialPortFactory makeSerialPort;  // empty: Qt SerialPort
    UdpPortFactory makeUdpPort;        // empty: QUdpSocket
    EasyComSource* easyCom = nullptr;  // the vendor library (or the built-in machine); none: no library
};

// The station as a protocol sees it. The references are to the station, which outlives its
// protocol.
struct PlcStationLink {
    const StationSettings& settings;
    const LinkEnvironment& environment;
    // The read and write icons of the station's panel.
    std::function<void(bool reading, bool writing)> showActivity;
    // One exchange of a machine operation has ended, with or without a good answer (the
    // station counts the unanswered ones in a row towards a lost link).
    std::function<void(bool answered)> noteExchange;
    // A read of the PLC's own protocol (Host Link, FINS) got no good answer: FailCount + 1.
    std::function<void()> readFailed;
};

// The outcome of opening the link.
struct PlcOpened {
    int32_t code = -1;       // 0: connected; otherwise the error code of the link hint
    bool simulated = false;  // the built-in simulated machine answers, not a real one
    QString whyNot;          // what the failure hint adds after the code (may be empty); a port or
                             // socket error reads "Error de comunicación: " and its text
    bool portError = false;  // the port or socket failed: the station keeps its FailCount
};

// The outcome of a write to the PLC (the preselection, the counter reset request).
struct PlcWrite {
    bool made = false;   // false: this link kind has no such write; nothing was sent
    bool taken = false;  // the PLC took it
    QString notice;      // when made and not taken: what the operator is told
};

// What a state read found; a word that was not read (no good answer) is nullopt.
struct PlcStateRead {
    std::optional<bool> guardClosed;
    std::optional<bool> running;
    std::optional<std::array<bool, 12>> cio0Bits;
    std::optional<std::array<bool, 6>> cio1Bits;
};

enum class PlcLength { Counter, Preselection };

class PlcProtocol {
public:
    virtual ~PlcProtocol() = default;

    // Opens the link (a link left open is opened afresh) and tests the PLC.
    virtual void Open(std::function<void(const PlcOpened&)> done) = 0;
    // Closes the link at once and cancels the operation in flight.
    virtual void Close() = 0;
    // The link icon's hint while connected.
    virtual QString ConnectedHint() const = 0;

    // A length in whole centimetres; nullopt when the PLC gave no good answer. A kind whose PLC
    // does not hold the length reads 0 without an exchange.
    virtual void ReadLength(PlcLength which, std::function<void(std::optional<int32_t>)> done) = 0;
    virtual void WritePreselection(int32_t value, std::function<void(const PlcWrite&)> done) = 0;
    // Asks the PLC to set its counter to zero.
    virtual void RequestCounterReset(std::function<void(const PlcWrite&)> done) = 0;
    // Whether this kind has a machine state to read (a kind without one reads nothing and the
    // panel neither shows the activity nor redraws).
    virtual bool HasState() const = 0;
    // Whether the PLC of this kind holds the counter and the preselection, so that a cut list can
    // run on it (FINS reads only the guard and the run state).
    virtual bool HoldsLengths() const { return true; }
    virtual void ReadState(std::function<void(const PlcStateRead&)> done) = 0;
};

// The link icon's hint of a station connected over a serial port: its port number and the speed
// the station file gives.
inline QString SerialConnectedHint(const StationSettings& settings)
{
    return QStringLiteral("Conectado COM:") + QString::number(settings.portNumber) + QStringLiteral(" a ") +
           QString::number(settings.baudRate);
}

}  // namespace plc
