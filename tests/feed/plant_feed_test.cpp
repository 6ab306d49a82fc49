// The plant feed against a real Mosquitto broker: pieces, events and the station's state reach a
// subscriber; a wrong password, a stopped broker, a network cut longer than the keep-alive and
// TLS. After each fault every booking reaches the subscriber exactly once after dropping
// duplicates by seq, in the journal's order.

#include "cuttable_link.h"
#include "journal_reader.h"
#include "mosquitto_broker.h"

#include "app/program.h"
#include "common/clock.h"
#include "common/settings.h"
#include "console/main_window.h"
#include "feed/feed_worker.h"
#include "feed/plant_feed.h"
#include "record/journal.h"
#include "run/run.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <vector>

using namespace feed;
using run::CutBooking;
using run::RecordPlace;
using run::RunEvent;
using run::StationState;

namespace {

const RecordPlace kPlace{QStringLiteral("L1"), QStringLiteral("Linea 1"),
                         QStringLiteral("/listas/pedido.xls")};
const QString kPieces = QStringLiteral("corvalen/L1/pieces");
const QString kEvents = QStringLiteral("corvalen/L1/events");
const QString kState = QStringLiteral("corvalen/L1/state");
const QString kShift = QStringLiteral("corvalen/L1/shift");

// Shifts of `lengthMs` one after the other, one of them starting at `start`.
ShiftFinder ShiftsOf(const QDateTime& start, qint64 lengthMs)
{
    return [start, lengthMs](const QDateTime& at) {
        const qint64 since = start.msecsTo(at);
        const qint64 k = since >= 0 ? since / lengthMs : -((lengthMs - 1 - since) / lengthMs);
        return ShiftSpan{start.addMSecs(k * lengthMs), start.addMSecs((k + 1) * lengthMs)};
    };
}

}  // namespace

class PlantFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(journal.Open(temp.filePath(QStringLiteral("produccion.sqlite"))))
            << journal.Problem().toStdString();
    }
    void TearDown() override
    {
        if (HasFailure() && broker != nullptr)
            std::cerr << "broker log:\n" << broker->Log().toStdString();
    }

    void StartBroker(MosquittoBroker::Security security = MosquittoBroker::Security::Plain)
    {
        broker = std::make_unique<MosquittoBroker>(temp.path(), security);
        ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
        subscriber =
            std::make_unique<Subscriber>(*broker, QStringLiteral("corvalen/#"), QStringLiteral("planta"));
        ASSERT_TRUE(subscriber->Started());
        // The subscriber's session exists before anything is published.
        ASSERT_TRUE(WaitUntil([&] { return broker->Log().contains(QStringLiteral("planta")); }, 5000));
    }

    FeedSettings Settings(int port) const
    {
        FeedSettings settings;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = port;
        settings.user = QString::fromLatin1(MosquittoBroker::kUser);
        settings.password = QString::fromLatin1(MosquittoBroker::kPassword);
        settings.keepAliveSeconds = 1;
        return settings;
    }

    // A feed of `station` on `book`, told of each entry and given the station's state.
    static std::unique_ptr<PlantFeed> MakeFeed(FeedSettings settings, record::Journal& book,
                                               const RecordPlace& station)
    {
        auto made = std::make_unique<PlantFeed>(std::move(settings), book.Path());
        PlantFeed* told = made.get();
        book.SetOnWritten([told] { told->EntryWritten(); });
        made->SetState(StateOf(station, 0));
        return made;
    }

    static StationState StateOf(const RecordPlace& station, int32_t counter)
    {
        StationState state;
        state.stationId = station.stationId;
        state.stationName = station.stationName;
        state.link = StationState::Link::Connected;
        state.counter = counter;
        return state;
    }

    void StartFeed(FeedSettings settings, const RecordPlace& station = kPlace)
    {
        journal.SetOnWritten({});
        feed.reset();
        feed = MakeFeed(std::move(settings), journal, station);
    }

    // Books one piece of a 10-piece row (the row's number changes every ten pieces).
    void BookPiece(const RecordPlace& station = kPlace) { BookPieceIn(journal, station, booked++); }

    // The piece `number` of a row of 1500 cm: it measures 1500 + number % 3 cm.
    static void BookPieceIn(record::Journal& book, const RecordPlace& station, int number,
                            std::optional<int> tolerance = std::nullopt)
    {
        CutBooking booking;
        booking.index = number / 10;
        booking.reference = QStringLiteral("P-%1").arg(1000 + booking.index);
        booking.length = 1500;
        booking.piece = number % 10 + 1;
        booking.pieces = 10;
        booking.measured = 1500 + number % 3;
        booking.tolerance = tolerance;
        ASSERT_TRUE(book.RecordPiece(station, booking));
    }

    // The journal's last entry, given the time `at` (as if booked then).
    void SetLastTime(const QDateTime& at)
    {
        JournalReader reader(journal.Path());
        reader.Exec(QStringLiteral("UPDATE journal SET time_utc = '%1', time_local = '%2'"
                                   " WHERE id = (SELECT max(id) FROM journal)")
                        .arg(at.toUTC().toString(Qt::ISODateWithMs), at.toString(Qt::ISODateWithMs)));
    }

    // The id of the journal's last entry.
    int64_t LastId()
    {
        return JournalReader(journal.Path())
            .Value(QStringLiteral("SELECT max(id) FROM journal"))
            .toLongLong();
    }

    // The shift summaries `on` got, in the order they came.
    static std::vector<QJsonObject> Summaries(Subscriber& on, const QString& topic = kShift)
    {
        std::vector<QJsonObject> summaries;
        for (const Received& message : on.Messages())
            if (message.topic == topic)
                summaries.push_back(message.Json());
        return summaries;
    }

    // Waits for a summary on `on` that `wanted` takes; an empty object when none came.
    static QJsonObject SummaryWhere(Subscriber& on, const std::function<bool(const QJsonObject&)>& wanted,
                                    int ms = 10000)
    {
        QJsonObject found;
        WaitUntil(
            [&] {
                for (const QJsonObject& summary : Summaries(on))
                    if (wanted(summary))
                        found = summary;
                return !found.isEmpty();
            },
            ms);
        return found;
    }

    // While `during` runs, the machine's counter moves every `ms`: the state changes as fast.
    void CounterRunning(int ms, const std::function<void()>& during)
    {
        QTimer timer;
        timer.setInterval(ms);
        int32_t counter = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] { feed->SetState(StateOf(kPlace, ++counter)); });
        timer.start();
        during();
        timer.stop();
    }

    // The journal ids of the booked pieces, in order.
    std::vector<int64_t> JournalPieceIds() { return PieceIdsOf(journal); }
    static std::vector<int64_t> PieceIdsOf(const record::Journal& book)
    {
        std::vector<int64_t> ids;
        JournalReader reader(book.Path());
        for (const QString& id :
             reader.Rows(QStringLiteral("SELECT id FROM journal WHERE kind = 'piece' ORDER BY id")))
            ids.push_back(id.toLongLong());
        return ids;
    }

    // Every booked piece reached the subscriber once it drops duplicates, in order, and none
    // other came.
    void ExpectEveryPieceOnceInOrder(const QString& topic = kPieces, int withinMs = 30000)
    {
        const std::vector<int64_t> expected = JournalPieceIds();
        ASSERT_EQ(expected.size(), size_t(booked));
        EXPECT_TRUE(
            WaitUntil([&] { return subscriber->DistinctSeqs(topic).size() >= expected.size(); }, withinMs));
        EXPECT_EQ(subscriber->DistinctSeqs(topic), expected);
        EXPECT_TRUE(WaitUntil([&] { return feed->Cursor() >= expected.back(); }, 10000));
    }

    // Books a piece every `ms` while `during` runs the event loop.
    void BookingEvery(int ms, const std::function<void()>& during)
    {
        QTimer timer;
        timer.setInterval(ms);
        QObject::connect(&timer, &QTimer::timeout, [this] { BookPiece(); });
        timer.start();
        during();
        timer.stop();
    }

    static void Spend(int ms)
    {
        WaitUntil([] { return false; }, ms);
    }

    QTemporaryDir temp;
    record::Journal journal;
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<Subscriber> subscriber;
    std::unique_ptr<PlantFeed> feed;
    int booked = 0;
};

