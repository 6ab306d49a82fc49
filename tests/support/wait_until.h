#pragma once
// Runs the event loop until a condition holds, for tests and test programs that wait on timers,
// sockets and child processes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

// Until `done` or `timeoutMs`; the result of `done`.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}
