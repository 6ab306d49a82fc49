// How long the window's thread goes without answering while the console works, as the operator
// would feel it: the real main window, run and journal with a Host Link station at the designed
// timing (every read waits out its time-out), against plcsim over a pseudo-terminal.
//   1. the station polled for a while (60 s unless told otherwise), the machine standing;
//   2. a cut list worked through: each piece measured, cut, booked (journal commit included)
//      and the next one set up by the console.
// The figure is the longest gap between two ticks of a precise 1 ms timer on the window's
// thread (bench/support/stall_probe.h), beside the same for the event loop left idle as long.
// Prints the figures; target: at most 20 ms. Never fails on a time.
//
//   bench_stall [poll seconds] [pieces]      (default 60 s, 6 pieces)

#include "common/clock.h"
#include "common/settings.h"
#include "console/main_window.h"
#include "record/journal.h"
#include "run/run.h"
#include "support/answering_dialogs.h"
#include "support/plcsim_handle.h"
#include "support/run_until.h"
#include "support/stall_probe.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

namespace {

double IdleStall(int ms)
{
    StallProbe probe;
    probe.Start();
    RunFor(ms);
    probe.Stop();
    return probe.StallMs();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pollSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int pieces = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;

    TempSettings settings;
    QTemporaryDir dir;
    PlcSimHandle::Options options;
    options.extraArgs = {"--stopped", "--line-rate", "57600"};
    PlcSimHandle sim(options);
    WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
    AnsweringDialogs dialogs;
    dialogs.path = dir.filePath(QStringLiteral("pedido.csv"));
    WriteOneRowList(dialogs.path, 600, pieces);
    SetDialogs(&dialogs);

    // The program's parts as it joins them, with a journal of their own.
    record::Journal journal;
    journal.Open(dir.filePath(QStringLiteral("produccion.sqlite")));
    plc::LinkEnvironment link;  // the system's clock, the designed timing
    run::Run run(SystemClock());
    console::MainWindow window(run, link);
    window.SetProductionRecord(&journal);
    window.show();
    // Its first activation finds no station file beside the bench; the station comes after it.
    RunUntil([&] { return window.isActiveWindow(); }, 5000);
    QDomDocument station;
    station.setContent(QStringLiteral(R"(<e><s name="Linea 1" PLC="4" Serial="0" Speed="4" id="L1"/></e>)"));
    console::StationPanel* panel = window.AddStationPanel(station.documentElement().firstChildElement(), 0);
    window.OnStationClicked(panel);
    RunUntil([&] { return panel->Station()->Connected(); }, 5000);
    if (!panel->Station()->Connected()) {
        std::fprintf(stderr, "the station did not connect: %s\n", qPrintable(panel->Station()->LinkHint()));
        return 1;
    }

    // 1. Polling, the machine standing.
    int polls = 0;
    bool counting = true;
    QObject::connect(panel->Station(), &plc::Station::polled, [&] { polls += counting ? 1 : 0; });
    StallProbe probe;
    probe.Start();
    RunFor(pollSeconds * 1000);
    probe.Stop();
    counting = false;
    const double pollStall = probe.StallMs();
    const double pollBusy = probe.BusyMs();
    // The same event loop with nothing to do: what this machine's scheduling alone costs.
    panel->Station()->SetPolling(false);
    RunFor(1000);
    const double idleStall = IdleStall(std::min(pollSeconds, 10) * 1000);
    panel->Station()->SetPolling(true);
    std::printf("Host Link polling, designed timing, %d s: %d polls (%.0f ms a poll period)\n", pollSeconds,
                polls, pollSeconds * 1000.0 / std::max(polls, 1));
    std::printf(
        "  longest window stall   %7.1f ms (window thread busy %.1f ms of it; idle event loop: %.1f ms)   "
        "target %s 20 ms\n",
        pollStall, pollBusy, idleStall, pollStall <= 20 ? "<=" : "MISSED");

    // 2. A list worked through: measured, cut, booked, the next piece set up.
    sim.Command(QStringLiteral("speed 600"));
    sim.Command(QStringLiteral("dwell 2500"));
    sim.Command(QStringLiteral("start"));
    QEventLoop loaded;
    QObject::connect(&window, &console::MainWindow::cutListLoadEnded, &loaded, &QEventLoop::quit);
    window.ChooseAndLoadCutList();
    loaded.exec();
    window.lvPedidos->setCurrentItem(window.lvPedidos->topLevelItem(0));
    QElapsedTimer elapsed;
    elapsed.start();
    probe.Start();
    window.RunSelectedRow();
    auto done = [&] { return window.lvPedidos->topLevelItem(0)->text(3).toInt(); };
    RunUntil([&] { return done() >= pieces; }, pieces * 8000 + 10000);
    probe.Stop();
    std::printf("a list of %d pieces of 600 cm worked through in %.1f s: %d booked, %d cut\n", pieces,
                elapsed.elapsed() / 1000.0, done(), sim.Get(QStringLiteral("pieces")));
    std::printf(
        "  longest window stall   %7.1f ms (window thread busy %.1f ms of it; bookings, journal commits, "
        "set-ups)   target %s 20 ms\n",
        probe.StallMs(), probe.BusyMs(), probe.StallMs() <= 20 ? "<=" : "MISSED");
    SetDialogs(nullptr);
    return 0;
}
