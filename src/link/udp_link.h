#pragma once
// The UDP client as the FINS exchange sees it: bound to one peer, so that datagrams from any
// other sender are dropped. The real one wraps QUdpSocket.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace plc {

class UdpLink {
public:
    virtual ~UdpLink() = default;
    // Sets the peer and the receive time-out and opens the socket. Throws EPortError.
    virtual void ConnectTo(const QString& host, quint16 port, int receiveTimeoutMs) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // Drops datagrams that arrived since the last exchange.
    virtual void DiscardPending() = 0;
    // Sends one datagram to the peer. Throws EPortError.
    virtual void Send(const QByteArray& datagram) = 0;
    // Waits up to the receive time-out for one datagram from the peer; empty on time-out.
    // Throws EPortError on a socket error.
    virtual QByteArray Receive(int maxBytes) = 0;
    // Waits until deadline for one datagram from the peer (at most maxBytes of it kept);
    // nothing on time-out. Throws EPortError on a socket error.
    virtual std::optional<QByteArray> ReceiveBefore(int maxBytes, const QDeadlineTimer& deadline) = 0;
    // The receive time-out given to ConnectTo.
    virtual int ReceiveTimeoutMs() const = 0;
};

using UdpLinkFactory = std::function<std::unique_ptr<UdpLink>()>;

}  // namespace plc
