#pragma once

// The PLC's Ethernet unit without its socket: each request datagram is answered from the
// machine's memory (fins_frames.h), on the clock's time (a late response waits on the clock's
// timers), and misbehaves on demand. The FINS server puts it on a UDP socket (plcsim); tests put
// it on an in-process network on a virtual clock.

#include "common/clock.h"
#include "sim/machine.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace sim {

struct FinsFault {
    // Flags: the normal response with these bits set in its end code (data kept), as a PLC
    // with a CPU alarm sends it. Truncate: the normal response less its last `cut` bytes.
    // OtherSender: the response comes from another port of the PLC's address.
    enum class Kind { None, NoReply, ErrorCode, Short, Late, OtherSender, Flags, Truncate };
    Kind kind = Kind::None;
    int count = -1;             // responses left to spoil; -1 = until cleared
    uint16_t endCode = 0x1101;  // ErrorCode: the end code to answer with (no data)
    int delayMs = 0;            // Late: delay before the response
    uint16_t flags = 0x0040;    // Flags: bits ORed into the end code
    int cut = 1;                // Truncate: bytes dropped from the end
};

class FinsPeer {
public:
    enum class From { Plc, OtherSender };
    // Sends one response to whoever sent the request, from the PLC's own port or another one.
    using Reply = std::function<void(const QByteArray& datagram, From from)>;

    FinsPeer(Machine& machine, Clock& clock);
    FinsPeer(const FinsPeer&) = delete;
    FinsPeer& operator=(const FinsPeer&) = delete;

    // One request datagram. A response without a delay goes out from inside this call; a late
    // one from the clock's timer; none after the peer is destroyed.
    void Receive(const QByteArray& request, Reply reply);

    void SetFault(const FinsFault& fault) { fault_ = fault; }
    const FinsFault& Fault() const { return fault_; }
    // While holding, each response is made as usual (faults included) when its request comes
    // in, and kept instead of sent. Release sends the kept responses in order (a late one
    // still after its delay), stops holding and returns how many there were.
    void Hold() { holding_ = true; }
    int Held() const { return static_cast<int>(held_.size()); }
    int Release();
    // Requests answered so far (a response a fault withholds counts; a request the frames drop
    // does not).
    int Answered() const { return answered_; }

private:
    struct Response {
        QByteArray bytes;
        From from = From::Plc;
        int delayMs = 0;
        Reply reply;
    };
    struct Delayed {
        Response response;
        std::unique_ptr<Timer> timer;
    };
    void Send(Response response);

    Machine& machine_;
    Clock& clock_;
    FinsFault fault_;
    bool holding_ = false;
    std::vector<Response> held_;
    std::list<Delayed> delayed_;
    int answered_ = 0;
};

}  // namespace sim
