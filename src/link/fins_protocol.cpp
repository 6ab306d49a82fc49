/*
 * Runs the FINS link as chained callbacks. Each public operation is queued through steps_. RunRead
 * sends one request and records it in waiting_. The wait ends in Finish, reached from the port's
 * ready-read callback through TakeReplies, from a port error, or from the timer. Finish empties
 * waiting_ before calling done, so a read is answered at most once, while Abort drops the wait
 * without any call. After each station_ call, a continuation goes on only if the token it took
 * just before that call is still on.
 */
#include "link/fins_protocol.h"

#include "common/helpers.h"
#include "link/binary_text.h"
#include "link/errors.h"
#include "link/fins_frame.h"
#include "link/qt_udp_port.h"
#include "link/udp_port.h"

namespace plc {

namespace {

// Bits 0 .. N-1 of a word, tested as the Host Link state is: through its 16 binary digits.
template <std::size_t N>
std::optional<std::array<bool, N>> WordBits(std::optional<quint16> word)
{
    // No word gives no bits, so a failed read leaves the state unknown rather than all false.
    if (!word)
        return std::nullopt;
    // Word 0x2A becomes "2a", then "2A", then "002A", and HexToBin turns that into the 16 digits
    // that IsBinBitSet tests.
    const QString bits = HexToBin(QString::number(*word, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    std::array<bool, N> result{};
    // Only bits 0 to N-1 are copied; any higher bits of the word are ignored.
    for (int i = 0; i < static_cast<int>(N); ++i)
        result[i] = IsBinBitSet(bits, i);
    return result;
}

}  // namespace

struct FinsProtocol::Waiting {
    quint8 serviceId = 0;
    std::function<void(std::optional<quint16>)> done;
};

FinsProtocol::FinsProtocol(PlcStationLink& station)
    : station_(station), steps_(*station.environment.clock),
      timer_(station.environment.clock->MakeTimer([this] { Finish(QByteArray(), false); })),
      serviceId_(FinsFirstServiceId)
{}

FinsProtocol::~FinsProtocol()
{
    // The port outlives this body until the members are destroyed; clearing its callbacks keeps
    // them from reaching this object meanwhile.
    if (port_) {
        port_->onReadyRead = nullptr;
        port_->onError = nullptr;
    }
}

UdpPort& FinsProtocol::Port()
{
    if (!port_) {
        // Made once, on first use, and kept.
        port_ = station_.environment.makeUdpPort ? station_.environment.makeUdpPort() : CreateQtUdpPort();
        port_->onReadyRead = [this] { TakeReplies(); };
        // A port error ends only a read that waits; with none waiting it is ignored.
        port_->onError = [this](const QString&) {
            if (waiting_)
                Finish(QByteArray(), true);
        };
    }
    return *port_;
}

void FinsProtocol::Open(std::function<void(const PlcOpened&)> done)
{
    // Cancelling first keeps an earlier operation or an unanswered read from finishing into this
    // open.
    steps_.Cancel();
    Abort();
    steps_.Begin([this, done = std::move(done)] {
        const auto failed = [](const QString& error) {
            return PlcOpened{-1, false, QStringLiteral("Error de comunicación: ") + error, true};
        };
        // Taken before connecting, so a connect result that arrives after a Close or another Open
        // is dropped.
        const OperationSteps::Token token = steps_.Take();
        try {
            Port().ConnectTo(
                station_.settings.netAddress, FinsUdpPort, [this, token, done, failed](const QString& error) {
                    if (!token.StillOn())
                        return;
                    if (!error.isEmpty()) {
                        done(failed(error));
                        return;
                    }
                    // A good reply sets code 0; without one, opened keeps the defaults of
                    // PlcOpened.
                    RunRead(true, QStringLiteral("1004"), [done](std::optional<quint16> identification) {
                        PlcOpened opened;
                        if (identification)
                            opened.code = 0;
                        done(opened);
                    });
                });
        } catch (const std::exception& e) {
            done(failed(ErrorText(e)));
        }
    });
}

void FinsProtocol::Close()
{
    steps_.Cancel();
    Abort();
    if (port_)
        port_->Disconnect();
}

QString FinsProtocol::ConnectedHint() const
{
    return QStringLiteral("Conectado TCP/IP:") + station_.settings.netAddress;
}

void FinsProtocol::ReadLength(PlcLength, std::function<void(std::optional<int32_t>)> done)
{
    // Nothing is asked of the PLC: the length is reported as 0.
    steps_.Begin([done = std::move(done)] { done(0); });
}

void FinsProtocol::WritePreselection(int32_t, std::function<void(const PlcWrite&)> done)
{
    steps_.Begin([done = std::move(done)] { done(PlcWrite{}); });
}

void FinsProtocol::RequestCounterReset(std::function<void(const PlcWrite&)> done)
{
    steps_.Begin([done = std::move(done)] { done(PlcWrite{}); });
}

void FinsProtocol::ReadState(std::function<void(const PlcStateRead&)> done)
{
    steps_.Begin([this, done = std::move(done)] {
        const OperationSteps::Token token = steps_.Take();
        station_.showActivity(true, false);
        if (!token.StillOn())
            return;
        // CIO 1 is asked for only after CIO 0 has its outcome; either word may be missing, and the
        // state holds nullopt bits for it.
        RunRead(false, QStringLiteral("000"), [this, done](std::optional<quint16> cio0) {
            PlcStateRead state;
            state.cio0Bits = WordBits<12>(cio0);
            const OperationSteps::Token token = steps_.Take();
            station_.noteExchange(cio0.has_value());
            if (!token.StillOn())
                return;
            RunRead(false, QStringLiteral("001"), [this, state, done](std::optional<quint16> cio1) mutable {
                state.cio1Bits = WordBits<6>(cio1);
                const OperationSteps::Token token = steps_.Take();
                station_.noteExchange(cio1.has_value());
                if (token.StillOn())
                    done(state);
            });
        });
    });
}

void FinsProtocol::Read(bool dmArea, const QString& address, std::function<void(std::optional<quint16>)> done)
{
    steps_.Begin([this, dmArea, address, done = std::move(done)] { RunRead(dmArea, address, done); });
}

void FinsProtocol::RunRead(bool dmArea, const QString& address,
                           std::function<void(std::optional<quint16>)> done)
{
    // Set before the port checks so that Finish can report a missing or closed port to done.
    waiting_ = std::make_unique<Waiting>(Waiting{serviceId_, std::move(done)});
    UdpPort* port = port_.get();
    if (port == nullptr || !port->IsConnected()) {
        Finish(QByteArray(), true);
        return;
    }
    // Stale datagrams are drained before sending, so TakeReplies only sees datagrams that may
    // answer this request.
    while (port->TakeDatagram(FinsReplyBufferSize)) {
        // A late reply to an earlier read is not this one's.
    }
    // quint8 arithmetic: after 255 the next service ID is 0.
    ++serviceId_;
    try {
        port->Send(BuildFinsReadRequest(dmArea, StrToIntDef0(address, 0), waiting_->serviceId));
    } catch (const std::exception&) {
        Finish(QByteArray(), true);
        return;
    }
    timer_->Start(kReceiveTimeoutMs);
}

void FinsProtocol::TakeReplies()
{
    // One ready-read may bring several datagrams; datagrams that answer another request are
    // discarded, and the loop stops when Finish clears waiting_ or none remain.
    while (waiting_) {
        const std::optional<QByteArray> datagram = port_->TakeDatagram(FinsReplyBufferSize);
        if (!datagram)
            return;
        if (IsFinsReplyTo(*datagram, waiting_->serviceId))
            Finish(*datagram, false);
    }
}

// The read has its reply (or none: empty after the time-out), or the client failed.
void FinsProtocol::Finish(const QByteArray& reply, bool failed)
{
    timer_->Stop();
    // Moved out before done runs, so a done that starts another read can set waiting_ anew; a
    // later time-out or error then finds nothing and returns.
    std::unique_ptr<Waiting> waiting = std::move(waiting_);
    if (!waiting)
        return;
    const bool good = !failed && IsGoodFinsReadReply(reply, waiting->serviceId);
    if (!good) {
        // readFailed runs before done; if the operation was cancelled meanwhile, done is never
        // called.
        const OperationSteps::Token token = steps_.Take();
        station_.readFailed();
        if (!token.StillOn())
            return;
    }
    waiting->done(good ? std::optional<quint16>(FinsReplyWord(reply)) : std::nullopt);
}

void FinsProtocol::Abort()
{
    timer_->Stop();
    // The pending done is dropped without being called.
    waiting_.reset();
}

}  // namespace plc
