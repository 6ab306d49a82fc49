#pragma once
// Waits of the benches that drive a station: the event loop runs until what the bench waits for
// holds, looked at whenever the station tells something.

#include "link/station.h"

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Runs the event loop until `done` holds, checked whenever the station tells something, or
// maxMs have passed; returns whether it holds.
inline bool RunUntil(plc::Station& station, const std::function<bool()>& done, int maxMs)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(&station, &plc::Station::linkChanged, &loop, check);
    QObject::connect(&station, &plc::Station::flagsChanged, &loop, check);
    QObject::connect(&station, &plc::Station::activityChanged, &loop, check);
    QObject::connect(&station, &plc::Station::polled, &loop, check);
    QObject::connect(&station, &plc::Station::writeDone, &loop, check);
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
