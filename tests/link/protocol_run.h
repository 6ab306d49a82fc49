#pragma once
// A protocol on its own, without a station: what the station lends it (settings, environment,
// the activity, exchange and failure reports, recorded here), and a runner that starts one of its
// operations and waits for its `done` — on a virtual clock by advancing it, on the system's clock
// by running the event loop. The runner checks that `done` is never called from inside the call.

#include "common/clock.h"
#include "link/plc_protocol.h"
#include "link/station_settings.h"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// COM1 at the speed the station file gives; a FINS PLC at netAddress.
inline plc::StationSettings TestStationSettings(const QString& netAddress = QString())
{
    plc::StationSettings settings;
    settings.portNumber = 1;
    settings.baudRate = 57600;
    settings.netAddress = netAddress;
    return settings;
}

struct RecordedStation {
    explicit RecordedStation(plc::LinkEnvironment environment,
                             plc::StationSettings settings = TestStationSettings())
        : settings(std::move(settings)), environment(std::move(environment))
    {}
    RecordedStation(const RecordedStation&) = delete;
    RecordedStation& operator=(const RecordedStation&) = delete;

    plc::StationSettings settings;
    plc::LinkEnvironment environment;
    int failCount = 0;                 // readFailed
    std::vector<bool> exchanges;       // noteExchange, in order
    int readingShown = 0;              // showActivity(true, false)
    std::function<void()> onExchange;  // run after each noteExchange (a station that acts on it)

    plc::PlcStationLink link{settings, environment,
                             [this](bool reading, bool writing) {
                                 if (reading && !writing)
                                     ++readingShown;
                             },
                             [this](bool answered) {
                                 exchanges.push_back(answered);
                                 if (onExchange)
                                     onExchange();
                             },
                             [this] { ++failCount; }};
};

class ProtocolRun {
public:
    // On `clock`; without one on the system's clock and the event loop.
    explicit ProtocolRun(VirtualClock* clock = nullptr) : clock_(clock) {}

    // Starts an operation (`start` hands it the done function) and waits up to maxMs for its end.
    template <class Result>
    Result Await(const std::function<void(std::function<void(Result)>)>& start, qint64 maxMs = 10000)
    {
        struct State {
            std::optional<Result> result;
            bool inCall = true;
            bool calledInside = false;
            int calls = 0;
            QEventLoop* loop = nullptr;
        };
        const auto state = std::make_shared<State>();
        const qint64 began = Now();
        QEventLoop loop;
        state->loop = &loop;
        start([state](Result result) {
            state->calledInside = state->calledInside || state->inCall;
            ++state->calls;
            state->result = std::move(result);
            if (state->loop != nullptr)
                state->loop->quit();
        });
        state->inCall = false;
        EXPECT_FALSE(state->calledInside) << "done was called from inside the call";
        if (!state->result) {
            if (clock_ != nullptr) {
                clock_->AdvanceUntil([&] { return state->result.has_value(); }, maxMs);
            } else {
                QTimer::singleShot(int(maxMs), &loop, &QEventLoop::quit);
                loop.exec();
            }
        }
        state->loop = nullptr;
        lastMs_ = Now() - began;
        EXPECT_EQ(state->calls, 1) << "done called " << state->calls << " times";
        if (!state->result) {
            ADD_FAILURE() << "no done within " << maxMs << " ms";
            return Result{};
        }
        return *state->result;
    }

    plc::PlcOpened Open(plc::PlcProtocol& protocol)
    {
        return Await<plc::PlcOpened>([&](auto done) { protocol.Open(done); });
    }

    // How long the last awaited operation took, in ms of its clock.
    qint64 LastMs() const { return lastMs_; }
    qint64 Now() const { return clock_ != nullptr ? clock_->NowMs() : SystemClock().NowMs(); }

private:
    VirtualClock* clock_;
    qint64 lastMs_ = 0;
};
