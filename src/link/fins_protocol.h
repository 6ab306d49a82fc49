#pragma once
// The Omron FINS link kind (PLC kind 6): Memory Area Reads of one word over UDP, port 9600.
//
// Memory map:
//   counter, preselection   not held: read as 0 without an exchange; never written
//   reset request           none
//   machine state           CIO 0 (its 12 low bits) and CIO 1 (its 6 low bits)
//   link test               DM 1004

#include "link/plc_protocol.h"

#include "link/fins_frame.h"

namespace plc {

class FinsProtocol final : public PlcProtocol {
public:
    static constexpr int32_t kKind = 6;

    explicit FinsProtocol(PlcStationLink& station) : station_(station) {}

    // Opens the UDP client to the station's network address and reads DM 1004: connected when
    // it is answered. Throws EPortError when the client cannot be opened.
    PlcOpened Open() override;
    void Close() override;
    QString ConnectedHint() const override;
    std::optional<int32_t> ReadLength(PlcLength which) override;
    PlcWrite WritePreselection(int32_t value) override;
    PlcWrite RequestCounterReset() override;
    bool ReadState() override;

    // One word of the DM area (or of the CIO area) as decimal text; the station panel also
    // offers it. value gets the reply's word (0 when it has none) unless the client failed
    // first. A read without a good reply counts in the station's failCount.
    bool Read(bool dmArea, const QString& address, QString& value);

private:
    template <std::size_t N>
    bool ReadCioBits(const QString& address, std::array<bool, N>& bits);

    PlcStationLink& station_;
    quint8 serviceId_ = FinsFirstServiceId;  // the next request's service ID
};

}  // namespace plc
