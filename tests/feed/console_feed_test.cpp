// Consoles (the real window, journal and feed in processes of their own, on the built-in machine
// at high speed) publishing to a real Mosquitto broker: a console killed with entries queued
// sends them after its restart, the broker marks a killed console offline, and a plant of twenty
// consoles delivers every station's pieces, checked against each station's journal.

#include "feed_console.h"
#include "mosquitto_broker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

void Spend(int ms)
{
    WaitUntil([] { return false; }, ms);
}

int FromEnvironment(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

class ConsoleFeedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir(temp.path()).mkpath(QStringLiteral("broker"));
        broker = std::make_unique<MosquittoBroker>(temp.filePath(QStringLiteral("broker")),
                                                   MosquittoBroker::Security::Plain);
        ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();
        subscriber =
            std::make_unique<Subscriber>(*broker, QStringLiteral("corvalen/#"), QStringLiteral("planta"));
        ASSERT_TRUE(subscriber->Started());
        ASSERT_TRUE(WaitUntil([&] { return broker->Log().contains(QStringLiteral("planta")); }, 5000));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "broker log (tail):\n" << broker->Log().right(4000).toStdString();
    }

    // Every entry of the journal reached the subscriber once duplicates are dropped, in order.
    void ExpectJournalDelivered(FeedConsole& console, const QString& station)
    {
        const QString pieces = QStringLiteral("corvalen/%1/pieces").arg(station);
        const QString events = QStringLiteral("corvalen/%1/events").arg(station);
        const std::vector<int64_t> pieceIds = console.PieceIds();
        const std::vector<int64_t> eventIds = console.EventIds();
        ASSERT_FALSE(pieceIds.empty());
        EXPECT_TRUE(WaitUntil(
            [&] {
                return subscriber->DistinctSeqs(pieces).size() >= pieceIds.size() &&
                       subscriber->DistinctSeqs(events).size() >= eventIds.size();
            },
            60000));
        EXPECT_EQ(subscriber->DistinctSeqs(pieces), pieceIds) << station.toStdString();
        EXPECT_EQ(subscriber->DistinctSeqs(events), eventIds) << station.toStdString();
    }

    QTemporaryDir temp;
    std::unique_ptr<MosquittoBroker> broker;
    std::unique_ptr<Subscriber> subscriber;
};

TEST_F(ConsoleFeedTest, AKilledConsoleIsMarkedOfflineAndSendsItsQueueAfterItsRestart)
{
    const QString state = QStringLiteral("corvalen/L1/state");
    FeedConsole console(temp.filePath(QStringLiteral("L1")), QStringLiteral("L1"), broker->Port());
    ASSERT_TRUE(console.Start()) << console.Problem().toStdString();
    ASSERT_TRUE(
        WaitUntil([&] { return !subscriber->Seqs(QStringLiteral("corvalen/L1/pieces")).empty(); }, 20000));

    // Killed with the broker there: the broker gives its last will.
    console.Kill();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<Received>& messages = subscriber->Messages();
            return !messages.empty() && messages.back().topic == state &&
                   !messages.back().Json().value(QStringLiteral("online")).toBool(true);
        },
        10000));

    // Restarted, it goes on with the list; the broker stops, pieces queue in the journal, and the
    // console is killed with them before the broker is back.
    ASSERT_TRUE(console.Start()) << console.Problem().toStdString();
    Spend(1500);
    broker->Stop();
    const size_t sentBefore = console.PieceIds().size();
    Spend(2500);
    console.Kill();
    ASSERT_GT(console.PieceIds().size(), sentBefore) << "no piece was queued while the broker was away";
    ASSERT_TRUE(broker->Start()) << broker->Problem().toStdString();

    // The next start sends what the broker never confirmed, then the new pieces.
    ASSERT_TRUE(console.Start()) << console.Problem().toStdString();
    Spend(2000);
    ASSERT_TRUE(console.StopMachine());
    Spend(500);
    ExpectJournalDelivered(console, QStringLiteral("L1"));
    const std::vector<Received>& messages = subscriber->Messages();
    auto last =
        std::find_if(messages.rbegin(), messages.rend(), [&](const Received& m) { return m.topic == state; });
    ASSERT_NE(last, messages.rend());
    EXPECT_TRUE(last->Json().value(QStringLiteral("online")).toBool());
    EXPECT_EQ(last->Json().value(QStringLiteral("link")).toString(), QStringLiteral("connected"));
    EXPECT_TRUE(last->Json().value(QStringLiteral("simulation")).toBool());
    const QJsonObject row = last->Json().value(QStringLiteral("row")).toObject();
    EXPECT_TRUE(row.value(QStringLiteral("reference")).toString().startsWith(QStringLiteral("K-")));
    EXPECT_GT(row.value(QStringLiteral("done")).toInt(), 0);
}

