// The plant feed's figures against a real Mosquitto broker on this machine:
//  1. booking -> subscriber latency with 1, 20 and 50 consoles on one broker (each console its
//     journal and its feed in this process, booking a piece every second; the subscriber, Paho in
//     this process, notes when each arrives): median, 90th and 99th percentile, largest.
//  2. a backlog of 50,000 entries sent when the broker comes: the time until the broker has
//     confirmed them all, and the longest stall of this (the window's) thread meanwhile, seen by
//     a 10 ms timer.
//  3. a silent network cut longer than the client's buffer (the counter changing every 10 ms,
//     a piece every 500 ms, keep-alive 30 s): the time from the network's return until every
//     piece booked meanwhile has reached the subscriber.
//  4. a whole console on the built-in machine at high speed, with the feed off and then on: its
//     CPU time per second of running, its resident memory, and the pieces it booked.
//   bench_feed [seconds per plant=10] [backlog=50000] [cut seconds=60] [console seconds=30]

#include "cuttable_link.h"
#include "feed_console.h"
#include "mosquitto_broker.h"

#include "feed/plant_feed.h"
#include "record/journal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mqtt/async_client.h>
#include <mutex>
#include <unistd.h>

using Steady = std::chrono::steady_clock;

namespace {

// A subscriber that notes when each (station, seq) first arrives.
class TimingSubscriber : public virtual mqtt::callback {
public:
    // Connects and subscribes in the constructor, waiting on both tokens, so pieces booked after
    // construction can be received.
    explicit TimingSubscriber(int port)
        : client_("tcp://127.0.0.1:" + std::to_string(port), "bench-subscriber", nullptr)
    {
        client_.set_callback(*this);
        mqtt::connect_options options;
        options.set_user_name(MosquittoBroker::kUser);
        options.set_password(MosquittoBroker::kPassword);
        options.set_clean_session(true);
        client_.connect(options)->wait();
        // The single-level wildcard takes every station's pieces topic; QoS 1 may deliver one
        // piece twice.
        client_.subscribe("corvalen/+/pieces", 1)->wait();
    }
    ~TimingSubscriber() override { client_.disconnect()->wait(); }
    // Paho calls this on its own thread, so the map is guarded by mutex_; the arrival time is
    // taken before parsing so JSON work does not count as latency.
    void message_arrived(mqtt::const_message_ptr message) override
    {
        const Steady::time_point now = Steady::now();
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(message->get_payload_str())).object();
        const auto key = std::make_pair(object.value(QStringLiteral("station")).toString(),
                                        object.value(QStringLiteral("seq")).toInteger());
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace leaves an existing key unchanged, so a repeated delivery keeps the first arrival
        // time.
        arrived_.emplace(key, now);
    }
    // Returns a copy made under the lock, so the caller can search it while messages keep
    // arriving.
    std::map<std::pair<QString, int64_t>, Steady::time_point> Arrived()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_.size();
    }

private:
    mqtt::async_client client_;
    std::mutex mutex_;
    std::map<std::pair<QString, int64_t>, Steady::time_point> arrived_;
};

// Picks the value at the rounded rank p × (n − 1): with 10 values, p = 0.9 gives 8.6, so index 8,
// and p = 0.99 gives 9.41, so index 9; the min clamps p = 1 to the last index.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

feed::FeedSettings SettingsFor(int port)
{
    feed::FeedSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.user = QString::fromLatin1(MosquittoBroker::kUser);
    settings.password = QString::fromLatin1(MosquittoBroker::kPassword);
    return settings;
}

// A connected station with just an id, a name made from it, and the given counter.
run::StationState StateOf(const QString& station, int32_t counter)
{
    run::StationState state;
    state.stationId = station;
    state.stationName = QStringLiteral("Linea ") + station;
    state.link = run::StationState::Link::Connected;
    state.counter = counter;
    return state;
}

// One console of the bench: its journal and its feed.
struct Console {
    QString station;
    record::Journal journal;
    std::unique_ptr<feed::PlantFeed> feed;
    int booked = 0;
    // Keyed by the booked count, which Book takes as the journal id; the subscriber's seq is
    // looked up with it.
    std::map<int64_t, Steady::time_point> bookedAt;  // journal id -> commit

    Console(const QString& folder, const QString& id, const feed::FeedSettings& settings) : station(id)
    {
        journal.Open(QDir(folder).filePath(id + QStringLiteral(".sqlite")));
        feed = std::make_unique<feed::PlantFeed>(settings, journal.Path());
        feed::PlantFeed* told = feed.get();
        // The journal calls the feed through a raw pointer the unique_ptr owns, so the destructor
        // clears this callback before the feed is freed.
        journal.SetOnWritten([told] { told->EntryWritten(); });
        feed->SetState(StateOf(station, 0));
    }
    ~Console()
    {
        journal.SetOnWritten({});
        feed.reset();
    }
    // Each booking differs only in its piece number; pieces is set far above any count a run
    // reaches.
    void Book()
    {
        run::CutBooking booking;
        booking.reference = QStringLiteral("P-1");
        booking.length = 1500;
        booking.piece = ++booked;
        booking.pieces = 100000;
        booking.measured = 1500;
        const run::RecordPlace place{station, QStringLiteral("Linea ") + station,
                                     QStringLiteral("pedido.xls")};
        journal.RecordPiece(place, booking);
        bookedAt.emplace(booked,
                         Steady::now());  // a fresh journal of pieces only: the k-th entry has the id k
    }
};

