/*
 * Builds Host Link command frames and checks replies. The read, write and RUN-mode checks all go
 * through isReplyWithEndCode, which demands an exact length, so any missing or extra byte fails.
 * HostLinkFcsOf computes the frame check both for commands and for the checks on replies, always
 * over every byte before the FCS.
 */
#include "link/hostlink_frame.h"

#include <algorithm>

namespace plc {

namespace {

// Takes values 0 to 15 only: 10 gives 'A', 15 gives 'F'.
char hexDigit(unsigned value) { return static_cast<char>(value <= 9 ? '0' + value : 'A' + (value - 10)); }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "@00" + header + end code + data + FCS + "*" + CR, with data of dataLength hexadecimal digits.
bool isReplyWithEndCode(const QByteArray& reply, const QByteArray& header, const QByteArray& endCode,
                        int dataLength)
{
    const QByteArray head = QByteArrayLiteral("@00") + header + endCode;
    const qsizetype fcsAt = head.size() + dataLength;
    // Four more bytes follow the data: two FCS digits, "*" and CR. With header "RD" and 4 data
    // digits, head is "@00RD00" (7 bytes), fcsAt is 11 and the reply must be 15 bytes.
    if (dataLength < 0 || reply.size() != fcsAt + 4)
        return false;
    if (!reply.startsWith(head))
        return false;
    // The head is matched exactly; only the data characters are checked, and they may be
    // hexadecimal digits of either case.
    for (qsizetype i = head.size(); i < fcsAt; ++i) {
        if (!isHexDigit(reply.at(i)))
            return false;
    }
    return reply.mid(fcsAt, 2) == HostLinkFcsOf(reply, static_cast<int>(fcsAt)) &&
           reply.at(fcsAt + 2) == '*' && reply.at(fcsAt + 3) == '\r';
}

bool isNormalReply(const QByteArray& reply, const QByteArray& header, int dataLength)
{
    return isReplyWithEndCode(reply, header, QByteArrayLiteral("00"), dataLength);
}

}  // namespace

QByteArray HostLinkFcsOf(const QByteArray& text, int length)
{
    // A negative length covers no bytes and gives "00"; a length beyond the text covers the whole
    // text.
    const qsizetype count = std::clamp<qsizetype>(length, 0, text.size());
    unsigned x = 0;
    for (qsizetype i = 0; i < count; ++i)
        x ^= static_cast<unsigned char>(text.at(i));
    QByteArray fcs;
    fcs.append(hexDigit((x >> 4) & 0xF));
    fcs.append(hexDigit(x & 0xF));
    return fcs;
}

QByteArray BuildHostLinkCommand(const QByteArray& text)
{
    // The FCS covers the whole text, "@" included.
    QByteArray frame = text + HostLinkFcsOf(text, static_cast<int>(text.size()));
    frame.append('*');
    frame.append('\r');
    frame.append('\0');
    return frame;
}

HostLinkReadShape HostLinkReadShapeFor(int words)
{
    if (words == 2)
        return {QByteArrayLiteral("0002"), 20, 8};
    return {QByteArrayLiteral("0001"), 16, 4};
}

QByteArray HostLinkReplyData(const QByteArray& reply, int dataLength)
{
    // Data start at index 7, after "@00", a two-character header and the two-character end code.
    if (reply.size() <= 7 || dataLength <= 0)
        return {};
    // A short reply gives fewer than dataLength characters.
    QByteArray data = reply.mid(7, dataLength);
    for (char& c : data) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return data;
}

bool IsGoodHostLinkReadReply(const QByteArray& reply, const QByteArray& header, int dataLength)
{
    // A read must expect data; with dataLength 0 only the write check applies.
    return dataLength > 0 && isNormalReply(reply, header, dataLength);
}

bool IsGoodHostLinkWriteReply(const QByteArray& reply, const QByteArray& header)
{
    return isNormalReply(reply, header, 0);
}

bool IsHostLinkRunModeRefusal(const QByteArray& reply, const QByteArray& header)
{
    // Same frame shape as a write reply, but with end code "01" and no data.
    return isReplyWithEndCode(reply, header, QByteArrayLiteral("01"), 0);
}

}  // namespace plc
