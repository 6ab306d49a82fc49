// Prints the median duration of the station operations the console runs, per link kind:
//   Connect; one poll (RefreshState, GetCounter, GetPreselection, as the poll timer calls them);
//   one piece set-up (SetPreselection 0, ResetCounter, SetPreselection of the length).
// Host Link over a pseudo-terminal and FINS on loopback against plcsim; the vendor library
// through the built-in machine.
// Usage: machine_bench [repetitions]

#include "common/settings.h"
#include "link/easy_connection.h"
#include "link/easycom.h"
#include "support/plcsim_handle.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"
#include "widgets/picture_box.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace plc;
using namespace widgets;

namespace {

double MedianMs(int repetitions, const std::function<void()>& operation)
{
    std::vector<double> durations;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        operation();
        durations.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(durations.begin(), durations.end());
    return durations[durations.size() / 2];
}

void Measure(const char* kind, TEasyConnection& panel, int repetitions)
{
    const double connect = MedianMs(std::max(1, repetitions / 5), [&] { panel.Connect(); });
    if (!panel.Connected) {
        std::fprintf(stderr, "%s: no connection: %s\n", kind, qPrintable(panel.LinkIcon->Hint()));
        return;
    }
    const double poll = MedianMs(repetitions, [&] {
        panel.RefreshState();
        panel.GetCounter();
        panel.GetPreselection();
    });
    int32_t length = 0;
    const double setup = MedianMs(repetitions, [&] {
        panel.SetPreselection(0);
        panel.ResetCounter();
        panel.SetPreselection(length += 100);
    });
    std::printf("%-22s connect %8.2f ms   poll %8.2f ms   piece set-up %8.2f ms   FailCount %d\n", kind,
                connect, poll, setup, panel.FailCount);
    panel.Disconnect();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    try {
        TempSettings settings;
        RecordingDialogs dialogs;
        PlcSimHandle::Options options;
        options.finsAddress = uniqueLoopbackAddress();
        PlcSimHandle sim(options);
        WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());

        QWidget window;
        TEasyConnection hostLink(&window);
        hostLink.PlcKind = 4;
        hostLink.SetSerial(0, 4);
        hostLink.Setup(QStringLiteral("Host Link"));
        Measure("Host Link (pty)", hostLink, repetitions);

        TEasyConnection fins(&window);
        fins.PlcKind = 6;
        fins.NetAddress = sim.FinsHost();
        fins.Setup(QStringLiteral("FINS"));
        Measure("FINS (loopback)", fins, repetitions);

        // The built-in machine stands in for the vendor's library only when the settings say so.
        WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));
        TEasyConnection builtIn(&window);
        builtIn.PlcKind = 1;
        builtIn.SetSerial(0, 4);
        builtIn.Setup(QStringLiteral("EASY_COM"));
        Measure("EASY_COM (built-in)", builtIn, repetitions);

        if (!dialogs.messages.isEmpty())
            std::fprintf(stderr, "messages shown: %s\n",
                         qPrintable(dialogs.messages.join(QStringLiteral(" | "))));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "machine_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
