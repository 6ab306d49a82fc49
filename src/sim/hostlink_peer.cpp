/*
 * Bytes pass through the assembler, and each frame is answered by Respond once the machine has
 * been brought up to the clock's time. The reply may be spoiled by the current fault and is split
 * into delayed chunks. Chunks queue in out_, which Pump sends out, waiting on the single delay_
 * timer whenever a chunk carries a delay. While holding, whole replies are parked in held_
 * instead.
 */
#include "sim/hostlink_peer.h"

namespace sim {

using hostlink::FaultKind;

HostLinkPeer::HostLinkPeer(Machine& machine, Clock& clock, Send send)
    : machine_(machine), send_(std::move(send)), delay_(clock.MakeTimer([this] { Pump(); }))
{}

void HostLinkPeer::Receive(std::string_view bytes)
{
    for (const char byte : bytes) {
        if (auto frame = assembler_.Feed(byte))
            Answer(*frame);
    }
}

void HostLinkPeer::Answer(const std::string& frame)
{
    // The assembler strips the CR, so one is added back to the count.
    if (onCommand)
        onCommand(frame.size() + 1);
    machine_.AdvanceToNow();
    std::string reply = hostlink::Respond(frame, machine_, mode_);
    if (reply.empty())
        return;  // not for us: no reply, and no fault used up
    ++answered_;
    // The fault is copied first because the countdown can reset fault_. With count 1, this reply
    // is spoiled and fault_ is cleared.
    const HostLinkFault fault = fault_;
    std::vector<Chunk> chunks;
    if (fault.kind != FaultKind::None && fault_.count != 0) {
        if (fault_.count > 0 && --fault_.count == 0)
            fault_ = HostLinkFault{};
        reply = hostlink::ApplyFault(reply, fault.kind, fault.code, fault.extra);
        if (reply.empty())
            return;
        if (fault.kind == FaultKind::Late) {
            chunks.push_back({reply, fault.delayMs});
        } else if (fault.kind == FaultKind::Slow) {
            // Each character leaves as its own chunk. A 10-character reply with delayMs 5 takes 45
            // ms.
            for (std::size_t i = 0; i < reply.size(); ++i)
                chunks.push_back({std::string(1, reply[i]), i == 0 ? 0 : fault.delayMs});
        } else {
            chunks.push_back({reply, 0});
        }
    } else {
        chunks.push_back({reply, 0});
    }
    if (holding_) {
        held_.push_back(std::move(chunks));
        return;
    }
    out_.insert(out_.end(), chunks.begin(), chunks.end());
    Pump();
}

int HostLinkPeer::Release()
{
    const int released = Held();
    holding_ = false;
    for (const std::vector<Chunk>& reply : held_)
        out_.insert(out_.end(), reply.begin(), reply.end());
    held_.clear();
    Pump();
    return released;
}

void HostLinkPeer::Drop()
{
    delay_->Stop();
    out_.clear();
    held_.clear();
}

void HostLinkPeer::Pump()
{
    // Only one timer exists. A delayed chunk starts it and has its delay zeroed, so the timer's
    // Pump sends it. Chunks behind it wait, so delays add up in order.
    while (!out_.empty() && !delay_->IsActive()) {
        Chunk& chunk = out_.front();
        if (chunk.delayMs > 0) {
            delay_->Start(chunk.delayMs);
            chunk.delayMs = 0;
            return;
        }
        const std::string bytes = std::move(chunk.bytes);
        out_.pop_front();
        send_(bytes);
    }
}

}  // namespace sim
