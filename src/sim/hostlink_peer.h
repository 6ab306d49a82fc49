#pragma once

// The PLC's end of a Host Link line, without the line: command bytes come in as they arrive,
// each complete command is answered from the machine, and the reply leaves through a function,
// on the clock's time (a late or slow reply waits on the clock's timers). It misbehaves on
// demand. The Host Link slave puts it on a file descriptor (plcsim); tests put it at the far end
// of an in-process line on a virtual clock. The framing is in hostlink_frames.h.

#include "common/clock.h"
#include "sim/hostlink_frames.h"
#include "sim/machine.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct HostLinkFault {
    hostlink::FaultKind kind = hostlink::FaultKind::None;
    int count = -1;           // replies left to spoil; -1 = until cleared
    std::string code = "15";  // end code for ErrorCode and ShortError
    char extra = '\n';        // character for ExtraChar
    int delayMs = 0;          // Slow: between characters; Late: before the reply
};

class HostLinkPeer {
public:
    // Called with each piece of a reply as it leaves the PLC, in order.
    using Send = std::function<void(const std::string& bytes)>;

    HostLinkPeer(Machine& machine, Clock& clock, Send send);
    HostLinkPeer(const HostLinkPeer&) = delete;
    HostLinkPeer& operator=(const HostLinkPeer&) = delete;

    // Bytes that came in off the line. A reply without a delay leaves from inside this call.
    void Receive(std::string_view bytes);

    void SetFault(const HostLinkFault& fault) { fault_ = fault; }
    const HostLinkFault& Fault() const { return fault_; }
    hostlink::PlcMode Mode() const { return mode_; }
    void SetMode(hostlink::PlcMode mode) { mode_ = mode; }
    // While holding, each reply is made as usual (faults included) when its command comes in,
    // and kept instead of sent. Release sends the kept replies in order, as they would have
    // gone, stops holding and returns how many there were.
    void Hold() { holding_ = true; }
    bool Holding() const { return holding_; }
    int Held() const { return static_cast<int>(held_.size()); }
    int Release();
    // Drops the replies on their way out and the kept ones (the line is gone).
    void Drop();
    // Commands answered so far (a reply a fault withholds counts; a command for another unit
    // does not).
    int Answered() const { return answered_; }

    // Called when a command has come in whole, with its characters on the line (the CR
    // included), before it is answered.
    std::function<void(std::size_t characters)> onCommand;

private:
    struct Chunk {
        std::string bytes;
        int delayMs = 0;  // waited before the chunk leaves
    };
    void Answer(const std::string& frame);
    void Pump();

    Machine& machine_;
    Send send_;
    hostlink::FrameAssembler assembler_;
    hostlink::PlcMode mode_ = hostlink::PlcMode::Run;
    HostLinkFault fault_;
    std::deque<Chunk> out_;
    bool holding_ = false;
    std::deque<std::vector<Chunk>> held_;  // one entry a reply
    std::unique_ptr<Timer> delay_;
    int answered_ = 0;
};

}  // namespace sim
