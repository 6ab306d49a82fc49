/*
 * Picks the protocol for a station's PLC kind, falling back to a protocol with no link for any
 * other kind. Each operation of that fallback parks a single done call and fires it from a
 * zero-delay timer, so done is never called inside the call that asked for it. Close drops the
 * parked call and stops the timer, so nothing runs after it.
 */
#include "link/plc_protocol_factory.h"

#include "link/easycom_protocol.h"
#include "link/fins_protocol.h"
#include "link/hostlink_protocol.h"

namespace plc {

namespace {

// A station of a kind the console does not know: every operation does nothing, and opening it
// fails with no error text.
class NoLinkProtocol final : public PlcProtocol {
public:
    explicit NoLinkProtocol(PlcStationLink& station)
        : station_(station), timer_(station.environment.clock->MakeTimer([this] {
              // Taken out before the call, so a done that starts another operation keeps the call
              // it parks.
              const std::function<void()> call = std::move(pending_);
              pending_ = nullptr;
              if (call)
                  call();
          }))
    {}
    void Open(std::function<void(const PlcOpened&)> done) override
    {
        // A default PlcOpened has code -1, an empty whyNot and no port error.
        Later([done] { done(PlcOpened{}); });
    }
    void Close() override
    {
        pending_ = nullptr;
        timer_->Stop();
    }
    QString ConnectedHint() const override { return SerialConnectedHint(station_.settings); }
    void ReadLength(PlcLength, std::function<void(std::optional<int32_t>)> done) override
    {
        Later([done] { done(0); });
    }
    void WritePreselection(int32_t, std::function<void(const PlcWrite&)> done) override
    {
        // A default PlcWrite has made false, meaning nothing was sent.
        Later([done] { done(PlcWrite{}); });
    }
    void RequestCounterReset(std::function<void(const PlcWrite&)> done) override
    {
        Later([done] { done(PlcWrite{}); });
    }
    bool HasState() const override { return false; }
    void ReadState(std::function<void(const PlcStateRead&)> done) override
    {
        Later([done] { done(PlcStateRead{}); });
    }

private:
    void Later(std::function<void()> call)
    {
        // Only one call is parked; a second Later before the timer fires replaces the first.
        pending_ = std::move(call);
        timer_->Start(0);
    }

    PlcStationLink& station_;
    std::unique_ptr<Timer> timer_;
    std::function<void()> pending_;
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
