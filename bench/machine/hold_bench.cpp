// Prints, for each poll timing of a Host Link station, the shortest time the machine must hold the
// counter at the end of a measure for the console to book every piece, against the simulated PLC
// on virtual time (the station, the run and the PLC's Host Link replies as the console has them;
// no window). The machine measures each piece (1000 cm, at a speed drawn anew for each piece from
// 250 to 1000 cm/s, so that the end of a measure falls at any moment of the poll), holds the
// counter for the hold, cuts and waits for the console's counter reset (the handshake the PLC
// program must have).
// A piece whose end no poll saw is never booked and leaves the machine waiting: the operator's
// counter reset frees it (here 5 s after the machine stopped), as on the floor.
//
// Each timing is tried on a clean line, and on one where a reply in twenty is lost (a noisy line,
// a busy PLC): the hold must then outlast a poll that brings nothing.
//
// Timings: the designed poll (reads that wait out their time-outs, 1 s between polls) and the
// fast read ([hostlink] fast_read=1) with the poll intervals an integrator may set
// ([hostlink] poll_interval_ms). For each: the poll period measured, the share of pieces booked at
// a few holds, and the shortest hold from which every piece of every longer hold tried is booked.
// Usage: hold_bench [pieces per hold]

#include "link/station.h"
#include "run/run.h"
#include "support/simulated_plc.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kLengthCm = 1000;
constexpr int kSlowest = 250;
constexpr int kFastest = 1000;
constexpr qint64 kOperatorAfterMs = 5000;

struct Timing {
    const char* what;
    bool fastRead;
    int intervalMs;
};

struct Outcome {
    int booked = 0;
    int cut = 0;
    double pollPeriodMs = 0;
};

int Booked(const run::Run& run)
{
    return run.List().Cell(0, run::CutList::kDoneColumn).toInt();
}

// One list of `pieces` pieces at this timing and hold.
Outcome RunList(const Timing& timing, int holdMs, int pieces, bool noisy)
{
    VirtualClock clock;
    sim::MachineConfig config;
    std::mt19937 draw(20261213u + unsigned(holdMs));
    std::uniform_int_distribution<int> speed(kSlowest, kFastest);
    config.speedCmPerSecond = speed(draw);
    config.overshootCm = 1;
    config.cutDwellMs = holdMs;
    config.cycle = sim::CutCycle::Handshake;
    config.running = true;
    SimulatedPlc plc(clock, config);

    plc::LinkEnvironment environment = plc.Environment();
    environment.options.fastRead = timing.fastRead;
    environment.options.pollIntervalMs = timing.intervalMs;

    plc::StationSettings settings;
    settings.id = QStringLiteral("L1");
    settings.plcKind = 4;
    settings.SetSerial(0, 4);
    plc::Station station(settings, environment);
    run::Run run(clock);
    run.SetMachineWaitingAfter(0);
    run.SetStation(&station);
    station.SetPolling(true);
    station.Connect();
    clock.AdvanceUntil([&] { return station.Connected(); }, 5000, 10);
    std::bernoulli_distribution lost(0.05);
    if (noisy) {
        plc.hostLink.onCommand = [&](std::size_t) {
            if (lost(draw))
                plc.hostLink.SetFault({sim::hostlink::FaultKind::NoReply, 1});
        };
    }

    run::CutListSheet sheet;
    sheet.captions = {"Ref", "Largo", "Piezas", "Hechas", "Medido"};
    sheet.widths = {80, 80, 80, 80, 80};
    sheet.rows = {{"P-1", QString::number(kLengthCm), QString::number(pieces), "0", "0"}};
    run.Load(sheet, QStringLiteral("bench.xls"));
    run.Start(0);

    const uint64_t firstPoll = station.NextPollNumber();
    const qint64 from = clock.NowMs();
    int lastCut = 0;
    qint64 lastCutAt = clock.NowMs();
    clock.AdvanceUntil(
        [&] {
            plc.machine.AdvanceToNow();
            const int cut = plc.machine.PiecesCut();
            if (cut != lastCut) {
                lastCut = cut;
                lastCutAt = clock.NowMs();
                plc.machine.SetSpeed(speed(draw));
            } else if (clock.NowMs() - lastCutAt > kOperatorAfterMs + holdMs + 3000) {
                run.ClearCounterByHand();  // the machine waits for a reset the console never sends
                lastCutAt = clock.NowMs();
            }
            // The last piece is booked at the first poll after its cut.
            return Booked(run) >= pieces || (cut >= pieces && clock.NowMs() - lastCutAt > 5000);
        },
        qint64(pieces) * (holdMs + 15000) + 60000, 50);
    Outcome outcome;
    outcome.booked = Booked(run);
    outcome.cut = plc.machine.PiecesCut();
    const uint64_t polls = station.LastPoll().number - firstPoll;
    outcome.pollPeriodMs = polls > 0 ? double(clock.NowMs() - from) / double(polls) : 0;
    run.SetStation(nullptr);
    return outcome;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pieces = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    const Timing timings[] = {
        {"designed (reads wait their time-outs, 1000 ms between polls)", false, 1000},
        {"fast_read=1, poll_interval_ms=1000 (the default)", true, 1000},
        {"fast_read=1, poll_interval_ms=500", true, 500},
        {"fast_read=1, poll_interval_ms=250", true, 250},
        {"fast_read=1, poll_interval_ms=100", true, 100},
        {"fast_read=1, poll_interval_ms=50", true, 50},
    };
    std::printf("Hold at the end of a measure that books every piece (%d pieces a hold, Host Link, simulated PLC, "
                "virtual time)\n\n",
                pieces);
    for (const Timing& timing : timings) {
        // Holds from a twentieth of a poll interval to three poll periods, in steps of a twentieth.
        const int step = std::max(5, timing.intervalMs / 20);
        const int longest = timing.fastRead ? 3 * timing.intervalMs + 200 : 6000;
        std::vector<std::pair<int, Outcome>> tried;
        for (int hold = step; hold <= longest; hold += step)
            tried.emplace_back(hold, RunList(timing, hold, pieces, false));
        int shortest = -1;
        for (auto it = tried.rbegin(); it != tried.rend() && it->second.booked == pieces; ++it)
            shortest = it->first;
        std::printf("%s\n  clean line: average poll period %.0f ms; every piece booked from a hold of %d ms", timing.what,
                    tried.back().second.pollPeriodMs, shortest);
        for (const auto& [hold, outcome] : tried) {
            if (hold == 2000)
                std::printf("; at %d ms %d of %d", hold, outcome.booked, outcome.cut);
        }
        std::printf("\n  a reply in 20 lost:");
        for (const int times : {1, 2, 3}) {
            const Outcome noisy = RunList(timing, times * shortest, pieces, true);
            std::printf(" at %d ms (%dx) %d of %d;", times * shortest, times, noisy.booked, noisy.cut);
        }
        std::printf("\n");
    }
    return 0;
}
