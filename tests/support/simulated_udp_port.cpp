/*
 * Routes datagrams between SimulatedUdpPort objects and test hosts through timers on one shared
 * clock. Each port registers itself in the network's port list. It gets a fresh socket number one
 * transit after ConnectTo. Send hands each datagram to Deliver, which calls the host at the peer
 * endpoint one transit later; each reply takes another transit, is matched back to its port by
 * socket number and is queued for TakeDatagram. Errors from Unplug are queued on the port and told
 * from a zero-delay timer, and a network destroyed first clears each live port's pointer to it.
 */
#include "support/simulated_udp_port.h"

#include "link/errors.h"

#include <algorithm>
#include <utility>

using plc::EPortError;

SimulatedUdpNetwork::SimulatedUdpNetwork(Clock& clock) : clock_(clock), inTransit_(clock) {}

SimulatedUdpNetwork::~SimulatedUdpNetwork()
{
    // Ports that outlive the network then report not connected and skip unregistering in their
    // destructor.
    for (SimulatedUdpPort* port : ports_)
        port->network_ = nullptr;
}

void SimulatedUdpNetwork::Serve(const QString& address, quint16 port, Host host)
{
    // The key uses the parsed address's own text form, the same form ConnectTo stores in peer_, so
    // a peer matches whatever spelling the test gave here.
    hosts_[Endpoint{QHostAddress(address).toString(), port}] = std::move(host);
}

void SimulatedUdpNetwork::Carry(std::function<void()> arrive)
{
    // Each hop waits transitMs_, so a request and its reply cost two transits: with 5 ms, a reply
    // is queued 10 ms after Send.
    inTransit_.Carry(transitMs_, std::move(arrive));
}

std::optional<QHostAddress> SimulatedUdpNetwork::Resolve(const QString& host) const
{
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    if (const auto name = names_.find(host); name != names_.end())
        return QHostAddress(name->second);
    return std::nullopt;
}

void SimulatedUdpNetwork::Deliver(const Endpoint& to, const QByteArray& datagram, quint64 fromSocket)
{
    // The host is looked up on arrival, not at send time, so a host served in between still gets
    // the datagram.
    Carry([this, to, datagram, fromSocket] {
        const auto host = hosts_.find(to);
        if (host == hosts_.end())
            return;  // nobody listens there
        delivered_.append(datagram);
        // A copy keeps the callable alive even if it calls Serve for this same endpoint while it
        // runs.
        const Host serve = host->second;
        serve(datagram, [this, fromSocket](const QByteArray& reply, bool fromOtherPort) {
            if (fromOtherPort) {
                ++droppedFromOtherPorts_;
                return;
            }
            Carry([this, fromSocket, reply] {
                // Matching by socket number loses replies to a port that was destroyed,
                // disconnected or reconnected: a port that sent on socket 3 and reconnected as 4
                // never sees the reply.
                if (SimulatedUdpPort* port = SocketOf(fromSocket))
                    port->Arrived(reply);
            });
        });
    });
}

SimulatedUdpPort* SimulatedUdpNetwork::SocketOf(quint64 socket) const
{
    const auto port = std::find_if(ports_.begin(), ports_.end(),
                                   [socket](const SimulatedUdpPort* p) { return p->socket_ == socket; });
    return port == ports_.end() ? nullptr : *port;
}

void SimulatedUdpNetwork::Unplug()
{
    plugged_ = false;
    for (SimulatedUdpPort* port : ports_) {
        if (port->IsConnected())
            port->Failed(port->peerText_ + QStringLiteral(": fallo de recepción: la red no responde"));
    }
}

plc::UdpPortFactory SimulatedUdpNetwork::PortFactory()
{
    return [this] {
        ++portsMade_;
        return std::make_unique<SimulatedUdpPort>(*this);
    };
}

SimulatedUdpPort::SimulatedUdpPort(SimulatedUdpNetwork& network)
    : network_(&network), notify_(network.clock_.MakeTimer([this] {
          // exchange empties errorToTell_ before onError runs, so each error is told once;
          // Disconnect empties it to cancel the telling.
          const QString error = std::exchange(errorToTell_, QString());
          if (!error.isEmpty() && onError)
              onError(error);
      }))
{
    network.ports_.push_back(this);
}

SimulatedUdpPort::~SimulatedUdpPort()
{
    if (network_ != nullptr)
        std::erase(network_->ports_, this);
}

void SimulatedUdpPort::ConnectTo(const QString& host, quint16 port, std::function<void(const QString&)> done)
{
    // Dropping the old socket number makes late replies to the earlier connection miss this port.
    Disconnect();
    peerText_ = QStringLiteral("%1:%2").arg(host).arg(port);
    if (network_ == nullptr)
        throw EPortError(peerText_ + QStringLiteral(": no hay red"));
    const std::optional<QHostAddress> address = network_->Resolve(host);
    connecting_ = network_->clock_.MakeTimer([this, address, port, done = std::move(done)] {
        const std::function<void(const QString&)> tell = done;
        connecting_.reset();  // the timer goes: allowed from its own function
        if (!address) {
            tell(peerText_ + QStringLiteral(": no se puede resolver el equipo: Host not found"));
            return;
        }
        peer_ = SimulatedUdpNetwork::Endpoint{address->toString(), port};
        // Numbers start at 1 and are never reused, so 0 keeps meaning not connected.
        socket_ = network_->nextSocket_++;
        tell(QString());
    });
    connecting_->Start(network_->transitMs_);
}

void SimulatedUdpPort::Disconnect()
{
    connecting_.reset();
    socket_ = 0;
    pending_.clear();
    // Stopping notify_ and clearing the error keeps an Unplug error from reaching a port already
    // disconnected.
    notify_->Stop();
    errorToTell_.clear();
}

void SimulatedUdpPort::Send(const QByteArray& datagram)
{
    if (!IsConnected())
        throw EPortError(peerText_ + QStringLiteral(": el cliente UDP no está conectado"));
    if (!network_->plugged_)
        throw EPortError(peerText_ + QStringLiteral(": fallo de envío: la red no responde"));
    network_->Deliver(peer_, datagram, socket_);
}

std::optional<QByteArray> SimulatedUdpPort::TakeDatagram(int maxBytes)
{
    if (pending_.empty())
        return std::nullopt;
    // As in a UDP read, the part beyond maxBytes is lost: a 10-byte datagram read with 4 gives 4
    // bytes and drops 6; zero or a negative value gives an empty datagram.
    QByteArray datagram = pending_.front().left(std::max(maxBytes, 0));
    pending_.pop_front();
    return datagram;
}

void SimulatedUdpPort::Arrived(const QByteArray& datagram)
{
    pending_.push_back(datagram);
    if (onReadyRead)
        onReadyRead();
}

void SimulatedUdpPort::Failed(const QString& error)
{
    // A second failure before the timer fires replaces the first, so only the last one is told.
    errorToTell_ = error;
    notify_->Start(0);
}