void Latency(const QString& folder, int consoles, int seconds)
{
    QDir(folder).mkpath(QStringLiteral("."));
    MosquittoBroker broker(folder, MosquittoBroker::Security::Plain);
    if (!broker.Start()) {
        std::printf("broker: %s\n", qUtf8Printable(broker.Problem()));
        return;
    }
    std::vector<std::unique_ptr<Console>> plant;
    for (int k = 0; k < consoles; ++k)
        plant.push_back(
            std::make_unique<Console>(folder, QStringLiteral("L%1").arg(k + 1), SettingsFor(broker.Port())));
    // Bookings start only once every feed reports a connection, waiting at most 30 s.
    WaitUntil(
        [&] { return std::all_of(plant.begin(), plant.end(), [](auto& c) { return c->feed->Connected(); }); },
        30000);
    // Created after the feeds connect and before the first booking, so every booked piece can be
    // matched.
    TimingSubscriber subscriber(broker.Port());
    // Each console books a piece every second, the consoles spread over the second.
    QTimer tick;
    int next = 0;
    // Round robin over the consoles: with 20 consoles the timer fires every 50 ms, and console k
    // books at ticks k, k + 20 and so on, once a second each.
    QObject::connect(&tick, &QTimer::timeout, [&] { plant[size_t(next++ % consoles)]->Book(); });
    tick.start(std::max(1, 1000 / consoles));
    // The condition never holds, so only the time limit ends this wait while the timer keeps
    // booking.
    WaitUntil([] { return false; }, seconds * 1000);
    tick.stop();
    size_t expected = 0;
    for (auto& console : plant)
        expected += console->bookedAt.size();
    // Waits until the subscriber holds as many keys as were booked, or 30 s have passed.
    WaitUntil([&] { return subscriber.Count() >= expected; }, 30000);
    const auto arrived = subscriber.Arrived();
    std::vector<double> ms;
    for (auto& console : plant)
        for (const auto& [seq, at] : console->bookedAt) {
            // Pieces that never arrived are simply left out; the printout shows how many of the
            // expected were matched.
            const auto found = arrived.find({console->station, seq});
            if (found != arrived.end())
                ms.push_back(std::chrono::duration<double, std::milli>(found->second - at).count());
        }
    if (ms.empty()) {
        std::printf("latency, %d consoles: nothing arrived\n", consoles);
        return;
    }
    std::printf(
        "booking -> subscriber, %2d consoles, %zu of %zu pieces: median %.2f ms, p90 %.2f ms, p99 %.2f ms, "
        "max %.2f ms\n",
        consoles, ms.size(), expected, Percentile(ms, 0.5), Percentile(ms, 0.9), Percentile(ms, 0.99),
        *std::max_element(ms.begin(), ms.end()));
    // Flushed so each result shows at once even when stdout is a pipe.
    std::fflush(stdout);
}

// The longest lateness of a 10 ms timer on this thread while `until` does not hold (max ms).
qint64 LongestStallWhile(const std::function<bool()>& until, int maxMs)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer since;
    qint64 worst = 0;
    // The timer's lateness beyond its 10 ms period; worst starts at 0, so early ticks cannot make
    // it negative.
    QObject::connect(&timer, &QTimer::timeout, [&] { worst = std::max(worst, since.restart() - 10); });
    since.start();
    timer.start(10);
    WaitUntil(until, maxMs);
    return worst;
}

void Backlog(const QString& folder, int entries)
{
    QDir(folder).mkpath(QStringLiteral("."));
    record::Journal journal;
    const QString path = QDir(folder).filePath(QStringLiteral("produccion.sqlite"));
    // Opened before the raw inserts, which write into its journal table.
    journal.Open(path);
    {
        // The backlog at once, in one transaction: what a console books in days without a broker.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backlog"));
        db.setDatabaseName(path);
        db.open();
        db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind, row_index,"
            " reference, target, measured, piece, pieces) VALUES ('2026-12-13T09:14:05.310Z',"
            " '2026-12-13T10:14:05.310+01:00', 'L1', 'Linea 1', '/home/op/pedido.xls', 'piece', 0, 'P-1001',"
            " 1500, 1501, ?, 100000)"));
        for (int k = 1; k <= entries; ++k) {
            // Only the piece number changes; the row's other values are fixed in the statement.
            insert.bindValue(0, k);
            insert.exec();
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("backlog"));

    MosquittoBroker broker(folder, MosquittoBroker::Security::Plain);
    if (!broker.Start()) {
        std::printf("broker: %s\n", qUtf8Printable(broker.Problem()));
        return;
    }
    TimingSubscriber subscriber(broker.Port());
    QElapsedTimer clock;
    clock.start();
    // Created only after the backlog is in the file and the broker is up, so the clock covers the
    // feed sending the whole backlog.
    feed::PlantFeed feed(SettingsFor(broker.Port()), path);
    feed.SetState(StateOf(QStringLiteral("L1"), 0));
    // Ends when the feed's cursor reaches the last entry, with a limit of 600 s.
    const qint64 stall = LongestStallWhile([&] { return feed.Cursor() >= entries; }, 600000);
    const qint64 drained = clock.elapsed();
    WaitUntil([&] { return subscriber.Count() >= size_t(entries); }, 30000);
    std::printf(
        "backlog of %d entries: confirmed by the broker in %.1f s (%zu at the subscriber); this thread's "
        "longest stall meanwhile %lld ms\n",
        entries, double(drained) / 1000.0, subscriber.Count(), static_cast<long long>(stall));
    std::fflush(stdout);
}

