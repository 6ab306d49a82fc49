#pragma once

// Host Link slave on a file descriptor (the master side of a pseudo-terminal or a serial
// device): reads commands as they come, answers each from the machine, and misbehaves on
// demand. The framing is in hostlink_frames.h.

#include "sim/hostlink_frames.h"
#include "sim/machine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct HostLinkFault {
    hostlink::FaultKind kind = hostlink::FaultKind::None;
    int count = -1;           // replies left to spoil; -1 = until cleared
    std::string code = "15";  // end code for ErrorCode and ShortError
    char extra = '\n';        // character for ExtraChar
    int delayMs = 0;          // Slow: between characters; Late: before the reply
};

class HostLinkSlave : public QObject {
    Q_OBJECT
public:
    // Does not own `fd`; the caller closes it after destroying the slave (or calling Detach).
    HostLinkSlave(Machine& machine, int fd, QObject* parent = nullptr);
    ~HostLinkSlave() override;

    void SetFault(const HostLinkFault& fault) { fault_ = fault; }
    const HostLinkFault& Fault() const { return fault_; }
    hostlink::PlcMode Mode() const { return mode_; }
    void SetMode(hostlink::PlcMode mode) { mode_ = mode; }
    // Paces the replies as a serial line at this many bit/s would (11 bits a character: start,
    // 7 data, parity, 2 stop): a reply starts only once its command could have come in over the
    // line, and each character is written when it would have been wholly sent. 0 (the default)
    // writes as fast as the descriptor takes them.
    void SetLineRate(int bitsPerSecond);
    // While holding, each reply is made as usual (faults included) when its command comes in,
    // and kept instead of sent. Release sends the kept replies in order, as they would have
    // gone, stops holding and returns how many there were.
    void Hold() { holding_ = true; }
    bool Holding() const { return holding_; }
    int Held() const { return static_cast<int>(held_.size()); }
    int Release();
    void Detach();  // stop reading and writing the descriptor
    int Fd() const { return fd_; }

signals:
    void ioError(const QString& message);

private:
    struct Chunk {
        std::string bytes;
        int delayMs = 0;
    };
    void OnReadable();
    void Answer(const std::string& frame);
    void Pump();
    void WriteNow(const std::string& bytes);
    void WriteRaw(const char* bytes, std::size_t size);
    void PaceOut();

    Machine& machine_;
    int fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    hostlink::FrameAssembler assembler_;
    hostlink::PlcMode mode_ = hostlink::PlcMode::Run;
    HostLinkFault fault_;
    std::deque<Chunk> out_;
    bool holding_ = false;
    std::deque<std::vector<Chunk>> held_;  // one entry a reply
    QTimer delay_;
    // Pacing at the line rate.
    qint64 characterNs_ = 0;  // 0 = no pacing
    QElapsedTimer clock_;
    qint64 commandInNs_ = 0;     // when the last command would have come in whole
    std::string paced_;          // characters on their way out
    std::size_t pacedSent_ = 0;  // of paced_, already written
    qint64 pacedStartNs_ = 0;    // when the first of paced_ began to leave
    QTimer paceTimer_;
};

}  // namespace sim
