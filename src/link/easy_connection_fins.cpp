// The FINS exchange of the station panel: one Memory Area Read of one word.

#include "console/helpers.h"
#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/fins_frame.h"

bool TEasyConnection::FinsRead(bool dmArea, const QString& address, QString& value)
{
    bool ok = false;
    try {
        if (!UdpClient || !UdpClient->IsConnected())
            throw EPortError(QStringLiteral("%1: the UDP client is not connected").arg(NetAddress));
        UdpClient->DiscardPending();   // a late reply to an earlier read is not this one's
        UdpClient->Send(BuildFinsReadRequest(dmArea, StrToIntDef0(address, 0)));
        const QByteArray reply = UdpClient->Receive(FinsReplyBufferSize);
        value = QString::number(FinsReplyWord(reply));
        ok = IsGoodFinsReadReply(reply);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        ++FailCount;
    return ok;
}
