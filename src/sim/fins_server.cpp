#include "sim/fins_server.h"

#include "sim/fins_frames.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QTimer>

namespace sim {

FinsServer::FinsServer(Machine& machine, QObject* parent) : QObject(parent), machine_(machine)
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
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QByteArray data = datagram.data();
        machine_.AdvanceToNow();
        const auto response = fins::Respond(std::span(reinterpret_cast<const uint8_t*>(data.constData()),
                                                      static_cast<std::size_t>(data.size())),
                                            machine_);
        if (!response)
            continue;

        std::vector<uint8_t> bytes = response->bytes;
        QUdpSocket* sender = &socket_;
        int delayMs = 0;
        const FinsFault fault = fault_;
        if (fault.kind != FinsFault::Kind::None && fault_.count != 0) {
            if (fault_.count > 0 && --fault_.count == 0)
                fault_ = FinsFault{};
            switch (fault.kind) {
            case FinsFault::Kind::NoReply:
                continue;
            case FinsFault::Kind::ErrorCode:
                bytes = fins::ResponseStart(std::span(reinterpret_cast<const uint8_t*>(data.constData()),
                                                      static_cast<std::size_t>(data.size())),
                                            fault.endCode);
                break;
            case FinsFault::Kind::Short:
                bytes.resize(14);
                break;
            case FinsFault::Kind::Late:
                delayMs = fault.delayMs;
                break;
            case FinsFault::Kind::OtherSender:
                sender = &other_;
                break;
            case FinsFault::Kind::Flags:
                if (bytes.size() >= 14) {
                    bytes[12] = static_cast<uint8_t>(bytes[12] | (fault.flags >> 8));
                    bytes[13] = static_cast<uint8_t>(bytes[13] | (fault.flags & 0xFF));
                }
                break;
            case FinsFault::Kind::Truncate:
                bytes.resize(bytes.size() > static_cast<std::size_t>(fault.cut)
                                 ? bytes.size() - static_cast<std::size_t>(fault.cut)
                                 : 0);
                break;
            case FinsFault::Kind::None:
                break;
            }
        }
        Response out{
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
            sender, datagram.senderAddress(), static_cast<quint16>(datagram.senderPort()), delayMs};
        if (holding_)
            held_.push_back(std::move(out));
        else
            Send(out);
    }
}

int FinsServer::Release()
{
    const int released = Held();
    holding_ = false;
    const std::vector<Response> responses = std::move(held_);
    held_.clear();
    for (const Response& response : responses)
        Send(response);
    return released;
}

void FinsServer::Send(const Response& response)
{
    if (response.delayMs > 0) {
        QPointer<QUdpSocket> target(response.sender);
        QTimer::singleShot(response.delayMs, this, [target, response] {
            if (target)
                target->writeDatagram(response.bytes, response.to, response.toPort);
        });
    } else {
        response.sender->writeDatagram(response.bytes, response.to, response.toPort);
    }
}

}  // namespace sim
