// Prints the duration of one Host Link poll (machine state, counter, preselection: what a
// station's poll asks of its PLC) with the designed timing and with the integrator's fast read
// ([hostlink] fast_read=1), over a pseudo-terminal against plcsim paced at the line's speed
// (57,600 bit/s, 7E2: 11 bits, about 0.19 ms a character). Also prints the time the poll's
// characters take on the line, the fast poll's ratio to it (target: at most 3), and the longest
// the event loop went without running its 1 ms timer while the polls ran (the exchanges never
// wait on the thread), beside the same figure for an event loop left idle as long: what the
// machine's scheduling alone costs.
// Usage: hostlink_poll_bench [polls]

#include "link/hostlink_protocol.h"
#include "support/plcsim_handle.h"
#include "support/stall_probe.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace plc;

namespace {

constexpr int kLineRate = 57600;
constexpr double kCharacterMs = 11.0 * 1000.0 / kLineRate;
// Commands: RR 1205 0001, RD 2000 0002, RD 2005 0002, 18 bytes each with CR and NUL.
// Replies: 15 characters for one word, 19 for two.
constexpr int kPollCharacters = 3 * 18 + 15 + 19 + 19;

struct Figure {
    double medianMs;
    double minMs;
    double maxMs;
    int failedReads;
};

void RunIdle(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

// One poll as a station makes it: the state read, then the counter, then the preselection, each
// begun when the one before has ended. Returns the counter read.
std::optional<int32_t> Poll(HostLinkProtocol& protocol)
{
    QEventLoop loop;
    std::optional<int32_t> counter;
    protocol.ReadState([&](const PlcStateRead&) {
        protocol.ReadLength(PlcLength::Counter, [&](std::optional<int32_t> value) {
            counter = value;
            protocol.ReadLength(PlcLength::Preselection, [&](std::optional<int32_t>) { loop.quit(); });
        });
    });
    loop.exec();
    return counter;
}

Figure measurePolls(HostLinkProtocol& protocol, const int& failCount, int polls, int32_t expectedCounter)
{
    std::vector<double> durations;
    const int failedBefore = failCount;
    for (int i = 0; i < polls; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<int32_t> counter = Poll(protocol);
        durations.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (counter != expectedCounter)
            std::fprintf(stderr, "counter read %d, expected %d\n", counter.value_or(-1), expectedCounter);
    }
    std::sort(durations.begin(), durations.end());
    return {durations[durations.size() / 2], durations.front(), durations.back(), failCount - failedBefore};
}

void print(const char* name, const Figure& f, double lineMs)
{
    std::printf("%-34s median %7.2f ms  (min %7.2f, max %7.2f)  %5.1fx line time  failed reads %d\n", name,
                f.medianMs, f.minMs, f.maxMs, f.medianMs / lineMs, f.failedReads);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    try {
        TempSettings settings;
        PlcSimHandle::Options options;
        options.extraArgs = {"--stopped", "--line-rate", QString::number(kLineRate)};
        PlcSimHandle sim(options);
        sim.Command("counter 150000");
        sim.Command("preselection 160000");
        WriteSetting("ports", "COM1", sim.PtyPath());

        StationSettings station;
        station.portNumber = 1;
        station.baudRate = 57600;
        LinkEnvironment environment;  // the system's clock and Qt SerialPort; fast_read set below
        int failCount = 0;
        PlcStationLink link{station, environment, [](bool, bool) {}, [](bool) {}, [&] { ++failCount; }};
        HostLinkProtocol protocol(link);

        QEventLoop opening;
        PlcOpened opened;
        protocol.Open([&](const PlcOpened& outcome) {
            opened = outcome;
            opening.quit();
        });
        opening.exec();
        if (opened.code != 0) {
            std::fprintf(stderr, "hostlink_poll_bench: the station did not connect to plcsim: %s\n",
                         qPrintable(opened.whyNot));
            return 1;
        }

        const double lineMs = kPollCharacters * kCharacterMs;
        std::printf("Host Link poll (RR 1205, RD 2000, RD 2005) against plcsim at %d bit/s 7E2, %d polls\n",
                    kLineRate, polls);
        std::printf("%-34s %7.2f ms  (%d characters at %.3f ms)\n", "characters on the line", lineMs,
                    kPollCharacters, kCharacterMs);

        QElapsedTimer polling;
        polling.start();
        StallProbe stalls;
        stalls.Start();
        environment.options.fastRead = false;
        print("designed timing (full time-outs)", measurePolls(protocol, failCount, polls, 150000), lineMs);
        environment.options.fastRead = true;
        const Figure fast = measurePolls(protocol, failCount, polls, 150000);
        const double pollingStallMs = stalls.StallMs();
        const qint64 pollingMs = polling.elapsed();
        print("fast poll (fast_read=1)", fast, lineMs);
        std::printf("fast poll target: <= 3.0x line time (%.2f ms): %s\n", 3 * lineMs,
                    fast.medianMs <= 3 * lineMs ? "met" : "NOT met");
        stalls.Start();
        RunIdle(pollingMs);
        std::printf("%-34s %7.2f ms  (target: <= 20 ms; idle for as long: %.2f ms)\n",
                    "longest event-loop stall, polling", pollingStallMs, stalls.StallMs());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostlink_poll_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
