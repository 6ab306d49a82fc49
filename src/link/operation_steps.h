#pragma once
// The steps of the one operation a protocol runs at a time. An operation begins on the clock's
// next turn, never inside the call that asked for it, so that its `done` is always called later.
// Close and a new Open cancel it: a step that calls out to the station (activity, exchange
// counts) and then goes on first checks that its operation still stands, since the station may
// have closed the link, opened it again or destroyed the protocol meanwhile.

#include "common/clock.h"

#include <functional>
#include <memory>

namespace plc {

class OperationSteps {
public:
    explicit OperationSteps(Clock& clock);
    OperationSteps(const OperationSteps&) = delete;
    OperationSteps& operator=(const OperationSteps&) = delete;

    // Runs `first` as soon as the clock runs timers.
    void Begin(std::function<void()> first);
    // Drops the operation: a first step not run yet never runs, and StillOn of its tokens is false.
    void Cancel();

    // Taken by a step before it calls out; true afterwards while its operation stands.
    class Token {
    public:
        bool StillOn() const
        {
            const std::shared_ptr<const unsigned> current = epoch_.lock();
            return current && *current == taken_;
        }

    private:
        friend class OperationSteps;
        Token(std::weak_ptr<const unsigned> epoch, unsigned taken) : epoch_(std::move(epoch)), taken_(taken)
        {}
        std::weak_ptr<const unsigned> epoch_;
        unsigned taken_;
    };
    Token Take() const { return Token(epoch_, *epoch_); }

private:
    std::shared_ptr<unsigned> epoch_ = std::make_shared<unsigned>(0);
    std::function<void()> first_;
    std::unique_ptr<Timer> start_;
};

}  // namespace plc
