#pragma once
// Host Link (C-mode) frames for unit 00, as pure functions on bytes.
//
// Command: "@00" + header + text + FCS + "*" + CR + NUL (the NUL is our own line end; the PLC
// skips it). Normal read reply: "@00" + header + end code + 4 hex digits per word + FCS + "*" + CR.
// Write reply: "@00" + header + end code + FCS + "*" + CR.

#include <QByteArray>

namespace plc {

// The frame check: XOR of the first `length` bytes of text (clamped to its size), as two
// upper-case hexadecimal digits, high digit first.
QByteArray HostLinkFcsOf(const QByteArray& text, int length);

// text + FCS over text + "*" + CR + NUL. text starts with "@".
QByteArray BuildHostLinkCommand(const QByteArray& text);

// Word-count text, read length and data length of a read of `words` words: 2 reads two words,
// any other value one.
struct HostLinkReadShape {
    QByteArray countText;
    int readLength;
    int dataLength;
};
HostLinkReadShape HostLinkReadShapeFor(int words);

// The data characters of a reply: from the 8th character on, at most dataLength of them,
// ASCII letters upper-cased. Filled whatever the reply's judgement.
QByteArray HostLinkReplyData(const QByteArray& reply, int dataLength);

// True when reply is exactly the normal reply to a read with this header of this many data
// characters: "@00" + header, end code "00", the data as hexadecimal digits, a correct FCS over
// everything before it, "*" and CR, nothing more.
bool IsGoodHostLinkReadReply(const QByteArray& reply, const QByteArray& header, int dataLength);

// True when reply is exactly the normal-completion reply to a write with this header.
bool IsGoodHostLinkWriteReply(const QByteArray& reply, const QByteArray& header);

// True when reply is exactly the error reply "not executable in RUN mode" (end code 01) to a
// command with this header: a PLC that restarted in RUN mode refuses every write so.
bool IsHostLinkRunModeRefusal(const QByteArray& reply, const QByteArray& header);

}  // namespace plc
