// Soak of the poll: a station polled back to back on the window thread's event loop, drawn by its
// panel as in the main window, 10,000 times for a ZK station over FINS and 500 times for a Host
// Link station working a cut list through the run, both served by tools/plcsim. Prints the
// resident memory (VmRSS) at the start, along the way and at the end; the figure to watch is the
// growth, which should stay well under 2 MB.
//
// Usage: soak_poll [FINS_POLLS [HOSTLINK_POLLS]]   (defaults 10000 and 500; a Host Link poll waits
// out the time-outs of its three reads, about 0.6 s, so the default run lasts some five minutes)

#include "common/settings.h"
#include "console/station_panel.h"
#include "link/station.h"
#include "run/cut_list.h"
#include "run/run.h"
#include "support/plcsim_handle.h"
#include "support/station_wait.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QDomElement>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace plc;

namespace {

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}


// The panel of the station, set up as the main window sets up its first one, connected.
std::unique_ptr<console::StationPanel> ConnectedPanel(QWidget& window, const StationSettings& settings,
                                                      const LinkEnvironment& environment)
{
    auto panel = std::make_unique<console::StationPanel>(&window);
    panel->SetStation(std::make_unique<Station>(settings, environment));
    panel->Setup(settings.name, QDomElement());
    Station& station = *panel->Station();
    bool stateShown = false;
    QObject::connect(&station, &Station::flagsChanged, &window, [&] { stateShown = true; });
    station.Connect();
    RunUntil(
        station, [&] { return station.LinkAttempt() == Station::Attempt::Failed || stateShown; }, 10000);
    station.disconnect(&window);
    if (!station.Connected())
        throw std::runtime_error(settings.name.toStdString() +
                                 " did not connect: " + station.LinkHint().toStdString());
    return panel;
}

struct SoakResult {
    long startKb = 0;
    long endKb = 0;
};

// Polls the station back to back `polls` times, after a warm-up.
SoakResult Soak(Station& station, int polls, const char* what)
{
    int polled = 0;
    const QMetaObject::Connection counting = QObject::connect(&station, &Station::polled, [&] { ++polled; });
    const int perPollMs = 5000;
    station.SetPolling(true);
    // Warm-up: the first polls allocate what every later poll reuses (icons, fonts, buffers).
    if (!RunUntil(
            station, [&] { return polled >= 20; }, 20 * perPollMs))
        throw std::runtime_error(std::string(what) + ": the warm-up polls did not come");
    polled = 0;

    SoakResult result;
    result.startKb = ResidentKb();
    std::printf("%s: %d polls, VmRSS at start %ld kB\n", what, polls, result.startKb);
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    const int step = polls >= 10 ? polls / 10 : 1;
    for (int next = step; polled < polls; next = std::min(polls, polled + step)) {
        if (!RunUntil(
                station, [&] { return polled >= next; }, (next - polled) * perPollMs))
            throw std::runtime_error(std::string(what) + ": the polls stopped");
        if (polled != polls)
            std::printf("  after %5d polls: VmRSS %ld kB\n", polled, ResidentKb());
        std::fflush(stdout);
    }
    station.SetPolling(false);
    QObject::disconnect(counting);
    result.endKb = ResidentKb();
    std::printf("%s: VmRSS at end %ld kB, growth %+ld kB; %.2f ms a poll\n", what, result.endKb,
                result.endKb - result.startKb, double(clock.elapsed()) / polls);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int finsPolls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int hostLinkPolls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 500;

    try {
        TempSettings settings;
        RecordingDialogs dialogs;
        // The system's clock and Qt's ports, as the console has them; polls back to back.
        LinkEnvironment environment;
        environment.options.pollIntervalMs = 0;
        QWidget window;

        {
            PlcSimHandle::Options options;
            options.hostLink = false;
            options.finsAddress = uniqueLoopbackAddress();
            PlcSimHandle sim(options);
            StationSettings zk;
            zk.id = QStringLiteral("Z1");
            zk.name = QStringLiteral("ZK 1");
            zk.machineType = QStringLiteral("ZK");
            zk.plcKind = 6;
            zk.netAddress = sim.FinsHost();
            auto panel = ConnectedPanel(window, zk, environment);
            sim.Command(QStringLiteral("hold cio 1 28"));
            Soak(*panel->Station(), finsPolls, "FINS");
            std::printf("FINS: failed reads %d\n", panel->Station()->FailCount());
        }

        {
            PlcSimHandle::Options options;
            options.extraArgs = QStringList{QStringLiteral("--speed"),     QStringLiteral("1000"),
                                            QStringLiteral("--dwell"),     QStringLiteral("2000"),
                                            QStringLiteral("--overshoot"), QStringLiteral("1")};
            PlcSimHandle sim(options);
            WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
            StationSettings line;
            line.id = QStringLiteral("L1");
            line.name = QStringLiteral("Linea 1");
            line.plcKind = 4;
            line.SetSerial(0, 4);
            auto panel = ConnectedPanel(window, line, environment);
            Station& station = *panel->Station();

            // A cut list long enough to keep the machine busy for the whole soak.
            run::Run run(*environment.clock);
            run.SetStation(&station);
            run::CutListSheet sheet;
            sheet.captions = {"Referencia", "Longitud", "Piezas", "Hechas", "Medido"};
            sheet.widths = {80, 80, 80, 80, 80};
            sheet.rows = {{"R-1", "2500", "1000", "0", "0"}};
            run.Load(sheet, QStringLiteral("pedido.xls"));
            const run::RunStart started = run.Start(0);
            if (started.outcome != run::RunStart::Outcome::Started)
                throw std::runtime_error("the cut list did not start: " + started.message.toStdString());

            Soak(station, hostLinkPolls, "Host Link with a cut list running");
            std::printf("Host Link: pieces booked %s, cut by the machine %d, failed reads %d, notices %lld\n",
                        qPrintable(run.List().Cell(0, run::CutList::kDoneColumn)),
                        sim.Get(QStringLiteral("pieces")), station.FailCount(),
                        static_cast<long long>(dialogs.notices.size()));
            run.SetStation(nullptr);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak_poll: %s\n", error.what());
        return 1;
    }
    return 0;
}
