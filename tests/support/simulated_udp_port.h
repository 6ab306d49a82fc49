#pragma once
// A UDP network inside the test, on the test's clock: the station's UdpPort on one side, and hosts
// the test puts on it (the simulated PLC's FINS peer, or the test itself) listening at an address
// and port. Datagrams take the network's transit time each way, as clock timers; the port's
// handlers and its ConnectTo's `done` are called from those timers, never from inside a port
// call. As a connected socket does, a port takes datagrams only from the address and port it
// is connected to: a reply sent from another port of the host is dropped. A datagram to an
// address and port where nobody listens is lost, and so is one that comes back to a port that
// has been closed or connected afresh since.

#include "common/clock.h"
#include "link/plc_protocol.h"
#include "link/udp_port.h"
#include "support/in_transit.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SimulatedUdpPort;

class SimulatedUdpNetwork {
public:
    explicit SimulatedUdpNetwork(Clock& clock);
    ~SimulatedUdpNetwork();
    SimulatedUdpNetwork(const SimulatedUdpNetwork&) = delete;
    SimulatedUdpNetwork& operator=(const SimulatedUdpNetwork&) = delete;

    // Sends one datagram back to whoever sent the one being answered, from the port it was sent
    // to or, with fromOtherPort, from another port of the same host.
    using Reply = std::function<void(const QByteArray& datagram, bool fromOtherPort)>;
    using Host = std::function<void(const QByteArray& datagram, const Reply& reply)>;
    // The host that listens at address:port (replaces one there).
    void Serve(const QString& address, quint16 port, Host host);
    // A host name that resolves to address; any other name does not resolve.
    void AddName(const QString& name, const QString& address) { names_[name] = address; }

    void SetTransitMs(qint64 ms) { transitMs_ = ms; }
    // The network fails: a connected port reports an error, and sending fails, until Plug.
    void Unplug();
    void Plug() { plugged_ = true; }

    // Every datagram that reached a listening host, in order.
    const QByteArrayList& Delivered() const { return delivered_; }
    // Replies from another port of a host, dropped by the connected port they were sent to.
    int DroppedFromOtherPorts() const { return droppedFromOtherPorts_; }

    plc::UdpPortFactory PortFactory();
    int PortsMade() const { return portsMade_; }

private:
    friend class SimulatedUdpPort;
    using Endpoint = std::pair<QString, quint16>;  // address as text, port
    void Carry(std::function<void()> arrive);
    std::optional<QHostAddress> Resolve(const QString& host) const;
    void Deliver(const Endpoint& to, const QByteArray& datagram, quint64 fromSocket);
    SimulatedUdpPort* SocketOf(quint64 socket) const;

    Clock& clock_;
    qint64 transitMs_ = 0;
    bool plugged_ = true;
    std::map<Endpoint, Host> hosts_;
    std::map<QString, QString> names_;
    QByteArrayList delivered_;
    int droppedFromOtherPorts_ = 0;
    std::vector<SimulatedUdpPort*> ports_;  // alive; told when the network goes first
    int portsMade_ = 0;
    quint64 nextSocket_ = 1;
    InTransit inTransit_;  // last: nothing arrives once the rest is gone
};

class SimulatedUdpPort final : public plc::UdpPort {
public:
    explicit SimulatedUdpPort(SimulatedUdpNetwork& network);
    ~SimulatedUdpPort() override;

    void ConnectTo(const QString& host, quint16 port,
                   std::function<void(const QString& error)> done) override;
    void Disconnect() override;
    bool IsConnected() const override { return socket_ != 0 && network_ != nullptr; }
    void Send(const QByteArray& datagram) override;
    std::optional<QByteArray> TakeDatagram(int maxBytes) override;

private:
    friend class SimulatedUdpNetwork;
    void Arrived(const QByteArray& datagram);
    void Failed(const QString& error);

    SimulatedUdpNetwork* network_;  // null once the network is gone
    QString peerText_;
    SimulatedUdpNetwork::Endpoint peer_;
    quint64 socket_ = 0;                 // this connection's socket on the network; 0 while not connected
    std::unique_ptr<Timer> connecting_;  // the connect under way; Disconnect drops it
    std::deque<QByteArray> pending_;
    std::unique_ptr<Timer> notify_;  // tells of an error from the clock
    QString errorToTell_;
};