TEST_F(PlantFeedTest, PiecesEventsAndTheRetainedStateReachTheSubscriber)
{
    StartBroker();
    StartFeed(Settings(broker->Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    for (int i = 0; i < 25; ++i)
        BookPiece();
    RunEvent finished;
    finished.kind = RunEvent::Kind::RowFinished;
    finished.index = 0;
    finished.reference = QStringLiteral("P-1000");
    finished.value = 15010;
    ASSERT_TRUE(journal.RecordEvent(kPlace, finished));
    ExpectEveryPieceOnceInOrder();

    // A piece as the plant reads it.
    ASSERT_TRUE(WaitUntil([&] { return !subscriber->Seqs(kEvents).empty(); }, 10000));
    QJsonObject piece;
    QJsonObject event;
    QJsonObject state;
    for (const Received& message : subscriber->Messages()) {
        if (message.topic == kPieces && piece.isEmpty())
            piece = message.Json();
        if (message.topic == kEvents)
            event = message.Json();
        if (message.topic == kState)
            state = message.Json();
    }
    EXPECT_EQ(piece.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_EQ(piece.value(QStringLiteral("station")).toString(), QStringLiteral("L1"));
    EXPECT_EQ(piece.value(QStringLiteral("reference")).toString(), QStringLiteral("P-1000"));
    EXPECT_EQ(piece.value(QStringLiteral("piece")).toInt(), 1);
    EXPECT_EQ(piece.value(QStringLiteral("measured")).toInt(), 1500);
    EXPECT_EQ(event.value(QStringLiteral("kind")).toString(), QStringLiteral("row_finished"));
    EXPECT_EQ(event.value(QStringLiteral("value")).toInt(), 15010);
    EXPECT_EQ(state.value(QStringLiteral("online")).toBool(), true);
    EXPECT_EQ(state.value(QStringLiteral("link")).toString(), QStringLiteral("connected"));

    // The state is retained: a consumer that comes later gets it at once; the console that
    // closes leaves it offline.
    {
        Subscriber late(*broker, kState, QStringLiteral("tarde"));
        EXPECT_TRUE(WaitUntil([&] { return !late.Messages().empty(); }, 5000));
        EXPECT_EQ(late.Messages().front().Json().value(QStringLiteral("online")).toBool(), true);
        feed.reset();
        EXPECT_TRUE(WaitUntil([&] { return late.Messages().size() >= 2; }, 5000));
        EXPECT_EQ(late.Messages().back().Json().value(QStringLiteral("online")).toBool(false), false);
    }
}

TEST_F(PlantFeedTest, AWrongPasswordIsToldOnceRetriedAndSendsEverythingOnceAccepted)
{
    StartBroker();
    // The console's own login, not yet on the broker (the subscriber has another).
    FeedSettings settings = Settings(broker->Port());
    settings.user = QStringLiteral("linea-2");
    settings.password = QStringLiteral("Corte-2");
    StartFeed(settings);
    QSignalSpy problems(feed.get(), &PlantFeed::ProblemChanged);
    for (int i = 0; i < 5; ++i)
        BookPiece();
    // Refused at the first try and at the retries after 1 and 2 s: told once.
    Spend(4500);
    EXPECT_FALSE(feed->Connected());
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems.at(0).at(0).toString().contains(QStringLiteral("rechaza")));
    EXPECT_FALSE(problems.at(0).at(0).toString().contains(settings.password));
    EXPECT_TRUE(subscriber->Seqs(kPieces).empty());
    EXPECT_EQ(feed->Cursor(), 0);

    // The plant fixes the login on the broker: the next retry gets in and sends the queue.
    ASSERT_TRUE(broker->SetLogin(settings.user, settings.password));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 15000));
    EXPECT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems.at(1).at(0).toString().isEmpty());
    ExpectEveryPieceOnceInOrder();
}

