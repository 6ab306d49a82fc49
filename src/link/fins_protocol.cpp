#include "link/fins_protocol.h"

#include "common/helpers.h"
#include "link/binary_text.h"
#include "link/errors.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace plc {

namespace {

constexpr int kReceiveTimeoutMs = 1000;

// The 16 binary digits (bit 15 first) of a word given as decimal text, as FINS reports it.
QString WordBits(const QString& decimal)
{
    const int32_t value = StrToIntDef0(decimal, 0);
    return HexToBin(
        QString::number(static_cast<uint32_t>(value), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

}  // namespace

PlcOpened FinsProtocol::Open()
{
    if (!station_.udpClient)
        station_.udpClient = station_.makeUdpLink();
    station_.udpClient->ConnectTo(station_.netAddress, FinsUdpPort, kReceiveTimeoutMs);
    QString identification;
    PlcOpened opened;
    if (Read(true, QStringLiteral("1004"), identification))
        opened.code = 0;
    return opened;
}

void FinsProtocol::Close()
{
    if (station_.udpClient)
        station_.udpClient->Disconnect();
}

QString FinsProtocol::ConnectedHint() const
{
    return QStringLiteral("Conectado TCP/IP:") + station_.netAddress;
}

std::optional<int32_t> FinsProtocol::ReadLength(PlcLength) { return 0; }

PlcWrite FinsProtocol::WritePreselection(int32_t) { return PlcWrite{}; }

PlcWrite FinsProtocol::RequestCounterReset() { return PlcWrite{}; }

// Reads a CIO word into the station's bits of it (bit 0 first); on no good reply they stay.
template <std::size_t N>
bool FinsProtocol::ReadCioBits(const QString& address, std::array<bool, N>& bits)
{
    QString data;
    if (!Read(false, address, data))
        return false;
    const QString word = WordBits(data);
    for (int i = 0; i < static_cast<int>(N); ++i)
        bits[i] = IsBinBitSet(word, i);
    return true;
}

bool FinsProtocol::ReadState()
{
    station_.showActivity(true, false);
    station_.noteExchange(ReadCioBits(QStringLiteral("000"), station_.cio0Bits));
    station_.noteExchange(ReadCioBits(QStringLiteral("001"), station_.cio1Bits));
    return true;
}

bool FinsProtocol::Read(bool dmArea, const QString& address, QString& value)
{
    bool ok = false;
    try {
        UdpLink* client = station_.udpClient.get();
        if (client == nullptr || !client->IsConnected())
            throw EPortError(QStringLiteral("%1: el cliente UDP no está conectado").arg(station_.netAddress));
        client->DiscardPending();  // a late reply to an earlier read is not this one's
        // Each request carries a service ID of its own, which the PLC echoes: a reply counts
        // only when it answers this request. A late reply to an earlier read that arrives
        // meanwhile is dropped, and the wait goes on until the time-out.
        const quint8 serviceId = serviceId_++;
        client->Send(BuildFinsReadRequest(dmArea, StrToIntDef0(address, 0), serviceId));
        const QDeadlineTimer deadline(std::max(client->ReceiveTimeoutMs(), 0));
        QByteArray reply;
        while (const std::optional<QByteArray> datagram =
                   client->ReceiveBefore(FinsReplyBufferSize, deadline)) {
            if (IsFinsReplyTo(*datagram, serviceId)) {
                reply = *datagram;
                break;
            }
        }
        value = QString::number(FinsReplyWord(reply));
        ok = IsGoodFinsReadReply(reply, serviceId);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        ++station_.failCount;
    return ok;
}

}  // namespace plc
