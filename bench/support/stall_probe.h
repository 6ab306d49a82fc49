#pragma once
// The window thread's responsiveness as an operator would feel it: a precise 1 ms timer on the
// thread that runs the window, and the largest gap between two of its ticks beyond the 1 ms it
// was asked for (what the window system would have waited for an answer), beside the most time
// the thread itself worked in such a gap (the rest is what other programs took from it).
// Benches start a probe, run the work, and print it.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            worst_ = std::max(worst_, now - last_);
            worstCpu_ = std::max(worstCpu_, cpu - lastCpu_);
            last_ = now;
            lastCpu_ = cpu;
        });
    }
    void Start()
    {
        worst_ = worstCpu_ = 0;
        clock_.start();
        last_ = 0;
        lastCpu_ = ThreadCpuNs();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    // The worst stall so far, in ms.
    double StallMs() const { return std::max<qint64>(0, worst_ - 1000000) / 1e6; }
    // The most time the window's thread itself worked between two ticks, in ms.
    double BusyMs() const { return worstCpu_ / 1e6; }

private:
    static qint64 ThreadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worst_ = 0;
    qint64 lastCpu_ = 0;
    qint64 worstCpu_ = 0;
};
