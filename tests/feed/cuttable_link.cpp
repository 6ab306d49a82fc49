/*
 * Relays each TCP connection taken on its own loopback port to the broker's loopback port, pairing
 * the accepted socket with a new outgoing one and copying bytes both ways until either side
 * closes. The cut flag, read by every relay lambda, stops both the forwarding and the closing of
 * partner sockets; Heal aborts every recorded pair and listens again on the same port. With
 * RefuseMqtt5 set, a client's first bytes are only peeked until Admit has read the CONNECT's
 * protocol level.
 */
#include "cuttable_link.h"

#include <memory>

CuttableLink::CuttableLink(int brokerPort) : brokerPort_(brokerPort)
{
    connect(&server_, &QTcpServer::newConnection, this, &CuttableLink::Accept);
    // Port 0 lets the system pick a free port; Listen records it so Heal can reopen that same one.
    Listen(0);
}

CuttableLink::~CuttableLink()
{
    // Disconnecting the child sockets' signals keeps their closing during destruction from running
    // the relay lambdas.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->disconnect();
}

void CuttableLink::Cut()
{
    cut_ = true;
    // Open pairs stay up, but their lambdas see cut_ and move nothing.
    server_.close();
}

void CuttableLink::Heal()
{
    // Aborting every pair forces clients to reconnect through the reopened port.
    for (auto& [near, far] : pairs_) {
        near->abort();
        far->abort();
    }
    pairs_.clear();
    cut_ = false;
    Listen(port_);
}

void CuttableLink::Listen(int port)
{
    server_.listen(QHostAddress::LocalHost, quint16(port));
    port_ = server_.serverPort();
}

bool CuttableLink::Admit(QTcpSocket* near, const QByteArray& first)
{
    // CONNECT: fixed header, remaining length (1 to 4 bytes), "\0\4MQTT", the protocol level.
    if (!refuseMqtt5_ || first.isEmpty() || (quint8(first[0]) >> 4) != 1)
        return true;
    // Each remaining-length byte with its top bit set is followed by another, so `at` stops on the
    // last one.
    int at = 1;
    while (at < first.size() && (quint8(first[at]) & 0x80) != 0)
        ++at;
    // After the length come two bytes of name length, four of "MQTT", then the level: with a
    // one-byte remaining length, at = 1 and the level is byte 8.
    const int level = at + 7;
    // A packet too short to hold the level, or any level but 5, passes.
    if (level >= first.size() || quint8(first[level]) != 5)
        return true;
    ++mqtt5Refused_;
    near->write(QByteArray::fromHex("20020001"));  // CONNACK, return code 1
    near->flush();
    near->disconnectFromHost();
    return false;
}

void CuttableLink::Accept()
{
    while (QTcpSocket* near = server_.nextPendingConnection()) {
        // Both sockets are children of this object, so the destructor finds them.
        auto* far = new QTcpSocket(this);
        near->setParent(this);
        far->connectToHost(QHostAddress::LocalHost, quint16(brokerPort_));
        // Shared by copies of fromClient so the check runs once per client.
        auto admitted = std::make_shared<bool>(false);
        // While cut or before the partner connects nothing is read, so the bytes wait in the
        // source buffer for a later call.
        auto forward = [this](QTcpSocket* from, QTcpSocket* to) {
            if (!cut_ && to->state() == QAbstractSocket::ConnectedState)
                to->write(from->readAll());
        };
        auto fromClient = [this, forward, admitted, near, far] {
            if (cut_ || far->state() != QAbstractSocket::ConnectedState)
                return;
            if (!*admitted) {
                if (refuseMqtt5_) {
                    // Peeked, not read, so the admitted CONNECT is still there to forward.
                    const QByteArray first = near->peek(16);
                    // Ten bytes hold the level for a remaining length of up to two bytes (level at
                    // index 9).
                    if (first.size() < 10)
                        return;  // the CONNECT's protocol level has not come yet
                    if (!Admit(near, first)) {
                        near->readAll();
                        far->abort();
                        return;
                    }
                }
                *admitted = true;
            }
            forward(near, far);
        };
        connect(near, &QTcpSocket::readyRead, this, fromClient);
        // Client bytes that came before the broker connection was up are sent once it connects.
        connect(far, &QTcpSocket::connected, this, fromClient);
        connect(far, &QTcpSocket::readyRead, this, [forward, near, far] { forward(far, near); });
        // While cut, a close is not passed on, leaving the other side's connection open.
        connect(near, &QTcpSocket::disconnected, far, [this, far] {
            if (!cut_)
                far->disconnectFromHost();
        });
        connect(far, &QTcpSocket::disconnected, near, [this, near] {
            if (!cut_)
                near->disconnectFromHost();
        });
        // Recorded only for Heal to abort.
        pairs_.emplace_back(near, far);
    }
}
