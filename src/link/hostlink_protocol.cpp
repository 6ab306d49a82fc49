#include "link/hostlink_protocol.h"

#include "link/binary_text.h"
#include "link/errors.h"
#include "link/hex_text.h"
#include "link/hostlink_frame.h"
#include "link/qt_serial_port.h"
#include "link/serial_port.h"

#include <algorithm>

namespace plc {

namespace {

const QByteArray kReplyTerminator("*\r");

// The two fixed frames of the link test, FCS already in the text, with CR and NUL.
const QByteArray kTestFrame("@00TS123443*\r\0", 14);
const QByteArray kMonitorModeFrame("@00SC0252*\r\0", 12);

// Read time-out of the port: 10 ms a character asked for, plus 10 ms.
qint64 ReadTimeoutMs(int characters) { return 10 * qint64(characters) + 10; }
// Write time-out of the port: 100 ms a character, plus 1000 ms.
qint64 WriteTimeoutMs(qint64 characters) { return std::min<qint64>(characters, 100000) * 100 + 1000; }

QByteArray CommandText(const QString& header, const QString& address, const QByteArray& tail)
{
    return QByteArrayLiteral("@00") + header.toLatin1() + address.toLatin1() + tail;
}

QString LengthAddress(PlcLength which)
{
    return which == PlcLength::Counter ? QStringLiteral("2000") : QStringLiteral("2005");
}

// The outcome of an open that did not reach a PLC that answered right. The station keeps its
// FailCount on both.
PlcOpened NotOpened(const QString& reason)
{
    return PlcOpened{-1, false, QStringLiteral("Error de comunicación: ") + reason, true};
}

}  // namespace

// One command on the line and its reply.
struct HostLinkProtocol::Exchange {
    enum class Phase { Settling, Sending, Reading };
    Exchange(QByteArray frame, int replyLength, bool endAtTerminator, bool settleFirst,
             std::function<void(const Outcome&)> done)
        : frame(std::move(frame)), replyLength(replyLength), endAtTerminator(endAtTerminator),
          settleFirst(settleFirst), done(std::move(done))
    {}

    QByteArray frame;
    int replyLength = 0;           // read up to this many characters
    bool endAtTerminator = false;  // the fast read: done once "*" CR is in
    bool settleFirst = true;       // wait for a quiet line and drop leftover input first
    std::function<void(const Outcome&)> done;

