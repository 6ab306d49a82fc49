#pragma once
// The vendor-library link kind (PLC kind 1): the vendor's serial library, or the built-in
// simulated machine when the settings store chose it (see easycom.h). Every read passes through
// the library's shared 4-byte buffer.
//
// The vendor's calls may wait on the line, so they are made on a thread of their own (one for
// the program: the library keeps one port) and their results come back to the station's
// thread; the built-in machine's calls return at once and are made on the station's clock.
//
// Memory map (object code/index):
//   counter        10/50, 4 bytes LE signed
//   preselection   10/20, 4 bytes LE signed
//   reset request  4/44, 1 byte of value 1
//   guard closed   0/1 bit 9
//   running        1/0 bit 0
//   state block    4/0, 32 bytes, not interpreted

#include "link/plc_protocol.h"

#include <memory>

namespace plc {

class EasyCom;

class EasyComProtocol final : public PlcProtocol {
public:
    static constexpr int32_t kKind = 1;

    explicit EasyComProtocol(PlcStationLink& station);
    ~EasyComProtocol() override;

    // Takes the library from the program's source and opens the station's port with it; the
    // code is the library's. A port number that does not fit the library's one byte is not
    // passed on (code -1).
    void Open(std::function<void(const PlcOpened&)> done) override;
    // Closes the port (also when no connection was ever made).
    void Close() override;
    QString ConnectedHint() const override { return SerialConnectedHint(station_.settings); }
    void ReadLength(PlcLength which, std::function<void(std::optional<int32_t>)> done) override;
    void WritePreselection(int32_t value, std::function<void(const PlcWrite&)> done) override;
    void RequestCounterReset(std::function<void(const PlcWrite&)> done) override;
    bool HasState() const override { return true; }
    void ReadState(std::function<void(const PlcStateRead&)> done) override;

private:
    class Calls;
    // Makes `call` on the library and hands what it returned to `done` on this thread, later.
    template <class Result>
    void Call(std::function<Result(EasyCom&)> call, std::function<void(Result)> done);
    // `done` later, on the station's clock, without a call.
    void Later(std::function<void()> done);

    PlcStationLink& station_;
    EasyCom* library_ = nullptr;  // the library of the last open
    std::unique_ptr<Calls> calls_;
};

}  // namespace plc
