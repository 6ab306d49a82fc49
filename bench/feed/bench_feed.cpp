// The plant feed's figures against a real Mosquitto broker on this machine:
//  1. booking -> subscriber latency: a piece committed to the journal until a subscriber (Paho,
//     in this process) has it; median, 90th and 99th percentile, largest.
//  2. a whole console on the built-in machine at high speed, with the feed off and then on: its
//     CPU time per second of running, its resident memory, and the pieces it booked.
//   bench_feed [pieces=400] [seconds=30]

#include "feed_console.h"
#include "mosquitto_broker.h"

#include "feed/plant_feed.h"
#include "record/journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mqtt/async_client.h>
#include <mutex>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

namespace {

// A subscriber that notes when each seq arrives.
class TimingSubscriber : public virtual mqtt::callback {
public:
    explicit TimingSubscriber(int port)
        : client_("tcp://127.0.0.1:" + std::to_string(port), "bench-subscriber", nullptr)
    {
        client_.set_callback(*this);
        mqtt::connect_options options;
        options.set_user_name(MosquittoBroker::kUser);
        options.set_password(MosquittoBroker::kPassword);
        options.set_clean_session(true);
        client_.connect(options)->wait();
        client_.subscribe("corvalen/+/pieces", 1)->wait();
    }
    ~TimingSubscriber() override { client_.disconnect()->wait(); }
    void message_arrived(mqtt::const_message_ptr message) override
    {
        const Clock::time_point now = Clock::now();
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(message->get_payload_str())).object();
        std::lock_guard<std::mutex> lock(mutex_);
        arrived_.emplace(object.value(QStringLiteral("seq")).toInteger(), now);
    }
    std::map<int64_t, Clock::time_point> Arrived()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    mqtt::async_client client_;
    std::mutex mutex_;
    std::map<int64_t, Clock::time_point> arrived_;
};

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void Latency(const QString& folder, int pieces)
{
    MosquittoBroker broker(folder, MosquittoBroker::Security::Plain);
    if (!broker.Start()) {
        std::printf("broker: %s\n", qUtf8Printable(broker.Problem()));
        return;
    }
    record::Journal journal;
    journal.Open(QDir(folder).filePath(QStringLiteral("produccion.sqlite")));
    feed::FeedSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.Port();
    settings.user = QString::fromLatin1(MosquittoBroker::kUser);
    settings.password = QString::fromLatin1(MosquittoBroker::kPassword);
    feed::PlantFeed feed(settings, journal.Path());
    journal.SetOnWritten([&] { feed.EntryWritten(); });
    run::StationState state;
    state.stationId = QStringLiteral("L1");
    feed.SetState(state);
    WaitUntil([&] { return feed.Connected(); }, 10000);
    TimingSubscriber subscriber(broker.Port());

    const run::RecordPlace place{QStringLiteral("L1"), QStringLiteral("Linea 1"),
                                     QStringLiteral("pedido.xls")};
    std::map<int64_t, Clock::time_point> booked;
    for (int k = 1; k <= pieces; ++k) {
        run::CutBooking booking;
        booking.reference = QStringLiteral("P-1");
        booking.length = 1500;
        booking.piece = k;
        booking.pieces = pieces;
        booking.measured = 1500;
        booked.emplace(k, Clock::now());  // a fresh journal: the k-th entry has the id k
        journal.RecordPiece(place, booking);
        WaitUntil([] { return false; }, 20);  // a piece every 20 ms, far faster than a machine
    }
    WaitUntil([&] { return subscriber.Arrived().size() >= booked.size(); }, 20000);
    std::vector<double> ms;
    for (const auto& [seq, at] : subscriber.Arrived())
        if (booked.count(seq) != 0)
            ms.push_back(std::chrono::duration<double, std::milli>(at - booked[seq]).count());
    if (ms.empty()) {
        std::printf("latency: nothing arrived\n");
        return;
    }
    std::printf(
        "booking -> subscriber, %zu of %d pieces: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
        ms.size(), pieces, Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
        *std::max_element(ms.begin(), ms.end()));
}

// utime + stime of `pid`, in seconds.
double CpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in MB (VmRSS, VmHWM).
double StatusMb(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name)) + 1).trimmed().split(' ').value(0).toDouble() /
                   1024.0;
    return 0;
}

void ConsoleCost(const QString& folder, int seconds)
{
    QDir(folder).mkpath(QStringLiteral("broker"));
    MosquittoBroker broker(QDir(folder).filePath(QStringLiteral("broker")), MosquittoBroker::Security::Plain);
    if (!broker.Start()) {
        std::printf("broker: %s\n", qUtf8Printable(broker.Problem()));
        return;
    }
    for (const bool on : {false, true}) {
        const QString name = on ? QStringLiteral("on") : QStringLiteral("off");
        FeedConsole console(QDir(folder).filePath(name), QStringLiteral("L1"), on ? broker.Port() : 0,
                            100000);
        if (!console.Start()) {
            std::printf("console: %s\n", qUtf8Printable(console.Problem()));
            return;
        }
        const double cpuBefore = CpuSeconds(console.Pid());
        const size_t piecesBefore = console.PieceIds().size();
        WaitUntil([] { return false; }, seconds * 1000);
        const double cpu = CpuSeconds(console.Pid()) - cpuBefore;
        const double rss = StatusMb(console.Pid(), "VmRSS:");
        const double peak = StatusMb(console.Pid(), "VmHWM:");
        console.Kill();
        std::printf(
            "console, feed %-3s: %zu pieces in %d s, CPU %.1f %% of a core, memory %.1f MB (peak %.1f MB)\n",
            qUtf8Printable(name), console.PieceIds().size() - piecesBefore, seconds, 100.0 * cpu / seconds,
            rss, peak);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pieces = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 30;
    QTemporaryDir temp;
    QDir(temp.path()).mkpath(QStringLiteral("latency"));
    Latency(temp.filePath(QStringLiteral("latency")), pieces);
    ConsoleCost(temp.path(), seconds);
    return 0;
}
