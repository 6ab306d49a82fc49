// The FINS exchange of the station panel: one Memory Area Read of one word.

#include "common/helpers.h"
#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/fins_frame.h"

#include <QDeadlineTimer>

bool TEasyConnection::FinsRead(bool dmArea, const QString& address, QString& value)
{
    bool ok = false;
    try {
        if (!UdpClient || !UdpClient->IsConnected())
            throw EPortError(QStringLiteral("%1: el cliente UDP no está conectado").arg(NetAddress));
        UdpClient->DiscardPending();   // a late reply to an earlier read is not this one's
        // Each request carries a service ID of its own, which the PLC echoes: a reply counts
        // only when it answers this request. A late reply to an earlier read that arrives
        // meanwhile is dropped, and the wait goes on until the time-out.
        const quint8 serviceId = finsServiceId_++;
        UdpClient->Send(BuildFinsReadRequest(dmArea, StrToIntDef0(address, 0), serviceId));
        const QDeadlineTimer deadline(std::max(UdpClient->ReceiveTimeoutMs(), 0));
        QByteArray reply;
        while (const std::optional<QByteArray> datagram = UdpClient->ReceiveBefore(FinsReplyBufferSize, deadline)) {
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
        ++FailCount;
    return ok;
}
