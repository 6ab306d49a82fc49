#pragma once
// A serial line inside the test, on the test's clock: the station's SerialPort at one end, and at
// the other whatever the test puts there (the simulated PLC's Host Link peer, or the test itself).
// Bytes take the line's transit time each way, as clock timers; the port's handlers are called
// from those timers, never from inside a port call. The line behaves as a Host Link line does
// where the protocol depends on it:
// - XOFF (13 hex) from the far end holds the port's output and XON (11 hex) resumes it; neither
//   reaches the port's input (only XON resumes, as on the real port);
// - unplugged, the device is gone: an open port reports an error, opening and writing fail.

#include "common/clock.h"
#include "link/plc_protocol.h"
#include "link/serial_port.h"
#include "support/in_transit.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class SimulatedSerialPort;

class SimulatedSerialLine {
public:
    explicit SimulatedSerialLine(Clock& clock);
    ~SimulatedSerialLine();
    SimulatedSerialLine(const SimulatedSerialLine&) = delete;
    SimulatedSerialLine& operator=(const SimulatedSerialLine&) = delete;

    // The far end: gets the bytes the port put on the line, as they come off it.
    std::function<void(const QByteArray& bytes)> farEnd;
    // Puts bytes on the line towards the port.
    void SendToPort(const QByteArray& bytes);
    // Every byte that has come off the line at the far end, in order.
    const QByteArray& Received() const { return received_; }
    QByteArray TakeReceived();

    // How long a piece of output takes from one end to the other (0 by default: the next timer
    // turn).
    void SetTransitMs(qint64 ms) { transitMs_ = ms; }
    void Unplug();
    void Plug() { plugged_ = true; }
    bool Plugged() const { return plugged_; }

    // Ports on this line (each opens the line whatever name it is given).
    plc::SerialPortFactory PortFactory();
    int PortsMade() const { return portsMade_; }
    // The port that has the line open, if any.
    SimulatedSerialPort* OpenPort() const { return open_; }

private:
    friend class SimulatedSerialPort;
    // Runs `arrive` once the line's transit time has passed.
    void Carry(std::function<void()> arrive);

    Clock& clock_;
    qint64 transitMs_ = 0;
    bool plugged_ = true;
    QByteArray received_;
    SimulatedSerialPort* open_ = nullptr;
    std::vector<SimulatedSerialPort*> ports_;  // alive; told when the line goes first
    int portsMade_ = 0;
    InTransit inTransit_;  // last: nothing arrives once the rest is gone
};

class SimulatedSerialPort final : public plc::SerialPort {
public:
    explicit SimulatedSerialPort(SimulatedSerialLine& line);
    ~SimulatedSerialPort() override;

    void Open(const QString& portName) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void ClearBuffers() override;
    void Write(const QByteArray& bytes) override;
    qint64 BytesToWrite() const override { return output_.size(); }
    void DropOutput() override;
    QByteArray ReadAvailable(qint64 maxBytes) override;
    qint64 BytesAvailable() const override { return input_.size(); }

    // Output held by an XOFF from the far end.
    bool OutputHeld() const { return held_; }
    QString Name() const { return name_; }

private:
    friend class SimulatedSerialLine;
    void RequireOpen(const QString& what) const;
    void SendOutput();
    void Arrived(const QByteArray& bytes);
    void Failed(const QString& error);

    SimulatedSerialLine* line_;  // null once the line is gone
    QString name_;
    bool open_ = false;
    bool held_ = false;
    QByteArray input_;
    QByteArray output_;
    std::unique_ptr<Timer> outputTimer_;  // output leaves on the clock's next turn
    std::unique_ptr<Timer> notify_;       // tells of an error from the clock
    QString errorToTell_;
};