void Recovery(const QString& folder, int cutSeconds)
{
    QDir(folder).mkpath(QStringLiteral("."));
    MosquittoBroker broker(folder, MosquittoBroker::Security::Plain);
    if (!broker.Start()) {
        std::printf("broker: %s\n", qUtf8Printable(broker.Problem()));
        return;
    }
    // The console reaches the broker through this link, while the subscriber connects straight to
    // the broker and is not touched by the cut.
    CuttableLink link(broker.Port());
    TimingSubscriber subscriber(broker.Port());
    Console console(folder, QStringLiteral("L1"), SettingsFor(link.Port()));
    WaitUntil([&] { return console.feed->Connected(); }, 10000);
    int32_t counter = 0;
    QTimer moving;
    QObject::connect(&moving, &QTimer::timeout,
                     [&] { console.feed->SetState(StateOf(console.station, ++counter)); });
    moving.start(10);
    QTimer booking;
    QObject::connect(&booking, &QTimer::timeout, [&] { console.Book(); });
    booking.start(500);
    // Two seconds of normal running before the network is cut.
    WaitUntil([] { return false; }, 2000);
    link.Cut();
    WaitUntil([] { return false; }, cutSeconds * 1000);
    // Booking stops when the cut ends, so booked counts the pieces from before and during the cut.
    booking.stop();
    const size_t booked = console.bookedAt.size();
    QElapsedTimer since;
    since.start();
    link.Heal();
    // Times from the link's return until every booked piece has reached the subscriber, giving up
    // after 180 s.
    const bool all = WaitUntil([&] { return subscriber.Count() >= booked; }, 180000);
    const qint64 recovered = since.elapsed();
    moving.stop();
    std::printf(
        "silent cut of %d s (keep-alive 30 s, state every 10 ms, a piece every 500 ms): %s %zu pieces at the "
        "subscriber %.1f s after the network came back\n",
        cutSeconds, all ? "all" : "NOT all", booked, double(recovered) / 1000.0);
    std::fflush(stdout);
}

// utime + stime of `pid`, in seconds.
double CpuSeconds(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // The command name in parentheses may hold spaces, so fields are taken after the last ')';
    // index 0 is then the state field, and indices 11 and 12 are utime and stime in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Clock ticks per second convert the tick counts to seconds; a file that cannot be opened
    // gives 0.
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
    // The same console is run twice, first with port 0 for the feed off and then with the broker's
    // port, each in a folder of its own.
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
        // CPU used over the window alone: 3 s of CPU over 30 s prints 10 % of a core.
        const double cpu = CpuSeconds(console.Pid()) - cpuBefore;
        const double rss = StatusMb(console.Pid(), "VmRSS:");
        const double peak = StatusMb(console.Pid(), "VmHWM:");
        console.Kill();
        std::printf(
            "console, feed %-3s: %zu pieces in %d s, CPU %.1f %% of a core, memory %.1f MB (peak %.1f MB)\n",
            qUtf8Printable(name), console.PieceIds().size() - piecesBefore, seconds, 100.0 * cpu / seconds,
            rss, peak);
        std::fflush(stdout);
    }
}

int Argument(int argc, char** argv, int at, int fallback, int least)
{
    // A missing argument takes the fallback; a smaller or non-numeric one is raised to least, so a
    // backlog of "5" becomes 100.
    return argc > at ? std::max(least, std::atoi(argv[at])) : fallback;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int plantSeconds = Argument(argc, argv, 1, 10, 2);
    const int backlog = Argument(argc, argv, 2, 50000, 100);
    const int cutSeconds = Argument(argc, argv, 3, 60, 1);
    const int consoleSeconds = Argument(argc, argv, 4, 30, 5);
    QTemporaryDir temp;
    // Each plant size gets its own folder, so brokers and journals from different runs do not mix.
    for (const int consoles : {1, 20, 50})
        Latency(temp.filePath(QStringLiteral("plant-%1").arg(consoles)), consoles, plantSeconds);
    Backlog(temp.filePath(QStringLiteral("backlog")), backlog);
    Recovery(temp.filePath(QStringLiteral("cut")), cutSeconds);
    ConsoleCost(temp.path(), consoleSeconds);
    return 0;
}
