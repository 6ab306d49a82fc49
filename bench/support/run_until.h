#pragma once
// The benches' waits: the event loop runs (timers, sockets, the station's exchanges) until what
// the bench waits for holds.

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the event loop until `done` holds (checked every millisecond) or maxMs have passed;
// returns whether it holds. Without `done`, runs it for maxMs.
inline bool RunUntil(const std::function<bool()>& done, int maxMs)
{
    if (done && done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done && done())
            loop.quit();
    });
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return done && done();
}

inline void RunFor(int ms) { RunUntil({}, ms); }
