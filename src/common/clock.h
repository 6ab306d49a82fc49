#pragma once
// Time for the parts that measure: the station's time-outs and polls, the run, the simulated
// machine. The program runs on the system's monotonic clock and Qt's timers; tests run on a
// virtual clock that moves only when told, so that a lost link, a machine cycle or a late reply
// is tested in milliseconds of real time, and the same way every time.

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

// A single-shot timer made by a clock. Destroying it stops it: its function is never called
// afterwards. The function may destroy the timer, or start it again.
class Timer {
public:
    virtual ~Timer() = default;
    // Calls the timer's function once, ms from now (0 or less: as soon as the clock runs timers).
    // Starting a timer that runs starts it afresh.
    virtual void Start(qint64 ms) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale: only differences mean anything.
    virtual qint64 NowMs() const = 0;
    virtual std::unique_ptr<Timer> MakeTimer(std::function<void()> onTimeout) = 0;
};

// The system's monotonic clock; its timers are Qt's precise timers of the calling thread.
Clock& SystemClock();

// A clock whose time moves only by Advance. Its timers fall due in order of their due time
// (those due at the same moment in the order they were started).
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    qint64 NowMs() const override { return now_; }
    std::unique_ptr<Timer> MakeTimer(std::function<void()> onTimeout) override;

    // Moves time on by ms, stopping at each timer's due time to call its function.
    void Advance(qint64 ms);
    // Calls the functions of the timers due now (zero-delay ones started by others included).
    void RunDue() { Advance(0); }
    // Moves time on in steps of stepMs until `done` holds (checked before each step) or
    // maxMs have passed; returns whether `done` held.
    bool AdvanceUntil(const std::function<bool()>& done, qint64 maxMs, qint64 stepMs = 1);
    // Timers that run now.
    int ActiveTimers() const { return int(due_.size()); }

private:
    class VirtualTimer;
    using Key = std::pair<qint64, quint64>;  // due time, start order
    void Schedule(VirtualTimer* timer, qint64 ms);
    void Unschedule(VirtualTimer* timer);
    void Forget(VirtualTimer* timer);

    qint64 now_ = 0;
    quint64 started_ = 0;
    std::map<Key, VirtualTimer*> due_;
    std::set<VirtualTimer*> timers_;  // every timer made and not yet destroyed
};
