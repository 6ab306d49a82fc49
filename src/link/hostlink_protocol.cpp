#include "link/hostlink_protocol.h"

#include "common/helpers.h"
#include "common/settings.h"
#include "link/binary_text.h"
#include "link/errors.h"
#include "link/hex_text.h"
#include "link/hostlink_frame.h"

namespace plc {

namespace {

// Host Link replies carry no sequence number, so after an exchange that got no good reply the
// line must fall quiet before the next command: whatever still arrives is a late reply (or
// noise) and is dropped. A well-behaved PLC answers within a few milliseconds, and the failed
// exchange has already waited its whole time-out (170 or 210 ms). 250 ms of quiet is longer
// than either time-out, so a reply that comes up to a whole read window after its own time-out
// still falls into the quiet wait instead of the next exchange; a PLC that stopped answering
// costs this once per exchange. A line that never falls quiet holds the window 1 s at most.
constexpr int kQuietLineMs = 250;
constexpr int kQuietLineCapMs = 1000;

const QByteArray kReplyTerminator("*\r");

// The two fixed frames of the link test, FCS already in the text, with CR and NUL.
const QByteArray kTestFrame("@00TS123443*\r\0", 14);
const QByteArray kMonitorModeFrame("@00SC0252*\r\0", 12);

QByteArray commandText(const QString& header, const QString& address, const QByteArray& tail)
{
    return QByteArrayLiteral("@00") + header.toLatin1() + address.toLatin1() + tail;
}

// The integrator's fast poll ([hostlink] fast_read=1): a read ends as soon as the reply's
// terminator has arrived instead of at the end of its time-out.
bool fastReadChosen()
{
    try {
        return StrToIntDef0(ReadSetting(QStringLiteral("hostlink"), QStringLiteral("fast_read"), QString()),
                            0) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

QString lengthAddress(PlcLength which)
{
    return which == PlcLength::Counter ? QStringLiteral("2000") : QStringLiteral("2005");
}

}  // namespace

PlcOpened HostLinkProtocol::Open()
{
    std::unique_ptr<SerialLink>& port = station_.serialPort;
    if (!port)
        port = station_.makeSerialLink();
    // A port left open by a failed attempt is opened afresh with the line settings.
    if (port->IsOpen())
        port->Close();
    port->Open(QStringLiteral("COM") + QString::number(station_.portNumber));
    port->ClearBuffers();

    Send(kTestFrame);
    if (!port->Read(13).startsWith("@00TS1234"))
        throw EConnection(QStringLiteral("Error al testear el PLC @00TS"));

    Send(kMonitorModeFrame);
    if (!port->Read(11).startsWith("@00SC00"))
        throw EConnection(QStringLiteral("Error al inicializar el PLC a modo Monitorización"));
    return PlcOpened{0, false, QString()};
}

void HostLinkProtocol::Close()
{
    if (station_.serialPort)
        station_.serialPort->Close();
}

std::optional<int32_t> HostLinkProtocol::ReadLength(PlcLength which)
{
    QString data;
    const bool answered = Read(2, QStringLiteral("RD"), lengthAddress(which), data);
    station_.noteExchange(answered);
    if (!answered)
        return std::nullopt;
    return HexWordsToInt(data);
}

PlcWrite HostLinkProtocol::WritePreselection(int32_t value)
{
    const QString address = lengthAddress(PlcLength::Preselection);
    const bool written = Write(QStringLiteral("WD"), address, IntToHexWords(value));
    station_.noteExchange(written);
    if (written)
        return PlcWrite{true, true, QString()};
    return PlcWrite{true, false, QStringLiteral("Error en PLC para SetPreselection ")};
}

PlcWrite HostLinkProtocol::RequestCounterReset()
{
    QString data;
    QString bits;
    if (Read(0, QStringLiteral("RR"), QStringLiteral("1201"), data))
        bits = HexToBin(data);
    // An accepted reply that holds no word (an error reply) is as good as no reply: writing
    // anything back would overwrite the other 15 bits with a guess.
    if (bits.size() != 16) {
        station_.noteExchange(false);
        return PlcWrite{true, false, QStringLiteral("Error leyendo serial RR1201")};
    }
    station_.noteExchange(true);
    bits[0] = QLatin1Char('1');
    const bool written = Write(QStringLiteral("WR"), QStringLiteral("1201"), BinToHex(bits));
    station_.noteExchange(written);
    if (written)
        return PlcWrite{true, true, QString()};
    return PlcWrite{true, false, QStringLiteral("Error grabando serial RR1201.15 and ON")};
}

bool HostLinkProtocol::ReadState()
{
    station_.showActivity(true, false);
    QString data;
    const bool read = Read(0, QStringLiteral("RR"), QStringLiteral("1205"), data);
    if (read) {
        const QString bits = HexToBin(data);
        station_.running = !IsBinBitSet(bits, 3);
        station_.guardClosed = IsBinBitSet(bits, 10);
    }
    station_.noteExchange(read);
    return true;
}

void HostLinkProtocol::Send(const QByteArray& text)
{
    if (!station_.serialPort)
        throw EPortError(QStringLiteral("COM%1: el puerto serie no está abierto").arg(station_.portNumber));
    station_.serialPort->Write(text);
}

// Before a command: after a failed exchange, wait for the line to fall quiet; then drop any
// input left over (a late reply to an earlier command is not this one's).
void HostLinkProtocol::SettleLine()
{
    SerialLink* port = station_.serialPort.get();
    if (port == nullptr)
        return;
    if (unsettled_) {
        port->DiscardUntilQuiet(kQuietLineMs, failedAt_.elapsed(), kQuietLineCapMs);
        unsettled_ = false;
    }
    port->ClearBuffers();
}

void HostLinkProtocol::ExchangeFailed()
{
    unsettled_ = true;
    failedAt_.start();
}

bool HostLinkProtocol::Write(const QString& header, const QString& address, const QString& data)
{
    bool ok = false;
    try {
        const QByteArray frame = BuildHostLinkCommand(commandText(header, address, data.toLatin1()));
        SettleLine();
        Send(frame);
        const QByteArray reply = station_.serialPort->Read(11);
        ok = IsGoodHostLinkWriteReply(reply, header.toLatin1());
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        ExchangeFailed();
    return ok;
}

bool HostLinkProtocol::Read(int words, const QString& header, const QString& address, QString& data)
{
    const HostLinkReadShape shape = HostLinkReadShapeFor(words);
    const bool fast = fastReadChosen();
    bool ok = false;
    try {
        const QByteArray frame = BuildHostLinkCommand(commandText(header, address, shape.countText));
        SettleLine();
        Send(frame);
        SerialLink& port = *station_.serialPort;
        const QByteArray reply =
            fast ? port.ReadUntil(shape.readLength, kReplyTerminator) : port.Read(shape.readLength);
        data = QString::fromLatin1(HostLinkReplyData(reply, shape.dataLength));
        ok = IsGoodHostLinkReadReply(reply, header.toLatin1(), shape.dataLength);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        ++station_.failCount;
        ExchangeFailed();
    }
    return ok;
}

}  // namespace plc
