/*
 * Serves the FINS peer over UDP. Each datagram read from the bound socket goes to
 * FinsPeer::Receive with a reply function that writes the response back to the datagram's sender
 * address and port. That write goes out through the main socket, or through the second socket when
 * the peer asks for OtherSender.
 */
#include "sim/fins_server.h"

#include <QNetworkDatagram>

namespace sim {

FinsServer::FinsServer(Machine& machine, QObject* parent) : QObject(parent), peer_(machine, SystemClock())
{
    connect(&socket_, &QUdpSocket::readyRead, this, &FinsServer::OnReadyRead);
}

bool FinsServer::Listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!socket_.bind(address, port)) {
        if (error)
            *error = QStringLiteral("cannot bind FINS socket to %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(socket_.errorString());
        return false;
    }
    // Port 0 lets the system pick a free port. If this bind fails, the main socket is closed again
    // so a failed Listen leaves nothing bound.
    if (!other_.bind(address, 0)) {
        if (error)
            *error = QStringLiteral("cannot bind the second FINS socket on %1: %2")
                         .arg(address.toString(), other_.errorString());
        socket_.close();
        return false;
    }
    return true;
}

void FinsServer::OnReadyRead()
{
    // Drains every queued datagram in one signal and skips invalid ones.
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QHostAddress to = datagram.senderAddress();
        const auto toPort = static_cast<quint16>(datagram.senderPort());
        // The sender's address and port are captured by value because a late response is written
        // from the clock's timer, after this loop has moved on.
        peer_.Receive(datagram.data(), [this, to, toPort](const QByteArray& response, FinsPeer::From from) {
            QUdpSocket& sender = from == FinsPeer::From::Plc ? socket_ : other_;
            sender.writeDatagram(response, to, toPort);
        });
    }
}

}  // namespace sim
