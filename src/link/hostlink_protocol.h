#pragma once
// The Omron Host Link link kind (PLC kind 4): C-mode commands for unit 00 over the serial port,
// one command in flight at a time, no retry.
//
// Memory map:
//   counter        DM 2000-2001 (two words, low word first)
//   preselection   DM 2005-2006
//   reset request  IR 1201 bit 15, set by reading the word and writing it back
//   guard closed   IR 1205 bit 10
//   running        IR 1205 bit 3 clear

#include "link/plc_protocol.h"

#include <QElapsedTimer>

namespace plc {

class HostLinkProtocol final : public PlcProtocol {
public:
    static constexpr int32_t kKind = 4;

    explicit HostLinkProtocol(PlcStationLink& station) : station_(station) {}

    // Opens "COM" + the port number, tests the PLC (TS) and puts it in monitor mode (SC 02), so
    // that it takes writes. Throws EPortError when the port fails, EConnection when the PLC
    // answers either wrongly.
    PlcOpened Open() override;
    void Close() override;
    QString ConnectedHint() const override { return SerialConnectedHint(station_); }
    std::optional<int32_t> ReadLength(PlcLength which) override;
    PlcWrite WritePreselection(int32_t value) override;
    PlcWrite RequestCounterReset() override;
    bool ReadState() override;

    // --- The exchanges, as the station panel also offers them ---------------------------------
    // Writes the bytes as they are. Throws EPortError when there is no port.
    void Send(const QByteArray& text);
    // A write command ("@00" + header + address + data, framed); true when the PLC acknowledged.
    bool Write(const QString& header, const QString& address, const QString& data);
    // A read command of one word, or of two when words is 2. data gets the reply's data whatever
    // its judgement, unless the port failed first. A read without a good reply counts in the
    // station's failCount.
    bool Read(int words, const QString& header, const QString& address, QString& data);

private:
    void SettleLine();
    void ExchangeFailed();

    PlcStationLink& station_;
    bool unsettled_ = false;  // the last exchange got no good reply
    QElapsedTimer failedAt_;
};

}  // namespace plc