TEST_F(PlantFeedTest, ABrokerStoppedDuringARunGetsEveryPieceOnceItIsBack)
{
    StartBroker();
    StartFeed(Settings(broker->Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    BookingEvery(30, [&] {
        Spend(600);
        broker->Stop();
        Spend(2500);
        EXPECT_FALSE(feed->Connected());
        ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return feed->Connected(); }, 15000));
        Spend(600);
    });
    ExpectEveryPieceOnceInOrder();
}

// The counter runs meanwhile, so the state changes five times a second as on a machine: what the
// client held for the broker when the link went must not go out ahead of what was sent before it.
TEST_F(PlantFeedTest, ANetworkCutLongerThanTheKeepAliveLosesNothingAndKeepsTheOrder)
{
    StartBroker();
    CuttableLink link(broker->Port());
    StartFeed(Settings(link.Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    CounterRunning(200, [&] {
        BookingEvery(30, [&] {
            Spend(500);
            link.Cut();
            // The keep-alive is 1 s: without an answer for 1.5 s the link counts as lost.
            EXPECT_TRUE(WaitUntil([&] { return !feed->Connected(); }, 6000));
            Spend(1500);
            link.Heal();
            EXPECT_TRUE(WaitUntil([&] { return feed->Connected(); }, 15000));
            Spend(500);
        });
    });
    ExpectEveryPieceOnceInOrder();
}

// A cut that holds the connection silent for longer than the client can keep what the broker
// does not confirm (the counter moving every 10 ms fills it within two seconds), with a
// keep-alive long enough that the client does not notice the cut before: once the network is
// back, everything goes, in order, without a restart of the console.
TEST_F(PlantFeedTest, ASilentCutLongerThanTheClientsBufferEndsOnceTheNetworkIsBack)
{
    StartBroker();
    CuttableLink link(broker->Port());
    FeedSettings settings = Settings(link.Port());
    settings.keepAliveSeconds = 4;
    StartFeed(settings);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    CounterRunning(10, [&] {
        BookingEvery(30, [&] {
            Spend(300);
            link.Cut();
            Spend(5000);
            link.Heal();
            Spend(300);
        });
    });
    ExpectEveryPieceOnceInOrder();
}

// A login that may write only under another station: every piece is refused. MQTT 5 says so in
// the PUBACK; the cursor stays, the operator is told once, and once the plant mends the ACL
// everything goes.
TEST_F(PlantFeedTest, APublishTheBrokerRefusesIsNotCountedAsSentAndIsToldOnce)
{
    const RecordPlace l2{QStringLiteral("L2"), QStringLiteral("Linea 2"),
                         QStringLiteral("/listas/pedido.xls")};
    const QByteArray acl = "user linea\ntopic readwrite corvalen/#\n\n"
                           "user linea-2\ntopic write corvalen/L1/#\ntopic write corvalen/L2/state\n"
                           "topic read corvalen/L2/replay\n";
    broker = std::make_unique<MosquittoBroker>(temp.path(), MosquittoBroker::Security::Plain);
    ASSERT_TRUE(broker->SetAcl(acl));
    ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
    ASSERT_TRUE(broker->SetLogin(QStringLiteral("linea-2"), QStringLiteral("Corte-2")));
    subscriber =
        std::make_unique<Subscriber>(*broker, QStringLiteral("corvalen/#"), QStringLiteral("planta"));
    ASSERT_TRUE(WaitUntil([&] { return broker->Log().contains(QStringLiteral("planta")); }, 5000));

    FeedSettings settings = Settings(broker->Port());
    settings.user = QStringLiteral("linea-2");
    settings.password = QStringLiteral("Corte-2");
    StartFeed(settings, l2);
    QSignalSpy problems(feed.get(), &PlantFeed::ProblemChanged);
    for (int i = 0; i < 5; ++i)
        BookPiece(l2);
    // Refused at once, and again at the retries that follow. Mosquitto 2.0 closes the connection
    // right after its refusal, and the PUBACK that carries the reason is now and then lost with
    // it: the feed then sees only a lost connection and tries again later, each pause twice the
    // last. So the refusal may be told only at a later try, and the try after the ACL is mended
    // may come up to a whole pause later.
    auto told = [&] {
        QStringList said;
        for (const QList<QVariant>& problem : problems)
            if (!problem.at(0).toString().isEmpty())
                said << problem.at(0).toString();
        return said;
    };
    ASSERT_TRUE(WaitUntil([&] { return !told().isEmpty(); }, 60000));
    Spend(3500);
    EXPECT_EQ(feed->Cursor(), 0);
    ASSERT_EQ(told().size(), 1) << told().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(told().front(), QStringLiteral("el servidor no deja publicar en corvalen/L2/pieces."));
    EXPECT_TRUE(subscriber->Seqs(QStringLiteral("corvalen/L2/pieces")).empty());

    ASSERT_TRUE(broker->SetAcl(acl + "topic write corvalen/L2/#\n"));
    ExpectEveryPieceOnceInOrder(QStringLiteral("corvalen/L2/pieces"), FeedWorker::kLastRetryMs + 10000);
    EXPECT_TRUE(feed->Problem().isEmpty());
}

// "a/b" and "a_b" are two stations: each publishes under a level of its own, and a consumer that
// drops repeated seqs per topic loses nothing of either.
TEST_F(PlantFeedTest, StationsWhoseIdsDifferOnlyInASlashPublishUnderLevelsOfTheirOwn)
{
    StartBroker();
    const RecordPlace slash{QStringLiteral("a/b"), QStringLiteral("Linea A"),
                            QStringLiteral("/listas/a.xls")};
    const RecordPlace underscore{QStringLiteral("a_b"), QStringLiteral("Linea B"),
                                 QStringLiteral("/listas/b.xls")};
    QTemporaryDir otherFolder;
    record::Journal other;
    ASSERT_TRUE(other.Open(otherFolder.filePath(QStringLiteral("produccion.sqlite"))));
    StartFeed(Settings(broker->Port()), slash);
    std::unique_ptr<PlantFeed> otherFeed = MakeFeed(Settings(broker->Port()), other, underscore);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected() && otherFeed->Connected(); }, 10000));
    for (int i = 0; i < 8; ++i) {
        BookPiece(slash);
        BookPieceIn(other, underscore, i);
    }
    const QString slashTopic = QStringLiteral("corvalen/a%2Fb/pieces");
    const QString underscoreTopic = QStringLiteral("corvalen/a_b/pieces");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return subscriber->DistinctSeqs(slashTopic).size() >= 8 &&
                   subscriber->DistinctSeqs(underscoreTopic).size() >= 8;
        },
        10000));
    EXPECT_EQ(subscriber->DistinctSeqs(slashTopic), JournalPieceIds());
    EXPECT_EQ(subscriber->DistinctSeqs(underscoreTopic), PieceIdsOf(other));
    for (const Received& message : subscriber->Messages()) {
        if (message.topic == slashTopic) {
            EXPECT_EQ(message.Json().value(QStringLiteral("station")).toString(), slash.stationId);
        }
    }
    other.SetOnWritten({});
}

