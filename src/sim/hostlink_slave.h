#pragma once

// Host Link slave on a file descriptor (the master side of a pseudo-terminal or a serial
// device): the PLC's end of the line (hostlink_peer.h) on the system's clock, reading commands
// as they come and writing the replies, paced at a line rate if asked.

#include "sim/hostlink_peer.h"
#include "sim/machine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <string>

namespace sim {

class HostLinkSlave : public QObject {
    Q_OBJECT
public:
    // Does not own `fd`; the caller closes it after destroying the slave (or calling Detach).
    HostLinkSlave(Machine& machine, int fd, QObject* parent = nullptr);
    ~HostLinkSlave() override;

    // What the PLC answers and when: its mode, faults, held replies.
    HostLinkPeer& Peer() { return peer_; }
    // Paces the replies as a serial line at this many bit/s would (11 bits a character: start,
    // 7 data, parity, 2 stop): a reply starts only once its command could have come in over the
    // line, and each character is written when it would have been wholly sent. 0 (the default)
    // writes as fast as the descriptor takes them.
    void SetLineRate(int bitsPerSecond);
    void Detach();  // stop reading and writing the descriptor
    int Fd() const { return fd_; }

signals:
    void ioError(const QString& message);

private:
    void OnReadable();
    void WriteNow(const std::string& bytes);
    void WriteRaw(const char* bytes, std::size_t size);
    void PaceOut();

    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Pacing at the line rate.
    qint64 characterNs_ = 0;  // 0 = no pacing
    QElapsedTimer clock_;
    qint64 commandInNs_ = 0;     // when the last command would have come in whole
    std::string paced_;          // characters on their way out
    std::size_t pacedSent_ = 0;  // of paced_, already written
    qint64 pacedStartNs_ = 0;    // when the first of paced_ began to leave
    QTimer paceTimer_;
    HostLinkPeer peer_;  // last: its replies stop before the line's state goes
};

}  // namespace sim