    Phase phase = Phase::Settling;
    QByteArray reply;
    qint64 quietAtMs = 0;  // while settling: the line counts as quiet from then on
    qint64 capAtMs = 0;    // while settling: given up on then
};

struct HostLinkProtocol::Outcome {
    QByteArray reply;   // what came back before the time-out
    QString portError;  // not empty: the port failed
};

HostLinkProtocol::HostLinkProtocol(PlcStationLink& station)
    : station_(station), clock_(*station.environment.clock), steps_(clock_),
      timer_(clock_.MakeTimer([this] { OnTimer(); }))
{}

HostLinkProtocol::~HostLinkProtocol()
{
    if (port_) {
        port_->onReadyRead = nullptr;
        port_->onBytesWritten = nullptr;
        port_->onError = nullptr;
    }
}

SerialPort& HostLinkProtocol::Port()
{
    if (!port_) {
        port_ = station_.environment.makeSerialPort ? station_.environment.makeSerialPort()
                                                    : CreateQtSerialPort();
        port_->onReadyRead = [this] { TakeInput(); };
        port_->onBytesWritten = [this] {
            if (exchange_ && exchange_->phase == Exchange::Phase::Sending && port_->BytesToWrite() == 0)
                StartReading();
        };
        port_->onError = [this](const QString& error) { OnError(error); };
    }
    return *port_;
}

void HostLinkProtocol::Open(std::function<void(const PlcOpened&)> done)
{
    steps_.Cancel();
    Abort();
    steps_.Begin([this, done = std::move(done)] {
        try {
            SerialPort& port = Port();
            // A port left open by a failed attempt is opened afresh with the line settings.
            if (port.IsOpen())
                port.Close();
            port.Open(QStringLiteral("COM") + QString::number(station_.settings.portNumber));
            port.ClearBuffers();
        } catch (const std::exception& e) {
            done(NotOpened(ErrorText(e)));
            return;
        }
        // The two frames go straight to the freshly cleared port: no quiet wait.
        Run(Exchange{kTestFrame, 13, false, false, [this, done](const Outcome& test) {
                         if (!test.portError.isEmpty())
                             return done(NotOpened(test.portError));
                         if (!test.reply.startsWith("@00TS1234"))
                             return done(NotOpened(QStringLiteral("Error al testear el PLC @00TS")));
                         Run(Exchange{kMonitorModeFrame, 11, false, false, [done](const Outcome& mode) {
                                          if (!mode.portError.isEmpty())
                                              return done(NotOpened(mode.portError));
                                          if (!mode.reply.startsWith("@00SC00"))
                                              return done(NotOpened(QStringLiteral(
                                                  "Error al inicializar el PLC a modo Monitorización")));
                                          done(PlcOpened{0, false, QString(), false});
                                      }});
                     }});
    });
}

void HostLinkProtocol::Close()
{
    steps_.Cancel();
    Abort();
    if (port_)
        port_->Close();
}

void HostLinkProtocol::ReadLength(PlcLength which, std::function<void(std::optional<int32_t>)> done)
{
    steps_.Begin([this, which, done = std::move(done)] {
        RunRead(2, QStringLiteral("RD"), LengthAddress(which), [this, done](bool good, const QString& data) {
            const OperationSteps::Token token = steps_.Take();
            station_.noteExchange(good);
            if (token.StillOn())
                done(good ? std::optional<int32_t>(HexWordsToInt(data)) : std::nullopt);
        });
    });
}

void HostLinkProtocol::WritePreselection(int32_t value, std::function<void(const PlcWrite&)> done)
{
    steps_.Begin([this, value, done = std::move(done)] {
        RunWrite(
            QStringLiteral("WD"), LengthAddress(PlcLength::Preselection), IntToHexWords(value),
            [this, done](bool taken) {
                const OperationSteps::Token token = steps_.Take();
                station_.noteExchange(taken);
                if (token.StillOn())
                    done(taken ? PlcWrite{true, true, QString()}
                               : PlcWrite{true, false, QStringLiteral("Error en PLC para SetPreselection ")});
            });
    });
}

void HostLinkProtocol::RequestCounterReset(std::function<void(const PlcWrite&)> done)
{
    steps_.Begin([this, done = std::move(done)] {
        RunRead(
            0, QStringLiteral("RR"), QStringLiteral("1201"), [this, done](bool good, const QString& data) {
                QString bits = good ? HexToBin(data) : QString();
                // An accepted reply that holds no word is as good as no reply: writing anything back
                // would overwrite the other 15 bits with a guess.
                const bool read = bits.size() == 16;
                const OperationSteps::Token token = steps_.Take();
                station_.noteExchange(read);
                if (!token.StillOn())
                    return;
                if (!read) {
                    done(PlcWrite{true, false, QStringLiteral("Error leyendo serial RR1201")});
                    return;
                }
                bits[0] = QLatin1Char('1');
                RunWrite(
                    QStringLiteral("WR"), QStringLiteral("1201"), BinToHex(bits), [this, done](bool taken) {
                        const OperationSteps::Token token = steps_.Take();
                        station_.noteExchange(taken);
                        if (token.StillOn())
                            done(taken ? PlcWrite{true, true, QString()}
                                       : PlcWrite{true, false,
                                                  QStringLiteral("Error grabando serial RR1201.15 and ON")});
                    });
            });
    });
}

void HostLinkProtocol::ReadState(std::function<void(const PlcStateRead&)> done)
{
    steps_.Begin([this, done = std::move(done)] {
        const OperationSteps::Token token = steps_.Take();
        station_.showActivity(true, false);
        if (!token.StillOn())
            return;
        RunRead(0, QStringLiteral("RR"), QStringLiteral("1205"),
                [this, done](bool good, const QString& data) {
                    PlcStateRead state;
                    if (good) {
                        const QString bits = HexToBin(data);
                        state.running = !IsBinBitSet(bits, 3);
                        state.guardClosed = IsBinBitSet(bits, 10);
                    }
                    const OperationSteps::Token token = steps_.Take();
                    station_.noteExchange(good);
                    if (token.StillOn())
                        done(state);
                });
    });
}

void HostLinkProtocol::Read(int words, const QString& header, const QString& address,
                            std::function<void(bool good, const QString& data)> done)
{
    steps_.Begin(
        [this, words, header, address, done = std::move(done)] { RunRead(words, header, address, done); });
}

void HostLinkProtocol::Write(const QString& header, const QString& address, const QString& data,
                             std::function<void(bool taken)> done)
{
    steps_.Begin(
        [this, header, address, data, done = std::move(done)] { RunWrite(header, address, data, done); });
}

void HostLinkProtocol::RunRead(int words, const QString& header, const QString& address,
                               std::function<void(bool good, const QString& data)> done)
{
    const HostLinkReadShape shape = HostLinkReadShapeFor(words);
    const QByteArray frame = BuildHostLinkCommand(CommandText(header, address, shape.countText));
    const bool fast = station_.environment.options.fastRead;
    Run(Exchange{frame, shape.readLength, fast, true, [this, header, shape, done](const Outcome& outcome) {
                     // The data are taken before the reply is judged, unless the port failed.
                     const QString data =
                         outcome.portError.isEmpty()
                             ? QString::fromLatin1(HostLinkReplyData(outcome.reply, shape.dataLength))
                             : QString();
                     const bool good =
                         outcome.portError.isEmpty() &&
                         IsGoodHostLinkReadReply(outcome.reply, header.toLatin1(), shape.dataLength);
                     if (!good) {
                         ExchangeFailed();
                         const OperationSteps::Token token = steps_.Take();
                         station_.readFailed();
                         if (!token.StillOn())
                             return;
                     }
                     done(good, data);
                 }});
}

void HostLinkProtocol::RunWrite(const QString& header, const QString& address, const QString& data,
                                std::function<void(bool taken)> done, bool monitorModeAgain)
{
    const QByteArray frame = BuildHostLinkCommand(CommandText(header, address, data.toLatin1()));
    Run(Exchange{frame, 11, false, true,
                 [this, header, address, data, done, monitorModeAgain](const Outcome& outcome) {
                     const bool taken = outcome.portError.isEmpty() &&
                                        IsGoodHostLinkWriteReply(outcome.reply, header.toLatin1());
                     if (!taken && monitorModeAgain && outcome.portError.isEmpty() &&
                         IsHostLinkRunModeRefusal(outcome.reply, header.toLatin1())) {
                         // A PLC that restarted in RUN mode refuses every write: it is put back
                         // into monitor mode, as the connect does, and the write made once more.
                         Run(Exchange{kMonitorModeFrame, 11, false, true,
                                      [this, header, address, data, done](const Outcome& mode) {
                                          if (!mode.portError.isEmpty() || !mode.reply.startsWith("@00SC00")) {
                                              ExchangeFailed();
                                              done(false);
                                              return;
                                          }
                                          RunWrite(header, address, data, done, false);
                                      }});
                         return;
                     }
                     if (!taken)
                         ExchangeFailed();
                     done(taken);
                 }});
}

// --- One exchange on the line ------------------------------------------------------------------

void HostLinkProtocol::Run(Exchange exchange)
{
    exchange_ = std::make_unique<Exchange>(std::move(exchange));
    if (!port_ || !port_->IsOpen()) {
        Finish(QStringLiteral("COM%1: el puerto serie no está abierto").arg(station_.settings.portNumber));
        return;
    }
    if (!exchange_->settleFirst) {
        Send();
        return;
    }
    if (!unsettled_) {
        Settle();
        return;
    }
    // The quiet wait after a failed exchange, counted from the failure.
    const qint64 now = clock_.NowMs();
    exchange_->phase = Exchange::Phase::Settling;
    exchange_->capAtMs = now + kQuietLineCapMs;
    exchange_->quietAtMs = std::max(failedAtMs_ + kQuietLineMs, now);
    WaitForQuiet();
}

// While the line settles: drops the input that waits (it counts as just arrived) and waits on
// until the line has been quiet long enough, or is given up on.
void HostLinkProtocol::WaitForQuiet()
{
    const qint64 now = clock_.NowMs();
    if (!port_->ReadAvailable(port_->BytesAvailable()).isEmpty())
        exchange_->quietAtMs = now + kQuietLineMs;
    const qint64 until = std::min(exchange_->quietAtMs, exchange_->capAtMs);
    if (now >= until)
        Settle();
    else
        timer_->Start(until - now);
}

// The line is quiet (or given up on): input left over from earlier is dropped, and the command
// goes out.
void HostLinkProtocol::Settle()
{
    unsettled_ = false;
    try {
        port_->ClearBuffers();
    } catch (const std::exception& e) {
        Finish(ErrorText(e));
        return;
    }
    Send();
}

void HostLinkProtocol::Send()
{
    exchange_->phase = Exchange::Phase::Sending;
    try {
        port_->Write(exchange_->frame);
    } catch (const std::exception& e) {
        Finish(ErrorText(e));
        return;
    }
    if (port_->BytesToWrite() == 0)
        StartReading();
    else
        timer_->Start(WriteTimeoutMs(exchange_->frame.size()));
}

void HostLinkProtocol::StartReading()
{
    exchange_->phase = Exchange::Phase::Reading;
    timer_->Start(ReadTimeoutMs(exchange_->replyLength));
    TakeInput();
}

void HostLinkProtocol::TakeInput()
{
    if (!exchange_)
        return;  // input between exchanges waits: the next command drops it
    if (exchange_->phase == Exchange::Phase::Settling) {
        WaitForQuiet();
        return;
    }
    if (exchange_->phase == Exchange::Phase::Sending) {
        // A reply to a command that has left, before the port told of it.
        if (port_->BytesToWrite() == 0)
            StartReading();
        return;
    }
    Exchange& exchange = *exchange_;
    exchange.reply += port_->ReadAvailable(exchange.replyLength - exchange.reply.size());
    if (exchange.reply.size() >= exchange.replyLength ||
        (exchange.endAtTerminator && exchange.reply.contains(kReplyTerminator)))
        Finish();
}

void HostLinkProtocol::OnTimer()
{
    if (!exchange_)
        return;
    switch (exchange_->phase) {
    case Exchange::Phase::Settling:
        WaitForQuiet();
        break;
    case Exchange::Phase::Sending: {
        const qint64 unsent = port_->BytesToWrite();
        if (unsent == 0) {  // it left, and the port never told
            StartReading();
            break;
        }
        port_->DropOutput();
        Finish(QStringLiteral("COM%1: tiempo de escritura agotado (%2 bytes sin enviar)")
                   .arg(station_.settings.portNumber)
                   .arg(unsent));
        break;
    }
    case Exchange::Phase::Reading:
        Finish();
        break;
    }
}

void HostLinkProtocol::OnError(const QString& error)
{
    if (exchange_)
        Finish(error);
}

void HostLinkProtocol::Finish(const QString& portError)
{
    timer_->Stop();
    std::unique_ptr<Exchange> exchange = std::move(exchange_);
    exchange->done(Outcome{exchange->reply, portError});
}

void HostLinkProtocol::Abort()
{
    timer_->Stop();
    exchange_.reset();
}

void HostLinkProtocol::ExchangeFailed()
{
    unsettled_ = true;
    failedAtMs_ = clock_.NowMs();
}

}  // namespace plc