TEST_F(PlantFeedTest, OverTlsTheBrokerMustProveItselfWithTheGivenCa)
{
    StartBroker(MosquittoBroker::Security::Tls);
    FeedSettings settings = Settings(broker->Port());
    settings.host = QStringLiteral("localhost");
    settings.tls = true;

    // Without the plant's CA the broker's certificate is not trusted: nothing is sent.
    StartFeed(settings);
    for (int i = 0; i < 3; ++i)
        BookPiece();
    Spend(2500);
    EXPECT_FALSE(feed->Connected());
    EXPECT_TRUE(subscriber->Seqs(kPieces).empty());
    feed.reset();

    settings.caFile = broker->CaFile();
    StartFeed(settings);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    for (int i = 0; i < 3; ++i)
        BookPiece();
    ExpectEveryPieceOnceInOrder();
}

// The console closed while the feed waits for a broker's answer to its connection (a broker that
// hangs, a network that drops the answer): the feed leaves without taking the program down.
TEST_F(PlantFeedTest, AFeedClosedWhileItsConnectionWaitsForTheBrokerLeavesQuietly)
{
    QTcpServer silent;  // takes the connection and never answers it
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<QTcpSocket>> taken;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            taken.emplace_back(socket);
    });
    StartFeed(Settings(silent.serverPort()));
    BookPiece();
    ASSERT_TRUE(WaitUntil([&] { return !taken.empty() && taken.back()->bytesAvailable() > 0; }, 5000));
    EXPECT_FALSE(feed->Connected());
    EXPECT_EQ(feed->Cursor(), 0);  // nothing counts as sent
    feed.reset();
}

// The whole program, as it starts with a broker in its settings: the window tells the operator.
TEST_F(PlantFeedTest, TheWindowShowsARefusedLoginOnceAndTakesItAwayWhenAccepted)
{
    StartBroker();
    RecordingDialogs dialogs;
    TempSettings store;
    const QString user = QStringLiteral("linea-3");
    const QString password = QStringLiteral("Corte-3");
    WriteSetting(QStringLiteral("record"), QStringLiteral("database"), journal.Path());
    WriteSetting(QStringLiteral("mqtt"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    WriteSetting(QStringLiteral("mqtt"), QStringLiteral("port"), QString::number(broker->Port()));
    WriteSetting(QStringLiteral("mqtt"), QStringLiteral("user"), user);
    WriteSetting(QStringLiteral("mqtt"), QStringLiteral("password"), password);
    WriteSetting(QStringLiteral("mqtt"), QStringLiteral("keepalive"), QStringLiteral("1"));
    WriteSetting(QStringLiteral("mqtt"), QStringLiteral("client_id"), QStringLiteral("L1"));
    app::Program program;
    console::MainWindow& window = program.Window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));  // its first activation finds no station file
    ASSERT_NE(program.PlantFeed(), nullptr);
    // The station of a station file (none beside the test program): the feed starts with it.
    plc::StationSettings station;
    station.id = QStringLiteral("L1");
    program.Run().SetHomeStation(station);

    ASSERT_TRUE(WaitUntil([&] { return window.lblRedPlanta->isVisible(); }, 5000));
    EXPECT_EQ(
        window.lblRedPlanta->text(),
        QStringLiteral("Red de planta: el servidor MQTT 127.0.0.1 rechaza el usuario o la contraseña."));
    Spend(3500);  // retried meanwhile, refused again: still one notice
    const QStringList fromTheFeed = dialogs.notices.filter(QStringLiteral("Red de planta"));
    ASSERT_EQ(fromTheFeed.size(), 1);
    EXPECT_TRUE(fromTheFeed.front().startsWith(QStringLiteral("Red de planta: el servidor MQTT 127.0.0.1")));
    for (const QString& notice : dialogs.notices)
        EXPECT_FALSE(notice.contains(password));

    ASSERT_TRUE(broker->SetLogin(user, password));
    ASSERT_TRUE(WaitUntil([&] { return program.PlantFeed()->Connected(); }, 15000));
    EXPECT_FALSE(window.lblRedPlanta->isVisible());
    EXPECT_EQ(dialogs.notices.filter(QStringLiteral("Red de planta")).size(), 1);
}

