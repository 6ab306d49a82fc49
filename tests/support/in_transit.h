#pragma once
// What is on its way along a simulated line or network: each piece arrives by a timer of the
// clock once its transit time has passed, in the order sent when the times are equal, and none
// arrives after the carrier is destroyed.

#include "common/clock.h"

#include <functional>
#include <list>
#include <memory>

class InTransit {
public:
    explicit InTransit(Clock& clock) : clock_(clock) {}

    void Carry(qint64 transitMs, std::function<void()> arrive)
    {
        timers_.push_back(nullptr);
        const auto entry = std::prev(timers_.end());
        *entry = clock_.MakeTimer([this, entry, arrive = std::move(arrive)] {
            const std::function<void()> call = arrive;
            timers_.erase(entry);  // the timer goes: allowed from its own function
            call();
        });
        (*entry)->Start(transitMs);
    }

private:
    Clock& clock_;
    std::list<std::unique_ptr<Timer>> timers_;
};
