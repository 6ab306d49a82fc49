#pragma once
// The Omron FINS link kind (PLC kind 6): Memory Area Reads of one word over UDP, port 9600. Nothing
// waits: the request goes out, the reply is taken as the socket reports it, and the receive
// time-out is a timer of the station's clock.
//
// Memory map:
//   counter, preselection   not held: read as 0 without an exchange; never written
//   reset request           none
//   machine state           CIO 0 (its 12 low bits) and CIO 1 (its 6 low bits)
//   link test               DM 1004
//
// Each request carries a service ID of its own (the first 19 hex, then the next one each time),
// which the PLC echoes: a reply counts only when it answers the request that waits. A late reply
// to an earlier read that arrives meanwhile is dropped, and the wait goes on until the time-out.

#include "link/operation_steps.h"
#include "link/plc_protocol.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace plc {

class FinsProtocol final : public PlcProtocol {
public:
    static constexpr int32_t kKind = 6;
    static constexpr int kReceiveTimeoutMs = 1000;

    // The UDP client is made (through the environment's maker, QUdpSocket without one) by the
    // first Open and kept until the protocol is destroyed.
    explicit FinsProtocol(PlcStationLink& station);
    ~FinsProtocol() override;
    FinsProtocol(const FinsProtocol&) = delete;
    FinsProtocol& operator=(const FinsProtocol&) = delete;

    // Opens the UDP client to the station's network address, port 9600, and reads DM 1004:
    // connected when it is answered. A client that cannot be opened gives code -1 with
    // "Error de comunicación: " and the reason.
    void Open(std::function<void(const PlcOpened&)> done) override;
    void Close() override;
    QString ConnectedHint() const override;
    void ReadLength(PlcLength which, std::function<void(std::optional<int32_t>)> done) override;
    void WritePreselection(int32_t value, std::function<void(const PlcWrite&)> done) override;
    void RequestCounterReset(std::function<void(const PlcWrite&)> done) override;
    bool HasState() const override { return true; }
    bool HoldsLengths() const override { return false; }
    void ReadState(std::function<void(const PlcStateRead&)> done) override;

    // --- The exchange, an operation of its own --------------------------------------------
    // One word of the DM area (or of the CIO area) at the address given as decimal text (not a
    // number: word 0). nullopt when no good reply came; that counts in the station's FailCount.
    void Read(bool dmArea, const QString& address, std::function<void(std::optional<quint16> word)> done);

private:
    struct Waiting;
    UdpPort& Port();
    void RunRead(bool dmArea, const QString& address, std::function<void(std::optional<quint16>)> done);
    void TakeReplies();
    void Finish(const QByteArray& reply, bool failed);
    void Abort();

    PlcStationLink& station_;
    OperationSteps steps_;
    std::unique_ptr<Waiting> waiting_;  // the request whose reply is awaited, if any
    std::unique_ptr<Timer> timer_;      // its receive time-out
    quint8 serviceId_;                  // the next request's service ID
    std::unique_ptr<UdpPort> port_;
};

}  // namespace plc
