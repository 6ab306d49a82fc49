#include "link/qt_udp_port.h"

#include "link/errors.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

namespace plc {

namespace {

class QtUdpPort final : public UdpPort {
public:
    QtUdpPort()
    {
        QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this] {
            if (inCall_ > 0) {
                Later([this] { TellReadyRead(); });
                return;
            }
            TellReadyRead();
        });
        QObject::connect(&socket_, &QUdpSocket::connected, &socket_, [this] { Connected(); });
        QObject::connect(&socket_, &QAbstractSocket::errorOccurred, &socket_,
                         [this](QAbstractSocket::SocketError error) { OnError(error); });
    }

    ~QtUdpPort() override
    {
        QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
        Disconnect();
    }

    void ConnectTo(const QString& host, quint16 port, std::function<void(const QString& error)> done) override
    {
        const InCall call(*this);
        Disconnect();
        const quint64 attempt = attempt_;
        peerText_ = QStringLiteral("%1:%2").arg(host).arg(port);
        connecting_ = std::move(done);
        QHostAddress address;
        if (address.setAddress(host)) {
            Start(address, port);
            return;
        }
        QHostInfo::lookupHost(host, &socket_, [this, attempt, port](const QHostInfo& info) {
            if (attempt != attempt_)
                return;
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                EndConnecting(QStringLiteral("%1: no se puede resolver el equipo: %2")
                                  .arg(peerText_, info.errorString()));
                return;
            }
            QHostAddress chosen = info.addresses().first();
            for (const QHostAddress& candidate : info.addresses()) {
                if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                    chosen = candidate;
                    break;
                }
            }
            const InCall call(*this);
            Start(chosen, port);
        });
    }

    void Disconnect() override
    {
        // A name still being looked up is left to finish in the background: its result is
        // dropped (Qt 6.4 leaks the function of a lookup it is told to abort).
        ++attempt_;
        connecting_ = nullptr;
        if (socket_.state() != QAbstractSocket::UnconnectedState || socket_.isOpen())
            socket_.abort();
    }

    bool IsConnected() const override { return socket_.state() == QAbstractSocket::ConnectedState; }

    void Send(const QByteArray& datagram) override
    {
        const InCall call(*this);
        if (!IsConnected())
            throw EPortError(QStringLiteral("%1: el cliente UDP no está conectado")
                                 .arg(peerText_.isEmpty() ? QStringLiteral("FINS") : peerText_));
        if (socket_.write(datagram) != datagram.size())
            throw EPortError(failure(QStringLiteral("fallo de envío")));
    }

    std::optional<QByteArray> TakeDatagram(int maxBytes) override
    {
        const InCall call(*this);
        if (!IsConnected() || !socket_.hasPendingDatagrams())
            return std::nullopt;
        QByteArray datagram(std::max(maxBytes, 0), '\0');
        const qint64 size = socket_.readDatagram(datagram.data(), datagram.size());
        if (size < 0)
            return std::nullopt;
        datagram.truncate(size);
        return datagram;
    }

private:
    class InCall {
    public:
        explicit InCall(QtUdpPort& port) : port_(port) { ++port_.inCall_; }
        ~InCall() { --port_.inCall_; }
        InCall(const InCall&) = delete;
        InCall& operator=(const InCall&) = delete;

    private:
        QtUdpPort& port_;
    };

    // Runs `step` on the next turn of the event loop, unless the port has been disconnected,
    // connected afresh or destroyed meanwhile.
    void Later(std::function<void()> step)
    {
        QMetaObject::invokeMethod(
            &socket_,
            [this, attempt = attempt_, step = std::move(step)] {
                if (attempt == attempt_)
                    step();
            },
            Qt::QueuedConnection);
    }

    void TellReadyRead()
    {
        if (onReadyRead && IsConnected())
            onReadyRead();
    }

    void Start(const QHostAddress& peer, quint16 port)
    {
        const QHostAddress local = peer.protocol() == QAbstractSocket::IPv6Protocol
                                       ? QHostAddress(QHostAddress::AnyIPv6)
                                       : QHostAddress(QHostAddress::AnyIPv4);
        if (!socket_.bind(local, 0)) {
            EndConnecting(failure(QStringLiteral("no se puede abrir el socket")));
            return;
        }
        socket_.connectToHost(peer, port);
        // A UDP socket is usually connected from inside the call.
        if (IsConnected())
            Connected();
    }

    void Connected()
    {
        if (connecting_)
            EndConnecting(QString());
    }

    // The connect attempt has ended: its `done` hears of it on the next turn, never inside a call.
    void EndConnecting(const QString& error)
    {
        std::function<void(const QString&)> done = std::move(connecting_);
        connecting_ = nullptr;
        if (done)
            Later([done, error] { done(error); });
    }

    void OnError(QAbstractSocket::SocketError error)
    {
        if (connecting_) {
            const QString text = failure(QStringLiteral("no se puede conectar"));
            socket_.abort();
            EndConnecting(text);
            return;
        }
        // The call that met the error throws it. A PLC that does not listen on the port answers
        // with an ICMP refusal, which the socket may report: the read then times out as with no
        // answer at all.
        if (inCall_ > 0 || error == QAbstractSocket::ConnectionRefusedError || !IsConnected())
            return;
        const QString text = failure(QStringLiteral("fallo de recepción"));
        if (onError)
            onError(text);
    }

    QString failure(const QString& what) const
    {
        return QStringLiteral("%1: %2: %3").arg(peerText_, what, socket_.errorString());
    }

    QUdpSocket socket_;
    QString peerText_;
    std::function<void(const QString&)> connecting_;  // the connect attempt under way
    quint64 attempt_ = 0;  // bumped by Disconnect: what an earlier attempt left queued is dropped
    int inCall_ = 0;
};

}  // namespace

std::unique_ptr<UdpPort> CreateQtUdpPort() { return std::make_unique<QtUdpPort>(); }

}  // namespace plc
