// The virtual clock the station, the run and the simulated machine run on in the tests: timers
// fall due in order of their due time, then of their start, and only as the clock is moved.

#include "common/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(VirtualClock, TimersFireInOrderOfDueTimeThenStartOnlyAsTheClockMoves)
{
    VirtualClock clock;
    std::vector<std::string> fired;
    auto make = [&](const char* name) { return clock.MakeTimer([&fired, name] { fired.push_back(name); }); };
    const auto late = make("late");
    const auto first = make("first");
    const auto second = make("second");
    const auto stopped = make("stopped");
    late->Start(30);
    first->Start(10);
    second->Start(10);  // due with `first`, started after it
    stopped->Start(5);
    stopped->Stop();
    EXPECT_TRUE(first->IsActive());
    EXPECT_FALSE(stopped->IsActive());

    clock.Advance(9);
    EXPECT_TRUE(fired.empty());
    clock.Advance(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(clock.NowMs(), 10);
    first->Start(5);  // started again: due at 15, before `late`
    clock.Advance(100);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "second", "first", "late"}));
    EXPECT_EQ(clock.NowMs(), 110);
    EXPECT_EQ(clock.ActiveTimers(), 0);
}

// What the station's chains of exchanges do: a timer's function starts another at zero delay,
// restarts itself, or destroys itself; each runs at its own moment within one Advance.
TEST(VirtualClock, FunctionsStartDestroyAndRestartTimersAsTheyRun)
{
    VirtualClock clock;
    std::vector<qint64> at;
    std::unique_ptr<Timer> chained = clock.MakeTimer([&] { at.push_back(clock.NowMs()); });
    std::unique_ptr<Timer> self;
    int ticks = 0;
    self = clock.MakeTimer([&] {
        at.push_back(clock.NowMs());
        if (++ticks < 3)
            self->Start(7);
        else
            self.reset();  // destroyed from inside its own function
        chained->Start(0);
    });
    self->Start(7);
    clock.Advance(50);
    EXPECT_EQ(at, (std::vector<qint64>{7, 7, 14, 14, 21, 21}));
    EXPECT_EQ(self, nullptr);

    // Until a condition holds, in steps.
    std::unique_ptr<Timer> flag;
    bool raised = false;
    flag = clock.MakeTimer([&] { raised = true; });
    flag->Start(25);
    EXPECT_TRUE(clock.AdvanceUntil([&] { return raised; }, 1000, 10));
    EXPECT_EQ(clock.NowMs(), 50 + 30);
    EXPECT_FALSE(clock.AdvanceUntil([] { return false; }, 40, 10));
}

// A timer that outlives its clock (an object destroyed after the test's clock) never fires and
// can still be started, stopped and destroyed.
TEST(VirtualClock, ATimerThatOutlivesItsClockIsInert)
{
    std::unique_ptr<Timer> left;
    std::unique_ptr<Timer> idle;  // never started before the clock went
    bool fired = false;
    {
        VirtualClock clock;
        left = clock.MakeTimer([&] { fired = true; });
        idle = clock.MakeTimer([&] { fired = true; });
        left->Start(10);
    }
    for (Timer* timer : {left.get(), idle.get()}) {
        EXPECT_FALSE(timer->IsActive());
        timer->Start(5);
        EXPECT_FALSE(timer->IsActive());
        timer->Stop();
    }
    left.reset();
    idle.reset();
    EXPECT_FALSE(fired);
}
