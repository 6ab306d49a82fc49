#pragma once
// The UDP client as the FINS exchange sees it, without waiting: bound to one peer, so that
// datagrams from any other sender are dropped. The real one wraps QUdpSocket; tests use it over
// loopback against the simulator, or an in-process peer on a virtual clock.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace plc {

class UdpPort {
public:
    virtual ~UdpPort() = default;

    // Opens the socket towards host:port. A host given as an address is taken at once; a name
    // is looked up without waiting. `done` is called once, later, with an empty text when the
    // socket is ready, or with the error in words.
    virtual void ConnectTo(const QString& host, quint16 port, std::function<void(const QString& error)> done) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // Sends one datagram to the peer. Throws EPortError.
    virtual void Send(const QByteArray& datagram) = 0;
    // Takes the next datagram that came from the peer (at most maxBytes of it); nullopt when none
    // waits.
    virtual std::optional<QByteArray> TakeDatagram(int maxBytes) = 0;

    // Called when a datagram from the peer waits, and on a socket error (its text). Set by the
    // port's owner; called on the owner's thread, never from inside a call above.
    std::function<void()> onReadyRead;
    std::function<void(const QString& error)> onError;
};

}  // namespace plc
