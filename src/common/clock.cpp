/*
 * Provides the two clocks: the system one, whose timers are single-shot Qt timers, and a virtual
 * one that keeps its running timers in a map ordered by due time and then start order. A
 * VirtualTimer registers with its clock when made and leaves it when destroyed, and its Start and
 * Stop go through the clock's Schedule and Unschedule, so the map and each timer's active flag
 * change together. Time moves only in Advance, which fires due timers one at a time, and the
 * clock's destructor orphans the timers still alive so they never call into it again.
 */
#include "common/clock.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

class QtTimer final : public Timer {
public:
    explicit QtTimer(std::function<void()> onTimeout) : onTimeout_(std::move(onTimeout))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The function may destroy this timer: it runs from a copy.
            const std::function<void()> call = onTimeout_;
            if (call)
                call();
        });
    }
    // QTimer takes an int, so the delay is clamped to 0..INT_MAX; a negative delay fires as soon
    // as the event loop runs.
    void Start(qint64 ms) override { timer_.start(int(std::clamp<qint64>(ms, 0, INT_MAX))); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> onTimeout_;
};

class SteadyClock final : public Clock {
public:
    SteadyClock() { elapsed_.start(); }
    qint64 NowMs() const override { return elapsed_.elapsed(); }
    std::unique_ptr<Timer> MakeTimer(std::function<void()> onTimeout) override
    {
        return std::make_unique<QtTimer>(std::move(onTimeout));
    }

private:
    QElapsedTimer elapsed_;
};

}  // namespace

Clock& SystemClock()
{
    // One shared instance, made on first use; its elapsed count starts then.
    static SteadyClock clock;
    return clock;
}

class VirtualClock::VirtualTimer final : public Timer {
public:
    VirtualTimer(VirtualClock& clock, std::function<void()> onTimeout)
        : clock_(&clock), onTimeout_(std::move(onTimeout))
    {
        clock_->timers_.insert(this);
    }
    ~VirtualTimer() override
    {
        if (clock_ != nullptr)
            clock_->Forget(this);
    }
    void Start(qint64 ms) override
    {
        if (clock_ != nullptr)
            clock_->Schedule(this, ms);
    }
    void Stop() override
    {
        if (clock_ != nullptr)
            clock_->Unschedule(this);
    }
    bool IsActive() const override { return active_; }

    void Fire()
    {
        const std::function<void()> call = onTimeout_;  // the function may destroy this timer
        if (call)
            call();
    }
    void Orphan() { clock_ = nullptr; }

    bool active_ = false;
    Key key_{0, 0};

private:
    VirtualClock* clock_;
    std::function<void()> onTimeout_;
};

VirtualClock::~VirtualClock()
{
    // Timers that outlive their clock never fire again, and no longer reach it.
    for (VirtualTimer* timer : timers_) {
        timer->active_ = false;
        timer->Orphan();
    }
    due_.clear();
    timers_.clear();
}

void VirtualClock::Forget(VirtualTimer* timer)
{
    Unschedule(timer);
    timers_.erase(timer);
}

std::unique_ptr<Timer> VirtualClock::MakeTimer(std::function<void()> onTimeout)
{
    return std::make_unique<VirtualTimer>(*this, std::move(onTimeout));
}

void VirtualClock::Schedule(VirtualTimer* timer, qint64 ms)
{
    Unschedule(timer);
    // Unscheduling first makes a restart replace the old entry; the start counter keeps keys
    // unique and orders timers due together: two started at time 0 for 50 ms get (50,1) and
    // (50,2).
    timer->key_ = Key{now_ + std::max<qint64>(ms, 0), ++started_};
    timer->active_ = true;
    due_.emplace(timer->key_, timer);
}

void VirtualClock::Unschedule(VirtualTimer* timer)
{
    if (!timer->active_)
        return;
    due_.erase(timer->key_);
    timer->active_ = false;
}

void VirtualClock::Advance(qint64 ms)
{
    const qint64 until = now_ + std::max<qint64>(ms, 0);
    while (!due_.empty() && due_.begin()->first.first <= until) {
        VirtualTimer* timer = due_.begin()->second;
        // The due time is set and the entry and flag cleared before firing, so the callback sees
        // that time and may restart the timer: a 100 ms timer that restarts itself fires at 100
        // and 200 in Advance(250).
        now_ = std::max(now_, due_.begin()->first.first);
        due_.erase(due_.begin());
        timer->active_ = false;
        timer->Fire();
    }
    now_ = until;
}

bool VirtualClock::AdvanceUntil(const std::function<bool()>& done, qint64 maxMs, qint64 stepMs)
{
    const qint64 until = now_ + maxMs;
    for (;;) {
        RunDue();
        if (done())
            return true;
        if (now_ >= until)
            return false;
        // At least 1 ms per step so the loop moves on, and cut to what is left so time never
        // passes `until`.
        Advance(std::min(std::max<qint64>(stepMs, 1), until - now_));
    }
}