// A board that comes to a running console gets the station's shift so far at once: as many pieces
// as the console's journal holds in the shift the summary names, the shifts being the report's
// ([report] shifts in the console's settings).
TEST_F(ConsoleFeedTest, ALateBoardGetsTheShiftsPiecesAsTheJournalCountsThem)
{
    // A shift begun two minutes ago by the console's clock; the next one twelve hours on.
    const QTime begun = QTime::currentTime().addSecs(-120);
    const QByteArray shifts = "[report]\nshifts=" + begun.toString(QStringLiteral("HH:mm")).toUtf8() + "," +
                              begun.addSecs(12 * 3600).toString(QStringLiteral("HH:mm")).toUtf8() + "\n";
    FeedConsole console(temp.filePath(QStringLiteral("L1")), QStringLiteral("L1"), broker->Port(), 40,
                        shifts);
    ASSERT_TRUE(console.Start()) << console.Problem().toStdString();
    Spend(2000);
    ASSERT_TRUE(console.StopMachine());
    Spend(1000);
    const std::vector<int64_t> pieces = console.PieceIds();
    ASSERT_FALSE(pieces.empty());

    Subscriber board(*broker, QStringLiteral("corvalen/L1/shift"), QStringLiteral("tablero"));
    ASSERT_TRUE(board.Started());
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<Received>& got = board.Messages();
            return !got.empty() &&
                   got.back().Json().value(QStringLiteral("last_seq")).toInteger() == pieces.back();
        },
        10000))
        << "no summary with the last piece " << pieces.back();
    const QJsonObject summary = board.Messages().back().Json();
    const QJsonObject shift = summary.value(QStringLiteral("shift")).toObject();
    const QDateTime from = QDateTime::fromString(shift.value(QStringLiteral("from")).toString(), Qt::ISODate);
    const QDateTime to = QDateTime::fromString(shift.value(QStringLiteral("to")).toString(), Qt::ISODate);
    ASSERT_TRUE(from.isValid() && to.isValid()) << QJsonDocument(summary).toJson().toStdString();
    EXPECT_EQ(from.toLocalTime().time(), QTime(begun.hour(), begun.minute()));
    EXPECT_EQ(from.secsTo(to), 12 * 3600);
    EXPECT_EQ(summary.value(QStringLiteral("pieces")).toInteger(),
              qint64(console.PieceIdsIn(from, to).size()));
    EXPECT_EQ(console.PieceIdsIn(from, to), pieces);
}

// Twenty consoles on one broker for a while (CORVALEN_PLANT_SECONDS, 10 unless set; the
// benchmark runs it for ten minutes): every station's pieces and events arrive, each once and in
// order, as its journal has them.
TEST_F(ConsoleFeedTest, APlantOfTwentyConsolesDeliversEveryStationsJournal)
{
    const int consoles = FromEnvironment("CORVALEN_PLANT_CONSOLES", 20);
    const int seconds = FromEnvironment("CORVALEN_PLANT_SECONDS", 10);
    std::vector<std::unique_ptr<FeedConsole>> plant;
    for (int k = 0; k < consoles; ++k) {
        const QString station = QStringLiteral("L%1").arg(k + 1, 2, 10, QLatin1Char('0'));
        plant.push_back(
            std::make_unique<FeedConsole>(temp.filePath(station), station, broker->Port(), 100000));
        ASSERT_TRUE(plant.back()->Start())
            << station.toStdString() << ": " << plant.back()->Problem().toStdString();
    }
    QElapsedTimer clock;
    clock.start();
    Spend(seconds * 1000);
    // On a slow machine (two processors, a sanitizer build) the last consoles start many seconds
    // after the first: each runs until it has booked a piece.
    for (auto& console : plant)
        ASSERT_TRUE(WaitUntil([&] { return !console->PieceIds().empty(); }, 60000));
    for (auto& console : plant)
        ASSERT_TRUE(console->StopMachine());
    Spend(1000);
    size_t pieces = 0;
    for (int k = 0; k < consoles; ++k) {
        const QString station = QStringLiteral("L%1").arg(k + 1, 2, 10, QLatin1Char('0'));
        ExpectJournalDelivered(*plant[size_t(k)], station);
        pieces += plant[size_t(k)]->PieceIds().size();
    }
    std::cout << "plant: " << consoles << " consoles, " << clock.elapsed() / 1000 << " s, " << pieces
              << " pieces, every one delivered once in order" << std::endl;
}
