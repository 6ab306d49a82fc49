// Prints the duration of one Host Link poll (machine state, counter, preselection: what the
// console's poll asks of a station) with the designed timing and with the integrator's fast
// poll ([hostlink] fast_read=1), over a pseudo-terminal against plcsim paced at the line's
// speed (57,600 bit/s, 7E2: 11 bits, about 0.19 ms a character). Also prints the time the
// poll's characters take on the line, and the fast poll's ratio to it (target: at most 3).
// Usage: hostlink_poll_bench [polls]

#include "link/easy_connection.h"
#include "support/plcsim_handle.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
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

Figure measurePolls(TEasyConnection& panel, int polls, int32_t expectedCounter)
{
    std::vector<double> durations;
    const int failedBefore = panel.FailCount;
    for (int i = 0; i < polls; ++i) {
        QElapsedTimer timer;
        timer.start();
        panel.RefreshState();
        const int32_t counter = panel.GetCounter();
        panel.GetPreselection();
        durations.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (counter != expectedCounter)
            std::fprintf(stderr, "counter read %d, expected %d\n", counter, expectedCounter);
    }
    std::sort(durations.begin(), durations.end());
    return {durations[durations.size() / 2], durations.front(), durations.back(),
            panel.FailCount - failedBefore};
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
        TEasyConnection panel(nullptr);
        panel.PlcKind = 4;
        panel.PortNumber = 1;
        panel.BaudRate = 57600;
        panel.Connect();
        if (!panel.Connected) {
            std::fprintf(stderr, "hostlink_poll_bench: the station did not connect to plcsim\n");
            return 1;
        }

        const double lineMs = kPollCharacters * kCharacterMs;
        std::printf("Host Link poll (RR 1205, RD 2000, RD 2005) against plcsim at %d bit/s 7E2, %d polls\n",
                    kLineRate, polls);
        std::printf("%-34s %7.2f ms  (%d characters at %.3f ms)\n", "characters on the line", lineMs,
                    kPollCharacters, kCharacterMs);

        WriteSetting("hostlink", "fast_read", "0");
        print("designed timing (full time-outs)", measurePolls(panel, polls, 150000), lineMs);
        WriteSetting("hostlink", "fast_read", "1");
        const Figure fast = measurePolls(panel, polls, 150000);
        print("fast poll (fast_read=1)", fast, lineMs);
        std::printf("fast poll target: <= 3.0x line time (%.2f ms): %s\n", 3 * lineMs,
                    fast.medianMs <= 3 * lineMs ? "met" : "NOT met");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hostlink_poll_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
