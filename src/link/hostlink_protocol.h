#pragma once
// The Omron Host Link link kind (PLC kind 4): C-mode commands for unit 00 over the serial port,
// one command in flight at a time, no retry. Nothing waits: the command goes out, the reply is
// taken as the port reports input, and the read's time-out is a timer of the station's clock.
//
// Memory map:
//   counter        DM 2000-2001 (two words, low word first)
//   preselection   DM 2005-2006
//   reset request  IR 1201 bit 15, set by reading the word and writing it back
//   guard closed   IR 1205 bit 10
//   running        IR 1205 bit 3 clear
//
// Timing on the line. A read asks for one character more than a good reply holds, so it lasts
// its whole time-out (10 ms a character plus 10 ms: 170 ms for one word, 210 ms for two) unless
// the integrator's fast read ends it at the reply's terminator. A write ends as soon as its 11
// characters are in. Output that cannot leave within 100 ms a character plus 1 s (held by a
// stray XOFF) is dropped, output resumed, and that exchange fails.
//
// Late replies. Host Link replies carry no sequence number, so after an exchange that got no
// good reply the line must fall quiet before the next command: whatever still arrives is a late
// reply (or noise) and is dropped. A well-behaved PLC answers within a few milliseconds, and the
// failed exchange has already waited its whole time-out. 250 ms of quiet, counted from the
// failure, is longer than either time-out, so a reply that comes up to a whole read window
// after its own time-out still falls into the quiet wait instead of the next exchange; a PLC
// that stopped answering costs this once per exchange. A line that never falls quiet is given
// up on after 1 s. Before every command, input left over from earlier is dropped.

#include "link/operation_steps.h"
#include "link/plc_protocol.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace plc {

class HostLinkProtocol final : public PlcProtocol {
public:
    static constexpr int32_t kKind = 4;
    static constexpr int kQuietLineMs = 250;
    static constexpr int kQuietLineCapMs = 1000;

    // The serial port is made (through the environment's maker, Qt SerialPort without one) by
    // the first Open and kept until the protocol is destroyed.
    explicit HostLinkProtocol(PlcStationLink& station);
    ~HostLinkProtocol() override;
    HostLinkProtocol(const HostLinkProtocol&) = delete;
    HostLinkProtocol& operator=(const HostLinkProtocol&) = delete;

    // Opens "COM" + the port number, tests the PLC (TS) and puts it in monitor mode (SC 02), so
    // that it takes writes. A port that fails, or a PLC that answers either test wrongly, gives
    // code -1 with "Error de comunicación: " and the reason, and keeps the FailCount.
    void Open(std::function<void(const PlcOpened&)> done) override;
    void Close() override;
    QString ConnectedHint() const override { return SerialConnectedHint(station_.settings); }
    void ReadLength(PlcLength which, std::function<void(std::optional<int32_t>)> done) override;
    void WritePreselection(int32_t value, std::function<void(const PlcWrite&)> done) override;
    // Reads IR 1201, sets bit 15 and writes the word back.
    void RequestCounterReset(std::function<void(const PlcWrite&)> done) override;
    bool HasState() const override { return true; }
    void ReadState(std::function<void(const PlcStateRead&)> done) override;

    // --- The exchanges, each an operation of its own ---------------------------------------
    // A read command of one word, or of two when words is 2. `good` when the reply is the
    // normal one with a correct FCS; `data` holds the reply's data characters, upper-cased,
    // whatever the judgement (empty when the port failed). A read without a good reply counts
    // in the station's FailCount.
    void Read(int words, const QString& header, const QString& address,
              std::function<void(bool good, const QString& data)> done);
    // A write command ("@00" + header + address + data, framed); true when the PLC acknowledged.
    void Write(const QString& header, const QString& address, const QString& data,
               std::function<void(bool taken)> done);

private:
    struct Exchange;
    struct Outcome;
    SerialPort& Port();
    void RunRead(int words, const QString& header, const QString& address,
                 std::function<void(bool good, const QString& data)> done);
    // A write refused because the PLC is in RUN mode puts it into monitor mode and is made once
    // more (while monitorModeAgain).
    void RunWrite(const QString& header, const QString& address, const QString& data,
                  std::function<void(bool taken)> done, bool monitorModeAgain = true);
    void Run(Exchange exchange);
    void WaitForQuiet();
    void Settle();
    void Send();
    void StartReading();
    void TakeInput();
    void Finish(const QString& portError = QString());
    void Abort();
    void OnTimer();
    void OnError(const QString& error);
    void ExchangeFailed();

    PlcStationLink& station_;
    Clock& clock_;
    OperationSteps steps_;
    std::unique_ptr<Exchange> exchange_;  // the command on the line, if any
    std::unique_ptr<Timer> timer_;        // the exchange's quiet wait, write or read time-out
    bool unsettled_ = false;              // the last exchange got no good reply
    qint64 failedAtMs_ = 0;
    std::unique_ptr<SerialPort> port_;
};

}  // namespace plc
