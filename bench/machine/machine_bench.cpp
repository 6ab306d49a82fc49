// Prints how long the station's operations take as the console runs them, per link kind, on the
// system's clock and the window thread's event loop:
//   connect: the link test and the first state read;
//   one poll: the state, the counter and the preselection (the station polls back to back here,
//     so a poll lasts from the end of one to the end of the next);
//   one piece set-up: preselection 0, counter reset, preselection of the length, until the
//     station has told the last write's outcome.
// Host Link over a pseudo-terminal against plcsim paced at the line's speed (57,600 bit/s, with
// the designed timing: each read waits out its time-out), FINS on loopback UDP against plcsim,
// and the vendor library's kind on the built-in machine. With each kind, the longest the window's
// thread went without getting back to its event loop while those operations ran (a precise 1 ms
// timer's longest gap, and how much of it the thread itself worked), beside the same figures for
// an idle event loop.
// Usage: machine_bench [repetitions]

#include "common/settings.h"
#include "link/easycom.h"
#include "link/easycom_builtin.h"
#include "link/station.h"
#include "sim/machine.h"
#include "support/plcsim_handle.h"
#include "support/run_until.h"
#include "support/stall_probe.h"
#include "support/station_wait.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace plc;

namespace {

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MsSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void Measure(const char* kind, const StationSettings& settings, const LinkEnvironment& environment,
             int repetitions)
{
    Station station(settings, environment);
    StallProbe probe;
    QElapsedTimer span;
    span.start();
    probe.Start();

    // A connection ends when its first state read shows, or when it failed.
    bool stateShown = false;
    QObject::connect(&station, &Station::flagsChanged, &station, [&] { stateShown = true; });
    std::vector<double> connects;
    for (int i = 0; i < std::max(1, repetitions / 5); ++i) {
        QElapsedTimer timer;
        timer.start();
        stateShown = false;
        station.Connect();
        RunUntil(station, [&] { return station.LinkAttempt() == Station::Attempt::Failed || stateShown; }, 30000);
        connects.push_back(MsSince(timer));
        if (!station.Connected()) {
            std::fprintf(stderr, "%s: no connection: %s\n", kind, qPrintable(station.LinkHint()));
            return;
        }
    }

    // Back-to-back polls: the first one begins at once, each next one when the last has ended.
    QElapsedTimer clock;
    clock.start();
    std::vector<double> pollEnds;
    QObject::connect(&station, &Station::polled, &station, [&] { pollEnds.push_back(MsSince(clock)); });
    station.SetPolling(true);
    RunUntil(station, [&] { return int(pollEnds.size()) > repetitions; }, 30000);
    station.SetPolling(false);
    RunUntil(station, [&] { return !station.Busy(); }, 30000);
    std::vector<double> polls;
    for (size_t i = 1; i < pollEnds.size(); ++i)
        polls.push_back(pollEnds[i] - pollEnds[i - 1]);

    std::vector<double> setups;
    int written = 0;
    int taken = 0;
    QObject::connect(&station, &Station::writeDone, &station, [&](const WriteDone& write) {
        ++written;
        taken += write.taken ? 1 : 0;
    });
    int32_t length = 0;
    for (int i = 0; i < repetitions; ++i) {
        const int before = written;
        QElapsedTimer timer;
        timer.start();
        station.WritePreselection(0);
        station.RequestCounterReset();
        station.WritePreselection(length += 100);
        RunUntil(station, [&] { return written == before + 3; }, 30000);
        setups.push_back(MsSince(timer));
    }
    RunFor(5);  // the probe ticks once more after the last operation, whatever it took
    probe.Stop();

    std::printf("%-22s %9.3f %9.3f %9.3f %9.2f %9.2f %9.0f %9d %6d/%d\n", kind, Median(connects),
                Median(polls), Median(setups), probe.StallMs(), probe.BusyMs(), MsSince(span),
                station.FailCount(), taken, written);
    std::fflush(stdout);
    station.Disconnect();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    try {
        TempSettings settings;
        PlcSimHandle::Options options;
        options.finsAddress = uniqueLoopbackAddress();
        options.extraArgs = {QStringLiteral("--line-rate"), QStringLiteral("57600")};
        PlcSimHandle sim(options);
        WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());

        // The system's clock and Qt's ports, as the console has them; polls back to back.
        LinkEnvironment environment;
        environment.options.pollIntervalMs = 0;
        // The built-in machine stands in for the vendor's library, as when the settings choose it.
        sim::Machine machine(sim::MachineConfig{}, environment.clock);
        const std::unique_ptr<EasyCom> builtIn = MakeBuiltInEasyCom(machine);
        ChosenEasyCom chosen(builtIn.get());
        environment.easyCom = &chosen;

        std::printf("Station operations, median of %d (connect: of %d), in ms; the window thread's longest "
                    "event-loop stall over all of them\n",
                    repetitions, std::max(1, repetitions / 5));
        std::printf("%-22s %9s %9s %9s %9s %9s %9s %9s %9s\n", "link", "connect", "poll", "set-up", "stall",
                    "busy", "over", "failed", "taken");

        StationSettings hostLink;
        hostLink.name = QStringLiteral("Host Link");
        hostLink.plcKind = 4;
        hostLink.SetSerial(0, 4);
        Measure("Host Link (pty)", hostLink, environment, repetitions);

        StationSettings fins;
        fins.name = QStringLiteral("FINS");
        fins.plcKind = 6;
        fins.netAddress = sim.FinsHost();
        Measure("FINS (loopback)", fins, environment, repetitions);

        StationSettings vendor;
        vendor.name = QStringLiteral("EASY_COM");
        vendor.plcKind = 1;
        vendor.SetSerial(0, 4);
        Measure("EASY_COM (built-in)", vendor, environment, repetitions);

        StallProbe idle;
        idle.Start();
        RunFor(2000);
        idle.Stop();
        std::printf("%-22s %39.2f %9.2f %9d   (the event loop left idle)\n", "idle", idle.StallMs(),
                    idle.BusyMs(), 2000);
        std::printf(
            "stall: the longest the window's thread took to get back to its event loop (beyond the 1 ms\n"
            "timer it was asked for); busy: the most of that gap the thread itself worked; over: the time\n"
            "the operations took in all. FINS has no writes: its set-up writes are told as not made.\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "machine_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