TEST_F(PlantFeedTest, ABrokerThatAsksForAClientCertificateTakesTheConsolesOwn)
{
    StartBroker(MosquittoBroker::Security::TlsAndClientCertificate);
    FeedSettings settings = Settings(broker->Port());
    settings.host = QStringLiteral("localhost");
    settings.tls = true;
    settings.caFile = broker->CaFile();

    // Without a certificate the broker does not let the console in.
    StartFeed(settings);
    BookPiece();
    Spend(2500);
    EXPECT_FALSE(feed->Connected());
    feed.reset();

    settings.certFile = broker->ClientCertificateFile();
    settings.keyFile = broker->ClientKeyFile();
    StartFeed(settings);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    BookPiece();
    ExpectEveryPieceOnceInOrder();
}

// The plant has received nothing for longer than the alarm setting while entries wait: the
// operator is told, on the console's clock, and the notice goes once the entries arrive.
TEST_F(PlantFeedTest, TheOperatorIsToldWhenThePlantReceivesNothingForLongerThanTheAlarm)
{
    StartBroker();
    CuttableLink link(broker->Port());
    VirtualClock clock;
    FeedSettings settings = Settings(link.Port());
    ASSERT_EQ(settings.alarmAfterSeconds, 120);
    journal.SetOnWritten({});
    feed = std::make_unique<PlantFeed>(settings, journal.Path(), clock);
    journal.SetOnWritten([this] { feed->EntryWritten(); });
    feed->SetState(StateOf(kPlace, 0));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    BookPiece();
    ASSERT_TRUE(WaitUntil([&] { return feed->Cursor() >= 1; }, 10000));

    link.Cut();
    for (int i = 0; i < 3; ++i)
        BookPiece();
    ASSERT_TRUE(WaitUntil([&] { return feed->Waiting() == 3; }, 5000));
    clock.Advance(119000);
    EXPECT_TRUE(feed->Problem().isEmpty()) << feed->Problem().toStdString();
    clock.Advance(2000);
    EXPECT_EQ(feed->Problem(),
              QStringLiteral("la planta no recibe nada desde hace más de 2 min; 3 entradas esperan."));

    link.Heal();
    ASSERT_TRUE(WaitUntil([&] { return feed->Waiting() == 0; }, 20000));
    EXPECT_TRUE(feed->Problem().isEmpty()) << feed->Problem().toStdString();
    ExpectEveryPieceOnceInOrder();
}

