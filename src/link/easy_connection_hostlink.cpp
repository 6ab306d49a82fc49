// Host Link exchanges of the station panel: one command in flight at a time, no retry.

#include "common/helpers.h"
#include "common/settings.h"
#include "link/easy_connection.h"
#include "link/errors.h"
#include "link/hostlink_frame.h"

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

QByteArray commandText(const QString& header, const QString& address, const QByteArray& tail)
{
    return QByteArrayLiteral("@00") + header.toLatin1() + address.toLatin1() + tail;
}

// The integrator's fast poll ([hostlink] fast_read=1): a read ends as soon as the reply's
// terminator has arrived instead of at the end of its time-out.
bool fastReadChosen()
{
    try {
        return StrToIntDef0(ReadSetting(QStringLiteral("hostlink"), QStringLiteral("fast_read"), QString()), 0) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

QByteArray TEasyConnection::HostLinkFcs(const QByteArray& text, int length)
{
    return HostLinkFcsOf(text, length);
}

void TEasyConnection::SerialSend(const QByteArray& text)
{
    if (!SerialPort)
        throw EPortError(QStringLiteral("COM%1: el puerto serie no está abierto").arg(PortNumber));
    SerialPort->Write(text);
}

// Before a command: after a failed exchange, wait for the line to fall quiet; then drop any
// input left over (a late reply to an earlier command is not this one's).
void TEasyConnection::SettleHostLinkLine()
{
    if (!SerialPort)
        return;
    if (hostLinkUnsettled_) {
        SerialPort->DiscardUntilQuiet(kQuietLineMs, hostLinkFailedAt_.elapsed(), kQuietLineCapMs);
        hostLinkUnsettled_ = false;
    }
    SerialPort->ClearBuffers();
}

void TEasyConnection::HostLinkExchangeFailed()
{
    hostLinkUnsettled_ = true;
    hostLinkFailedAt_.start();
}

bool TEasyConnection::HostLinkWrite(const QString& header, const QString& address, const QString& data)
{
    bool ok = false;
    try {
        const QByteArray frame = BuildHostLinkCommand(commandText(header, address, data.toLatin1()));
        SettleHostLinkLine();
        SerialSend(frame);
        const QByteArray reply = SerialPort->Read(11);
        ok = IsGoodHostLinkWriteReply(reply, header.toLatin1());
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        HostLinkExchangeFailed();
    return ok;
}

bool TEasyConnection::HostLinkRead(int words, const QString& header, const QString& address, QString& data)
{
    const HostLinkReadShape shape = HostLinkReadShapeFor(words);
    const bool fast = fastReadChosen();
    bool ok = false;
    try {
        const QByteArray frame = BuildHostLinkCommand(commandText(header, address, shape.countText));
        SettleHostLinkLine();
        SerialSend(frame);
        const QByteArray reply = fast ? SerialPort->ReadUntil(shape.readLength, kReplyTerminator)
                                      : SerialPort->Read(shape.readLength);
        data = QString::fromLatin1(HostLinkReplyData(reply, shape.dataLength));
        ok = IsGoodHostLinkReadReply(reply, header.toLatin1(), shape.dataLength);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        ++FailCount;
        HostLinkExchangeFailed();
    }
    return ok;
}
