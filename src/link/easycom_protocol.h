#pragma once
// The vendor-library link kind (PLC kind 1): the vendor's serial library, or the built-in
// simulated machine when the settings store chose it (see easycom.h). Every read passes through
// the library's shared 4-byte buffer.
//
// Memory map (object code/index):
//   counter        10/50, 4 bytes LE signed
//   preselection   10/20, 4 bytes LE signed
//   reset request  4/44, 1 byte of value 1
//   guard closed   0/1 bit 9
//   running        1/0 bit 0
//   state block    4/0, 32 bytes, not interpreted

#include "link/plc_protocol.h"

namespace plc {

class EasyComProtocol final : public PlcProtocol {
public:
    static constexpr int32_t kKind = 1;

    explicit EasyComProtocol(PlcStationLink& station) : station_(station) {}

    // Chooses the library and opens the station's port with it; the code is the library's. A
    // port number that does not fit the library's one byte is not passed on (code -1).
    PlcOpened Open() override;
    void Close() override;
    QString ConnectedHint() const override { return SerialConnectedHint(station_); }
    std::optional<int32_t> ReadLength(PlcLength which) override;
    PlcWrite WritePreselection(int32_t value) override;
    PlcWrite RequestCounterReset() override;
    bool ReadState() override;

private:
    PlcStationLink& station_;
};

}  // namespace plc
