// Prints the median duration of each link exchange against plcsim, on the system's clock:
//   Host Link one-word read and two-word read (they last their read time-out, 170 and 210 ms),
//   Host Link write (ends as soon as its reply is in), FINS read on loopback.
// Each exchange runs asynchronously; the bench waits for its end in an event loop.
// Usage: link_bench [repetitions]

#include "link/fins_protocol.h"
#include "link/hex_text.h"
#include "link/hostlink_protocol.h"
#include "support/plcsim_handle.h"
#include "support/temp_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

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

// Runs one asynchronous exchange (`start` hands it its done function) and waits for its end.
bool RunExchange(const std::function<void(std::function<void(bool)>)>& start)
{
    QEventLoop loop;
    bool ok = false;
    start([&](bool good) {
        ok = good;
        loop.quit();
    });
    loop.exec();
    return ok;
}

Figure measure(int repetitions, const std::function<void(std::function<void(bool)>)>& exchange)
{
    std::vector<double> durations;
    int failures = 0;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!RunExchange(exchange))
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
        options.finsAddress = uniqueLoopbackAddress();  // on port 9600, where FINS sends
        PlcSimHandle sim(options);
        WriteSetting("ports", "COM1", sim.PtyPath());

        StationSettings station;
        station.portNumber = 1;
        station.baudRate = 57600;
        station.netAddress = sim.FinsHost();
        const LinkEnvironment environment;  // the system's clock, Qt SerialPort and QUdpSocket
        int failCount = 0;
        PlcStationLink link{station, environment, [](bool, bool) {}, [](bool) {}, [&] { ++failCount; }};

        HostLinkProtocol hostLink(link);
        QEventLoop opening;
        PlcOpened opened;
        hostLink.Open([&](const PlcOpened& outcome) {
            opened = outcome;
            opening.quit();
        });
        opening.exec();
        if (opened.code != 0) {  // monitor mode, so that writes are taken
            std::fprintf(stderr, "link_bench: the Host Link test failed: %s\n", qPrintable(opened.whyNot));
            return 1;
        }

        const auto read = [&](int words, const char* header, const char* address) {
            return [&hostLink, words, header, address](std::function<void(bool)> done) {
                hostLink.Read(words, header, address, [done](bool good, const QString&) { done(good); });
            };
        };
        print("Host Link read, one word", measure(repetitions, read(0, "RR", "1205")),
              "~170 ms (read time-out)");
        print("Host Link read, two words", measure(repetitions, read(2, "RD", "2000")),
              "~210 ms (read time-out)");
        int32_t value = 0;
        print("Host Link write, two words",
              measure(repetitions,
                      [&](std::function<void(bool)> done) {
                          hostLink.Write("WD", "2005", IntToHexWords(value += 100), done);
                      }),
              "<= 15 ms after the reply");
        if (sim.Get("preselection") != value) {
            std::fprintf(stderr, "the writes did not reach plcsim\n");
            return 1;
        }

        FinsProtocol fins(link);
        fins.Open([&](const PlcOpened& outcome) {
            opened = outcome;
            opening.quit();
        });
        opening.exec();
        if (opened.code != 0) {
            std::fprintf(stderr, "link_bench: the FINS test read failed\n");
            return 1;
        }
        print("FINS read, one word",
              measure(repetitions * 20,
                      [&](std::function<void(bool)> done) {
                          fins.Read(false, "000",
                                    [done](std::optional<quint16> word) { done(word.has_value()); });
                      }),
              "<= 1 ms");
        std::printf("FailCount after the runs: %d\n", failCount);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "link_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
