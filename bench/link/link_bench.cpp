// Prints the median duration of each link exchange against plcsim:
//   Host Link one-word read and two-word read (they last their read time-out, 170 and 210 ms),
//   Host Link write (returns as soon as its reply is in), FINS read on loopback.
// Usage: link_bench [repetitions]

#include "link/easy_connection.h"
#include "link/hex_text.h"
#include "link/qt_serial_link.h"
#include "link/qt_udp_link.h"
#include "support/plcsim_handle.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace plc;

namespace {

struct Figure {
    double medianMs;
    double minMs;
    double maxMs;
    int failures;
};

Figure measure(int repetitions, const std::function<bool()>& exchange)
{
    std::vector<double> durations;
    int failures = 0;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!exchange())
            ++failures;
        durations.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(durations.begin(), durations.end());
    return {durations[durations.size() / 2], durations.front(), durations.back(), failures};
}

void print(const char* name, const Figure& f, const char* target)
{
    std::printf("%-28s median %8.3f ms  (min %8.3f, max %8.3f, failed %d)  target %s\n", name, f.medianMs,
                f.minMs, f.maxMs, f.failures, target);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;

    try {
        TempSettings settings;
        PlcSimHandle::Options options;
        options.finsAddress = uniqueLoopbackAddress();
        PlcSimHandle sim(options);

        TEasyConnection panel(nullptr);
        WriteSetting("ports", "COM1", sim.PtyPath());
        panel.PortNumber = 1;
        panel.SerialPort = CreateQtSerialLink();
        panel.SerialPort->Open("COM1");
        panel.SerialPort->ClearBuffers();
        panel.SerialSend(QByteArray("@00SC0252*\r\0", 12));  // monitor mode, so writes are taken
        const QByteArray mode = panel.SerialPort->Read(11);
        if (!mode.startsWith("@00SC00")) {
            std::fprintf(stderr, "plcsim did not take monitor mode: %s\n", mode.constData());
            return 1;
        }

        QString data;
        print("Host Link read, one word",
              measure(repetitions, [&] { return panel.HostLinkRead(0, "RR", "1205", data); }),
              "~170 ms (read time-out)");
        print("Host Link read, two words",
              measure(repetitions, [&] { return panel.HostLinkRead(2, "RD", "2000", data); }),
              "~210 ms (read time-out)");
        int32_t value = 0;
        print("Host Link write, two words",
              measure(repetitions,
                      [&] { return panel.HostLinkWrite("WD", "2005", IntToHexWords(value += 100)); }),
              "<= 15 ms after the reply");
        if (sim.Get("preselection") != value) {
            std::fprintf(stderr, "the writes did not reach plcsim\n");
            return 1;
        }

        panel.UdpClient = CreateQtUdpLink();
        panel.UdpClient->ConnectTo(sim.FinsHost(), sim.FinsPort(), 1000);
        print("FINS read, one word",
              measure(repetitions * 20, [&] { return panel.FinsRead(false, "000", data); }), "<= 1 ms");
        std::printf("FailCount after the runs: %d\n", panel.FailCount);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "link_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
