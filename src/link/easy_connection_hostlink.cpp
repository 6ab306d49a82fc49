// Host Link exchanges of the station panel: one command in flight at a time, no retry.

#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/hostlink_frame.h"

namespace {

QByteArray commandText(const QString& header, const QString& address, const QByteArray& tail)
{
    return QByteArrayLiteral("@00") + header.toLatin1() + address.toLatin1() + tail;
}

} // namespace

QByteArray TEasyConnection::HostLinkFcs(const QByteArray& text, int length)
{
    return HostLinkFcsOf(text, length);
}

void TEasyConnection::SerialSend(const QByteArray& text)
{
    if (!SerialPort)
        throw EPortError(QStringLiteral("COM%1: the serial port has not been opened").arg(PortNumber));
    SerialPort->Write(text);
}

bool TEasyConnection::HostLinkWrite(const QString& header, const QString& address, const QString& data)
{
    try {
        const QByteArray frame = BuildHostLinkCommand(commandText(header, address, data.toLatin1()));
        if (SerialPort)
            SerialPort->ClearBuffers();   // a late reply to an earlier command is not this one's
        SerialSend(frame);
        const QByteArray reply = SerialPort->Read(11);
        return IsGoodHostLinkWriteReply(reply, header.toLatin1());
    } catch (const std::exception&) {
        return false;
    }
}

bool TEasyConnection::HostLinkRead(int words, const QString& header, const QString& address, QString& data)
{
    const HostLinkReadShape shape = HostLinkReadShapeFor(words);
    bool ok = false;
    try {
        const QByteArray frame = BuildHostLinkCommand(commandText(header, address, shape.countText));
        if (SerialPort)
            SerialPort->ClearBuffers();   // a late reply to an earlier command is not this one's
        SerialSend(frame);
        const QByteArray reply = SerialPort->Read(shape.readLength);
        data = QString::fromLatin1(HostLinkReplyData(reply, shape.dataLength));
        ok = IsGoodHostLinkReadReply(reply, header.toLatin1(), shape.dataLength);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        ++FailCount;
    return ok;
}
