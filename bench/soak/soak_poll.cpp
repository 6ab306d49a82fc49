// Soak of the poll: TimerConnectedTimer and Timer2Timer called back to back on the real main
// window, 10,000 times against a ZK station over FINS and 500 times against a Host Link station
// working a cut list, both served by tools/plcsim. Prints the resident memory (VmRSS) at the
// start, along the way and at the end; the figure to watch is the growth, which should stay
// well under 2 MB.
//
// Usage: soak_poll [FINS_POLLS [HOSTLINK_POLLS]]   (defaults 10000 and 500; Host Link takes
// about 0.6 s a poll, so the default run lasts some five minutes)

#include "common/dialogs.h"
#include "common/settings.h"
#include "console/main_lite.h"
#include "link/easy_connection.h"
#include "support/plcsim_handle.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"
#include "xls/workbook.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace console;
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

// A program folder holding the station file, for LoadStations.
void WriteStationFile(const QTemporaryDir& programDir, const QByteArray& content)
{
    QDir().mkpath(programDir.filePath(QStringLiteral("data")));
    QFile file(programDir.filePath(QStringLiteral("data/machines lite.xml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write the station file");
    AppDir = programDir.path();
}

struct SoakResult {
    long startKb = 0;
    long endKb = 0;
};

SoakResult Soak(TfrmMainLite& window, int polls, const char* what)
{
    // Warm-up: the first polls allocate what every later poll reuses (icons, fonts, buffers).
    for (int i = 0; i < 20; ++i) {
        window.TimerConnectedTimer();
        window.Timer2Timer();
    }
    SoakResult result;
    result.startKb = ResidentKb();
    std::printf("%s: %d polls, VmRSS at start %ld kB\n", what, polls, result.startKb);
    QElapsedTimer clock;
    clock.start();
    const int step = polls >= 10 ? polls / 10 : 1;
    for (int i = 1; i <= polls; ++i) {
        window.TimerConnectedTimer();
        window.Timer2Timer();
        if (i % step == 0 && i != polls)
            std::printf("  after %5d polls: VmRSS %ld kB\n", i, ResidentKb());
        std::fflush(stdout);
    }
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
    const int finsPolls = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int hostLinkPolls = argc > 2 ? std::atoi(argv[2]) : 500;

    try {
        TempSettings settings;
        RecordingDialogs dialogs;

        {
            PlcSimHandle::Options options;
            options.hostLink = false;
            options.finsAddress = uniqueLoopbackAddress();
            PlcSimHandle sim(options);
            QTemporaryDir programDir;
            WriteStationFile(programDir,
                             "<estaciones><estacion name=\"ZK 1\" PLC=\"6\" type=\"ZK\" TCPIP=\"" +
                                 sim.FinsHost().toLatin1() + "\" id=\"Z1\"/></estaciones>");
            TfrmMainLite window;
            window.LoadStations(false);
            TEasyConnection* station = window.StationPanels().value(0);
            if (station == nullptr)
                throw std::runtime_error("no FINS station panel");
            window.StationClick(station);
            if (!station->Connected)
                throw std::runtime_error("FINS station did not connect: " + station->toolTip().toStdString());
            sim.Command(QStringLiteral("hold cio 1 28"));
            Soak(window, finsPolls, "FINS");
            std::printf("FINS: failed reads %d\n", station->FailCount);
        }

        {
            PlcSimHandle::Options options;
            options.extraArgs = QStringList{QStringLiteral("--speed"),     QStringLiteral("1000"),
                                            QStringLiteral("--dwell"),     QStringLiteral("2000"),
                                            QStringLiteral("--overshoot"), QStringLiteral("1")};
            PlcSimHandle sim(options);
            WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
            QTemporaryDir programDir;
            WriteStationFile(programDir,
                             "<estaciones><estacion name=\"Linea 1\" PLC=\"4\" Serial=\"0\" Speed=\"4\" "
                             "id=\"L1\"/></estaciones>");
            TfrmMainLite window;
            window.LoadStations(false);
            TEasyConnection* station = window.StationPanels().value(0);
            if (station == nullptr)
                throw std::runtime_error("no Host Link station panel");
            window.StationClick(station);
            if (!station->Connected)
                throw std::runtime_error("Host Link station did not connect");

            // A cut list long enough to keep the machine busy for the whole soak.
            xls::Workbook book;
            xls::Worksheet& sheet = book.AddSheet();
            const QStringList header{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"};
            const QStringList row{"R-1", "2500", "1000", "0", "0"};
            for (int c = 0; c < header.size(); ++c) {
                sheet.SetText(1, c + 1, header[c]);
                sheet.SetText(2, c + 1, row[c]);
            }
            const QString list = programDir.filePath(QStringLiteral("pedido.xls"));
            book.Save(list);
            dialogs.openAnswers.push_back(list);
            window.btnLoadClick();
            if (window.lvPedidos->topLevelItemCount() != 1)
                throw std::runtime_error("the cut list did not load");
            window.lvPedidos->topLevelItem(0)->setSelected(true);
            window.btnRUNClick(window.btnRUN);

            Soak(window, hostLinkPolls, "Host Link with a cut list running");
            std::printf(
                "Host Link: pieces booked %s, cut by the machine %d, failed reads %d, messages %lld\n",
                qPrintable(window.lvPedidos->topLevelItem(0)->text(3)), sim.Get(QStringLiteral("pieces")),
                station->FailCount, static_cast<long long>(dialogs.messages.size()));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak_poll: %s\n", error.what());
        return 1;
    }
    return 0;
}