// Two consoles under one station id (and so one client id): the broker gives the connection to
// the last one that asked, back and forth. Each sees the other's state under its station and is
// told once, however often the connection goes back and forth.
TEST_F(PlantFeedTest, AConsoleWhoseConnectionTheBrokerGivesToAnotherWithItsIdIsToldOnce)
{
    StartBroker();
    QTemporaryDir otherFolder;
    record::Journal other;
    ASSERT_TRUE(other.Open(otherFolder.filePath(QStringLiteral("produccion.sqlite"))));
    StartFeed(Settings(broker->Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    QSignalSpy first(feed.get(), &PlantFeed::ProblemChanged);
    std::unique_ptr<PlantFeed> second = MakeFeed(Settings(broker->Port()), other, kPlace);
    QSignalSpy seconds(second.get(), &PlantFeed::ProblemChanged);
    Spend(6000);
    const QString taken = QStringLiteral(
        "otra consola publica también como la estación L1; cada consola necesita un identificador propio.");
    for (QSignalSpy* spy : {&first, &seconds}) {
        QStringList told;
        for (const QList<QVariant>& problem : *spy)
            if (!problem.at(0).toString().isEmpty())
                told << problem.at(0).toString();
        EXPECT_EQ(told, QStringList{taken});
    }
    other.SetOnWritten({});
}

// A station id, a client id or a prefix MQTT cannot carry is refused by name, and nothing is
// sent to the broker in its place.
TEST_F(PlantFeedTest, AStationIdOrPrefixMqttCannotCarryIsRefusedByName)
{
    StartBroker();
    struct Case {
        const char* what;
        QString station;
        QString prefix;
        QString problem;
    };
    const QString huge(70000, QLatin1Char('x'));
    const Case cases[] = {
        {"no id", QString(), QStringLiteral("corvalen"),
         QStringLiteral(
             "la estación no tiene identificador (atributo id del fichero de estaciones); no se envía "
             "nada a la planta.")},
        {"an id of 70,000 bytes", huge, QStringLiteral("corvalen"),
         QStringLiteral(
             "el identificador de estación «%1…» es demasiado largo: sus temas tendrían 70016 bytes, y "
             "MQTT admite 65535; no se envía nada a la planta.")
             .arg(huge.left(40))},
        {"a prefix with a bell", QStringLiteral("L1"), QStringLiteral("corva\alen"),
         QStringLiteral(
             "el prefijo de los temas (prefix) tiene un carácter de control (U+0007); no se envía nada a "
             "la planta.")},
    };
    const int connectionsBefore = broker->Log().count(QStringLiteral("New client connected"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualClock clock;
        FeedSettings settings = Settings(broker->Port());
        settings.prefix = c.prefix;
        PlantFeed refused(settings, journal.Path(), clock);
        refused.SetState(StateOf({c.station, QStringLiteral("Linea"), QString()}, 0));
        clock.Advance(PlantFeed::kStationGraceMs);
        EXPECT_TRUE(WaitUntil([&] { return !refused.Problem().isEmpty(); }, 5000));
        EXPECT_EQ(refused.Problem(), c.problem);
        Spend(300);
        EXPECT_FALSE(refused.Connected());
    }
    EXPECT_EQ(broker->Log().count(QStringLiteral("New client connected")), connectionsBefore);
}

// A broker whose certificate the console does not take is shown like a refused login, with the
// reason: not from a trusted CA, for another name, expired.
TEST_F(PlantFeedTest, ABrokerWhoseCertificateIsNotTakenIsShownWithTheReason)
{
    struct Case {
        MosquittoBroker::ServerCertificate certificate;
        bool caGiven;
        QString problem;  // its start
    };
    const Case cases[] = {
        {MosquittoBroker::ServerCertificate::Good, false,
         QStringLiteral("no se confía en el servidor MQTT localhost: su certificado no es de confianza")},
        {MosquittoBroker::ServerCertificate::OtherName, true,
         QStringLiteral(
             "no se confía en el servidor MQTT localhost: su certificado no es del nombre localhost.")},
        {MosquittoBroker::ServerCertificate::Expired, true,
         QStringLiteral("no se confía en el servidor MQTT localhost: su certificado caducó el ")},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem.toStdString());
        const QString folder = temp.filePath(QStringLiteral("tls-%1").arg(k++));
        QDir().mkpath(folder);
        MosquittoBroker tls(folder, MosquittoBroker::Security::Tls);
        tls.SetServerCertificate(c.certificate);
        ASSERT_TRUE(tls.Start()) << tls.Problem().toStdString();
        FeedSettings settings = Settings(tls.Port());
        settings.host = QStringLiteral("localhost");
        settings.tls = true;
        if (c.caGiven)
            settings.caFile = tls.CaFile();
        StartFeed(settings);
        QSignalSpy problems(feed.get(), &PlantFeed::ProblemChanged);
        EXPECT_TRUE(WaitUntil([&] { return !feed->Problem().isEmpty(); }, 8000));
        EXPECT_TRUE(feed->Problem().startsWith(c.problem)) << feed->Problem().toStdString();
        Spend(2500);  // retried meanwhile: still one notice
        EXPECT_EQ(problems.size(), 1);
        EXPECT_FALSE(feed->Connected());
        feed.reset();
    }
}

// The state's first message on each connection is a birth with the connection's session; the will
// the broker gives when that connection dies carries the same session. Pieces carry the journal's
// series beside their seq, and the state says how the feed is doing.
TEST_F(PlantFeedTest, EachConnectionIsBornWithASessionThatItsWillCarriesAndPiecesCarryTheSeries)
{
    StartBroker();
    CuttableLink link(broker->Port());
    StartFeed(Settings(link.Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    for (int i = 0; i < 3; ++i)
        BookPiece();
    ExpectEveryPieceOnceInOrder();

    link.Cut();  // the broker gives the will after one and a half keep-alives
    ASSERT_TRUE(WaitUntil([&] { return !feed->Connected(); }, 6000));
    Spend(1000);
    link.Heal();
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 15000));
    BookPiece();
    ExpectEveryPieceOnceInOrder();
    ASSERT_TRUE(WaitUntil(
        [&] {
            int births = 0;
            for (const Received& message : subscriber->Messages())
                births += message.topic == kState && message.Json().value(QStringLiteral("birth")).toBool();
            return births >= 2;
        },
        5000));

    std::vector<QJsonObject> states;
    for (const Received& message : subscriber->Messages())
        if (message.topic == kState)
            states.push_back(message.Json());
    // birth (session 1), maybe more states, the will (session 1), birth (session 2), ...
    ASSERT_TRUE(states.front().value(QStringLiteral("birth")).toBool());
    const qint64 firstSession = states.front().value(QStringLiteral("session")).toInteger();
    EXPECT_GT(firstSession, 0);
    EXPECT_EQ(states.front().value(QStringLiteral("connected_since")).toString().size(), 24);
    auto will = std::find_if(states.begin(), states.end(), [](const QJsonObject& s) {
        return !s.value(QStringLiteral("online")).toBool(true);
    });
    ASSERT_NE(will, states.end());
    EXPECT_EQ(will->value(QStringLiteral("session")).toInteger(), firstSession);
    auto reborn = std::find_if(
        will, states.end(), [](const QJsonObject& s) { return s.value(QStringLiteral("birth")).toBool(); });
    ASSERT_NE(reborn, states.end());
    EXPECT_GT(reborn->value(QStringLiteral("session")).toInteger(), firstSession);
    for (auto state = states.begin(); state != will; ++state)
        EXPECT_EQ(state->value(QStringLiteral("session")).toInteger(), firstSession);

    JournalReader reader(journal.Path());
    const QString series = reader.Value(QStringLiteral("SELECT series FROM journal_series")).toString();
    EXPECT_EQ(series.size(), 36);
    EXPECT_EQ(reborn->value(QStringLiteral("series")).toString(), series);
    EXPECT_GE(reborn->value(QStringLiteral("confirmed_seq")).toInteger(), 3);
    EXPECT_TRUE(reborn->contains(QStringLiteral("waiting")));
    for (const Received& message : subscriber->Messages()) {
        if (message.topic == kPieces) {
            EXPECT_EQ(message.Json().value(QStringLiteral("series")).toString(), series);
        }
    }
}

// A consumer that lost entries (here the broker: killed while the plant's consumer was away, with
// what it held for that consumer not saved yet) asks the console to send them again from a seq
// of its series. Requests for another series, retained ones and one too soon after another are
// not taken.
TEST_F(PlantFeedTest, AConsumerThatLostEntriesGetsThemAgainOnRequest)
{
    StartBroker();
    StartFeed(Settings(broker->Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    for (int i = 0; i < 3; ++i)
        BookPiece();
    ExpectEveryPieceOnceInOrder();

    // The consumer goes away; the broker takes four more for it and dies before it saves them.
    subscriber.reset();
    for (int i = 0; i < 4; ++i)
        BookPiece();
    ASSERT_TRUE(WaitUntil([&] { return feed->Cursor() == JournalPieceIds().back(); }, 10000));
    broker->Kill();
    ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 15000));
    subscriber =
        std::make_unique<Subscriber>(*broker, QStringLiteral("corvalen/#"), QStringLiteral("planta"));
    Spend(1500);
    EXPECT_TRUE(subscriber->Seqs(kPieces).empty()) << "the broker kept what it had not saved";

    JournalReader reader(journal.Path());
    const QString series = reader.Value(QStringLiteral("SELECT series FROM journal_series")).toString();
    const std::vector<int64_t> pieces = JournalPieceIds();
    const QString replay = QStringLiteral("corvalen/L1/replay");
    auto request = [&](const QString& ofSeries, int64_t from) {
        return QJsonDocument(
                   QJsonObject{{QStringLiteral("series"), ofSeries}, {QStringLiteral("from"), qint64(from)}})
            .toJson(QJsonDocument::Compact);
    };
    ASSERT_TRUE(PublishOnce(*broker, replay, request(QStringLiteral("otra-serie"), pieces[3])));
    Spend(1000);
    EXPECT_TRUE(subscriber->Seqs(kPieces).empty());

    ASSERT_TRUE(PublishOnce(*broker, replay, request(series, pieces[3])));
    ASSERT_TRUE(WaitUntil([&] { return subscriber->DistinctSeqs(kPieces).size() >= 4; }, 10000));
    EXPECT_EQ(subscriber->DistinctSeqs(kPieces), std::vector<int64_t>(pieces.begin() + 3, pieces.end()));
    EXPECT_EQ(feed->Cursor(), pieces.back());

    // Another at once is not taken: the rate is bounded.
    const size_t before = subscriber->Seqs(kPieces).size();
    ASSERT_TRUE(PublishOnce(*broker, replay, request(series, pieces[0])));
    Spend(1500);
    EXPECT_EQ(subscriber->Seqs(kPieces).size(), before);
}

// The password from a file named in the settings, which the integrator protects.
TEST_F(PlantFeedTest, APasswordFromTheNamedFileLogsIn)
{
    StartBroker();
    QFile secret(temp.filePath(QStringLiteral("broker.pass")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write(QByteArray(MosquittoBroker::kPassword) + "\n");
    secret.close();
    const FeedSettings settings =
        FeedSettingsFrom({{QStringLiteral("host"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("port"), QString::number(broker->Port())},
                          {QStringLiteral("user"), QString::fromLatin1(MosquittoBroker::kUser)},
                          {QStringLiteral("password_file"), secret.fileName()}},
                         QStringLiteral("L1"));
    EXPECT_TRUE(settings.problem.isEmpty()) << settings.problem.toStdString();
    StartFeed(settings);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    BookPiece();
    ExpectEveryPieceOnceInOrder();
}

// A broker that speaks only MQTT 3.1.1 answers the console's MQTT 5 CONNECT with "unacceptable
// protocol version": the console goes on in 3.1.1 and sends everything.
TEST_F(PlantFeedTest, ABrokerThatRefusesMqtt5IsSpokenToInMqtt311)
{
    StartBroker();
    CuttableLink link(broker->Port());
    link.RefuseMqtt5();
    StartFeed(Settings(link.Port()));
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    EXPECT_GE(link.Mqtt5Refused(), 1);
    for (int i = 0; i < 5; ++i)
        BookPiece();
    ExpectEveryPieceOnceInOrder();
    EXPECT_TRUE(feed->Problem().isEmpty());
}

// A board opened mid-shift shows the whole shift: the console keeps a retained summary of its
// current shift, read from the journal when it connects (the pieces booked before included, those
// of the shift before and of other stations left out), brought up to date with each piece, and
// read again after a reconnection without counting a piece twice.
TEST_F(PlantFeedTest, TheRetainedShiftSummaryGivesALateSubscriberTheWholeShift)
{
    StartBroker();
    // Eight-hour shifts, the current one begun a minute ago.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 60);
    FeedSettings settings = Settings(broker->Port());
    settings.shiftAt = ShiftsOf(start, 8 * 3600 * 1000);

    // Before the feed: a piece of the shift before, one of another station, and two of this shift,
    // one out of its tolerance (1 cm over 0) and one within it (2 cm under 5).
    const RecordPlace other{QStringLiteral("L9"), QStringLiteral("Linea 9"), kPlace.workbook};
    BookPieceIn(journal, kPlace, 0);
    SetLastTime(start.addSecs(-600));
    BookPieceIn(journal, kPlace, 1, 0);
    BookPieceIn(journal, other, 4);
    BookPieceIn(journal, kPlace, 2, 5);
    StartFeed(settings);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    QJsonObject summary = SummaryWhere(*subscriber, [](const QJsonObject&) { return true; });
    ASSERT_FALSE(summary.isEmpty()) << "no shift summary";
    EXPECT_EQ(summary.value("pieces"), 2);
    EXPECT_EQ(summary.value("out_of_tolerance"), 1);
    EXPECT_EQ(summary.value("deviations"), (QJsonArray{1, 2}));
    EXPECT_EQ(summary.value("last_seq"), 4);
    const QJsonObject shift = summary.value("shift").toObject();
    EXPECT_EQ(QDateTime::fromString(shift.value("from").toString(), Qt::ISODate), start);
    EXPECT_EQ(QDateTime::fromString(shift.value("to").toString(), Qt::ISODate), start.addSecs(8 * 3600));
    // As the station's clock reads it, with its offset.
    const int offset = start.offsetFromUtc();
    EXPECT_EQ(shift.value("from").toString(),
              start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
                  QTime(0, 0).addSecs(std::abs(offset)).toString(QStringLiteral("HH:mm")));

    // Each piece booked: a summary that counts it.
    for (int number = 3; number < 6; ++number) {
        BookPieceIn(journal, kPlace, number);
        const int64_t id = LastId();
        summary = SummaryWhere(*subscriber,
                               [&](const QJsonObject& s) { return s.value("last_seq").toInteger() == id; });
        ASSERT_FALSE(summary.isEmpty()) << "no summary counts the piece " << id;
        EXPECT_EQ(summary.value("pieces"), number);
    }

    // The broker away while two more are booked: the next connection reads the shift again and
    // sends the entries it had not had confirmed; the summary counts each piece once.
    broker->Stop();
    ASSERT_TRUE(WaitUntil([&] { return !feed->Connected(); }, 5000));
    BookPieceIn(journal, kPlace, 6);
    BookPieceIn(journal, kPlace, 7, 1);
    const int64_t last = LastId();
    ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 15000));

    // A board that comes now gets the whole shift at once.
    Subscriber late(*broker, kShift, QStringLiteral("tablero"));
    ASSERT_TRUE(late.Started());
    summary =
        SummaryWhere(late, [&](const QJsonObject& s) { return s.value("last_seq").toInteger() == last; });
    ASSERT_FALSE(summary.isEmpty()) << "the late board got no summary of the whole shift";
    JournalReader reader(journal.Path());
    EXPECT_EQ(summary.value("schema"), 1);
    EXPECT_EQ(summary.value("station"), "L1");
    EXPECT_EQ(summary.value("name"), "Linea 1");
    EXPECT_EQ(summary.value("series"),
              reader.Value(QStringLiteral("SELECT series FROM journal_series")).toString());
    EXPECT_EQ(summary.value("pieces"), 7);
    EXPECT_EQ(summary.value("metres"), 105.07);  // 1501 + 1502 + 1500 + 1501 + 1502 + 1500 + 1501 cm
    EXPECT_EQ(summary.value("out_of_tolerance"), 1);
    EXPECT_EQ(summary.value("deviations"), (QJsonArray{1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(
        summary.value("last_piece"),
        reader.Value(QStringLiteral("SELECT time_utc FROM journal WHERE id = %1").arg(last)).toString());
    const QDateTime made = QDateTime::fromString(summary.value("time").toString(), Qt::ISODateWithMs);
    EXPECT_TRUE(made.isValid() && made.timeSpec() == Qt::UTC)
        << summary.value("time").toString().toStdString();
    EXPECT_LE(std::abs(made.secsTo(QDateTime::currentDateTimeUtc())), 30);

    Spend(1000);
    for (const QJsonObject& s : Summaries(*subscriber))
        EXPECT_LE(s.value("pieces").toInt(), 7) << "a piece counted twice";
    EXPECT_TRUE(Summaries(*subscriber, QStringLiteral("corvalen/L9/shift")).empty());
}

// At each shift start the summary turns to the new shift, empty, with no piece booked to make it.
TEST_F(PlantFeedTest, EachShiftStartTurnsTheSummaryToTheNewShiftEmpty)
{
    StartBroker();
    FeedSettings settings = Settings(broker->Port());
    // Three-second shifts: the next start is never more than three seconds away.
    settings.shiftAt = ShiftsOf(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()), 3000);
    StartFeed(settings);
    ASSERT_TRUE(WaitUntil([&] { return feed->Connected(); }, 10000));
    BookPiece();
    const int64_t first = LastId();
    const QJsonObject counted = SummaryWhere(
        *subscriber, [&](const QJsonObject& s) { return s.value("last_seq").toInteger() == first; });
    ASSERT_FALSE(counted.isEmpty()) << "no summary counts the piece";
    EXPECT_EQ(counted.value("pieces"), 1);

    const QString end = counted.value("shift").toObject().value("to").toString();
    const QJsonObject next = SummaryWhere(
        *subscriber, [&](const QJsonObject& s) { return s.value("shift").toObject().value("from") == end; });
    ASSERT_FALSE(next.isEmpty()) << "no summary at the shift start " << end.toStdString();
    EXPECT_EQ(next.value("pieces"), 0);
    EXPECT_EQ(next.value("metres"), 0);
    EXPECT_EQ(next.value("deviations"), QJsonArray());
    EXPECT_TRUE(next.value("out_of_tolerance").isNull());
    EXPECT_TRUE(next.value("last_piece").isNull());
    EXPECT_TRUE(next.value("last_seq").isNull());
    EXPECT_GE(QDateTime::fromString(next.value("time").toString(), Qt::ISODateWithMs),
              QDateTime::fromString(end, Qt::ISODate));

    // A piece of a later shift is that shift's first.
    BookPiece();
    const int64_t second = LastId();
    const QJsonObject later = SummaryWhere(
        *subscriber, [&](const QJsonObject& s) { return s.value("last_seq").toInteger() == second; });
    ASSERT_FALSE(later.isEmpty()) << "no summary counts the second piece";
    EXPECT_EQ(later.value("pieces"), 1);
}
