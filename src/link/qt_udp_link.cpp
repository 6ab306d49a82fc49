/*
 * Blocking UDP client bound to one peer. ConnectTo aborts any previous socket, resolves the host,
 * binds an ephemeral local port of the peer's address family and connects, keeping the peer text
 * and receive time-out for later calls. Send and ReceiveBefore need a connected socket. Receive is
 * ReceiveBefore with a deadline taken from the stored time-out. Failures throw EPortError with the
 * peer text, the step and the socket's error string.
 */
#include "link/qt_udp_link.h"

#include "link/errors.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

#include <climits>

namespace plc {

namespace {

class QtUdpLink final : public UdpLink {
public:
    void ConnectTo(const QString& host, quint16 port, int receiveTimeoutMs) override
    {
        // Aborting first returns the socket to the unconnected state, which bind needs on a
        // reconnect.
        Disconnect();
        peerText_ = QStringLiteral("%1:%2").arg(host).arg(port);
        receiveTimeoutMs_ = receiveTimeoutMs;
        const QHostAddress peer = resolve(host);
        const QHostAddress local = peer.protocol() == QAbstractSocket::IPv6Protocol
                                       ? QHostAddress(QHostAddress::AnyIPv6)
                                       : QHostAddress(QHostAddress::AnyIPv4);
        if (!socket_.bind(local, 0))
            fail(QStringLiteral("no se puede abrir el socket"));
        socket_.connectToHost(peer, port);
        // A zero or negative receive time-out still gives the connect 1000 ms.
        if (!socket_.waitForConnected(receiveTimeoutMs_ > 0 ? receiveTimeoutMs_ : 1000))
            fail(QStringLiteral("no se puede conectar"));
    }

    void Disconnect() override
    {
        if (socket_.state() != QAbstractSocket::UnconnectedState) {
            socket_.abort();
        }
    }

    bool IsConnected() const override { return socket_.state() == QAbstractSocket::ConnectedState; }

    void DiscardPending() override
    {
        if (!IsConnected())
            return;
        while (socket_.hasPendingDatagrams()) {
            // A null buffer with size zero drops the datagram without copying it.
            if (socket_.readDatagram(nullptr, 0) < 0)
                break;
        }
    }

    void Send(const QByteArray& datagram) override
    {
        requireConnected();
        if (socket_.write(datagram) != datagram.size())
            fail(QStringLiteral("fallo de envío"));
    }

    QByteArray Receive(int maxBytes) override
    {
        // A negative time-out becomes 0, an already expired deadline, so only a datagram already
        // pending is returned. A time-out gives an empty array, the same as an empty datagram.
        return ReceiveBefore(maxBytes, QDeadlineTimer(std::max(receiveTimeoutMs_, 0))).value_or(QByteArray());
    }

    std::optional<QByteArray> ReceiveBefore(int maxBytes, const QDeadlineTimer& deadline) override
    {
        requireConnected();
        while (!socket_.hasPendingDatagrams()) {
            const qint64 remaining = deadline.remainingTime();
            if (remaining == 0)
                return std::nullopt;
            // A deadline that never expires reports -1, so this loop keeps waiting; -1 also makes
            // waitForReadyRead wait without limit.
            if (!socket_.waitForReadyRead(static_cast<int>(std::min<qint64>(remaining, INT_MAX)))) {
                // A timeout or unknown error counts as no datagram, not as a failure.
                if (socket_.error() != QAbstractSocket::SocketTimeoutError &&
                    socket_.error() != QAbstractSocket::UnknownSocketError)
                    fail(QStringLiteral("fallo de recepción"));
                return std::nullopt;
            }
        }
        // With maxBytes 0 the buffer is empty and the datagram read is truncated to nothing.
        QByteArray datagram(std::max(maxBytes, 0), '\0');
        const qint64 size = socket_.readDatagram(datagram.data(), datagram.size());
        if (size < 0)
            fail(QStringLiteral("fallo de recepción"));
        datagram.truncate(size);
        return datagram;
    }

    int ReceiveTimeoutMs() const override { return receiveTimeoutMs_; }

private:
    QHostAddress resolve(const QString& host)
    {
        QHostAddress address;
        if (address.setAddress(host))
            return address;
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            throw EPortError(
                QStringLiteral("%1: no se puede resolver el equipo: %2").arg(peerText_, info.errorString()));
        for (const QHostAddress& candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
                return candidate;
        }
        return info.addresses().first();
    }

    void requireConnected() const
    {
        if (!IsConnected())
            throw EPortError(QStringLiteral("%1: el cliente UDP no está conectado")
                                 .arg(peerText_.isEmpty() ? QStringLiteral("FINS") : peerText_));
    }

    [[noreturn]] void fail(const QString& what)
    {
        const QString text = QStringLiteral("%1: %2: %3").arg(peerText_, what, socket_.errorString());
        throw EPortError(text);
    }

    QUdpSocket socket_;
    QString peerText_;
    int receiveTimeoutMs_ = 1000;
};

}  // namespace

std::unique_ptr<UdpLink> CreateQtUdpLink() { return std::make_unique<QtUdpLink>(); }

}  // namespace plc
