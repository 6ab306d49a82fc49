#include "link/plc_protocol_factory.h"

#include "link/easycom_protocol.h"
#include "link/fins_protocol.h"
#include "link/hostlink_protocol.h"

namespace plc {

namespace {

// A station of a kind the console does not know: every operation does nothing.
class NoLinkProtocol final : public PlcProtocol {
public:
    explicit NoLinkProtocol(PlcStationLink& station) : station_(station) {}
    PlcOpened Open() override { return PlcOpened{}; }
    void Close() override {}
    QString ConnectedHint() const override { return SerialConnectedHint(station_); }
    std::optional<int32_t> ReadLength(PlcLength) override { return 0; }
    PlcWrite WritePreselection(int32_t) override { return PlcWrite{}; }
    PlcWrite RequestCounterReset() override { return PlcWrite{}; }
    bool ReadState() override { return false; }

private:
    PlcStationLink& station_;
};

}  // namespace

std::unique_ptr<PlcProtocol> MakePlcProtocol(int32_t kind, PlcStationLink& station)
{
    switch (kind) {
    case EasyComProtocol::kKind:
        return std::make_unique<EasyComProtocol>(station);
    case HostLinkProtocol::kKind:
        return std::make_unique<HostLinkProtocol>(station);
    case FinsProtocol::kKind:
        return std::make_unique<FinsProtocol>(station);
    default:
        return std::make_unique<NoLinkProtocol>(station);
    }
}

}  // namespace plc
