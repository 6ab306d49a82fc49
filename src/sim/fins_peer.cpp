/*
 * Answers FINS requests for the simulator. Each request first advances the machine to the clock's
 * time, gets its response from the frame functions, and may then be spoiled by the configured
 * fault. The response is then sent at once, held until Release, or sent after a delay through a
 * clock timer. The fault is spent once per answered request; a negative count never runs out.
 */
#include "sim/fins_peer.h"

#include "sim/fins_frames.h"

#include <span>

namespace sim {

namespace {

std::span<const uint8_t> Bytes(const QByteArray& data)
{
    return std::span(reinterpret_cast<const uint8_t*>(data.constData()),
                     static_cast<std::size_t>(data.size()));
}

}  // namespace

FinsPeer::FinsPeer(Machine& machine, Clock& clock) : machine_(machine), clock_(clock) {}

void FinsPeer::Receive(const QByteArray& request, Reply reply)
{
    machine_.AdvanceToNow();
    const auto response = fins::Respond(Bytes(request), machine_);
    if (!response)
        return;
    // Counts every request that got a response, including one a NoReply fault then swallows.
    ++answered_;

    std::vector<uint8_t> bytes = response->bytes;
    Response out{{}, From::Plc, 0, std::move(reply)};
    // A copy, because the fault may be reset to none just below when its count runs out, and this
    // request still needs its kind and values.
    const FinsFault fault = fault_;
    if (fault.kind != FinsFault::Kind::None && fault_.count != 0) {
        if (fault_.count > 0 && --fault_.count == 0)
            fault_ = FinsFault{};
        switch (fault.kind) {
        case FinsFault::Kind::NoReply:
            return;
        case FinsFault::Kind::ErrorCode:
            // Replaces the whole response, data included, with a bare response start carrying the
            // fault's end code.
            bytes = fins::ResponseStart(Bytes(request), fault.endCode);
            break;
        case FinsFault::Kind::Short:
            bytes.resize(14);
            break;
        case FinsFault::Kind::Late:
            out.delayMs = fault.delayMs;
            break;
        case FinsFault::Kind::OtherSender:
            out.from = From::OtherSender;
            break;
        case FinsFault::Kind::Flags:
            if (bytes.size() >= 14) {
                bytes[12] = static_cast<uint8_t>(bytes[12] | (fault.flags >> 8));
                bytes[13] = static_cast<uint8_t>(bytes[13] | (fault.flags & 0xFF));
            }
            break;
        case FinsFault::Kind::Truncate:
            // Cuts `cut` bytes from the end, and leaves nothing when the cut is as long as the
            // response: 20 bytes cut by 6 leave 14.
            bytes.resize(bytes.size() > static_cast<std::size_t>(fault.cut)
                             ? bytes.size() - static_cast<std::size_t>(fault.cut)
                             : 0);
            break;
        case FinsFault::Kind::None:
            break;
        }
    }
    out.bytes = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (holding_)
        held_.push_back(std::move(out));
    else
        Send(std::move(out));
}

int FinsPeer::Release()
{
    const int released = Held();
    holding_ = false;
    // Taken out before sending, so a reply that leads to another Receive cannot change the vector
    // being walked.
    std::vector<Response> responses = std::move(held_);
    held_.clear();
    for (Response& response : responses)
        Send(std::move(response));
    return released;
}

void FinsPeer::Send(Response response)
{
    if (response.delayMs <= 0) {
        response.reply(response.bytes, response.from);
        return;
    }
    // The entry is stored before its timer exists, because the timer's function needs the entry's
    // place to erase it.
    delayed_.push_back(Delayed{std::move(response), nullptr});
    const auto entry = std::prev(delayed_.end());
    entry->timer = clock_.MakeTimer([this, entry] {
        // Moved out before the erase, because erasing destroys the entry along with the timer that
        // runs this function.
        const Response due = std::move(entry->response);
        delayed_.erase(entry);  // the timer goes with it: allowed from its own function
        due.reply(due.bytes, due.from);
    });
    entry->timer->Start(entry->response.delayMs);
}

}  // namespace sim
