#pragma once

// FINS/UDP server: answers each request datagram from the machine's memory (fins_frames.h)
// and misbehaves on demand.

#include "sim/machine.h"

#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>

#include <vector>

namespace sim {

struct FinsFault {
    // Flags: the normal response with these bits set in its end code (data kept), as a PLC
    // with a CPU alarm sends it. Truncate: the normal response less its last `cut` bytes.
    enum class Kind { None, NoReply, ErrorCode, Short, Late, OtherSender, Flags, Truncate };
    Kind kind = Kind::None;
    int count = -1;             // responses left to spoil; -1 = until cleared
    uint16_t endCode = 0x1101;  // ErrorCode: the end code to answer with (no data)
    int delayMs = 0;            // Late: delay before the response
    uint16_t flags = 0x0040;    // Flags: bits ORed into the end code
    int cut = 1;                // Truncate: bytes dropped from the end
};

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
    void SetFault(const FinsFault& fault) { fault_ = fault; }
    // While holding, each response is made as usual (faults included) when its request comes
    // in, and kept instead of sent. Release sends the kept responses in order (a late one
    // still after its delay), stops holding and returns how many there were.
    void Hold() { holding_ = true; }
    int Held() const { return static_cast<int>(held_.size()); }
    int Release();

private:
    struct Response {
        QByteArray bytes;
        QUdpSocket* sender = nullptr;
        QHostAddress to;
        quint16 toPort = 0;
        int delayMs = 0;
    };
    void OnReadyRead();
    void Send(const Response& response);

    Machine& machine_;
    QUdpSocket socket_;
    QUdpSocket other_;
    FinsFault fault_;
    bool holding_ = false;
    std::vector<Response> held_;
};

}  // namespace sim
