#pragma once

// FINS/UDP server: the PLC's Ethernet unit (fins_peer.h) on a UDP socket, on the system's clock.

#include "sim/fins_peer.h"
#include "sim/machine.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

namespace sim {

class FinsServer : public QObject {
    Q_OBJECT
public:
    explicit FinsServer(Machine& machine, QObject* parent = nullptr);
    // Binds the server socket, and a second one on a free port of the same address for the
    // OtherSender fault. Returns false with a message in `error`.
    bool Listen(const QHostAddress& address, quint16 port, QString* error);
    QHostAddress Address() const { return socket_.localAddress(); }
    quint16 Port() const { return socket_.localPort(); }
    quint16 OtherPort() const { return other_.localPort(); }
    // What the PLC answers and when: faults, held responses.
    FinsPeer& Peer() { return peer_; }

private:
    void OnReadyRead();

    QUdpSocket socket_;
    QUdpSocket other_;
    FinsPeer peer_;  // last: its late responses go before the sockets do
};

}  // namespace sim
