// What the feed sends for a piece and for an event, read back as JSON, and the topics.

#include "feed/payload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace feed;

namespace {

QJsonObject Parsed(const QByteArray& payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    return document.object();
}

JournalEntry Piece()
{
    JournalEntry entry;
    entry.id = 42;
    entry.timeUtc = QStringLiteral("2026-03-02T05:10:00.125Z");
    entry.stationId = QStringLiteral("L1");
    entry.workbook = QStringLiteral("/listas/pedido ñ.xls");
    entry.kind = QStringLiteral("piece");
    entry.row = 3;
    entry.reference = QStringLiteral("Cable \"A\" 3×2,5");
    entry.target = 1495;
    entry.measured = 1502;
    entry.piece = 2;
    entry.pieces = 5;
    return entry;
}

}  // namespace

TEST(PayloadTest, APieceCarriesItsSeqAndWhatWasMeasured)
{
    const JournalEntry entry = Piece();
    const QString series = QStringLiteral("6f1c2a40-93a5-4c1e-8f0b-2d7e5a9c1b33");
    EXPECT_EQ(Payload(entry, series), PiecePayload(entry, series));
    const QJsonObject piece = Parsed(PiecePayload(entry, series));
    EXPECT_EQ(piece, (QJsonObject{{"schema", 1},
                                  {"series", series},
                                  {"seq", 42},
                                  {"time", "2026-03-02T05:10:00.125Z"},
                                  {"station", "L1"},
                                  {"workbook", "/listas/pedido ñ.xls"},
                                  {"row", 3},
                                  {"reference", "Cable \"A\" 3×2,5"},
                                  {"target", 1495},
                                  {"measured", 1502},
                                  {"piece", 2},
                                  {"pieces", 5}}));
}

TEST(PayloadTest, EventsCarryKindCauseRowAndValueOrNull)
{
    struct Case {
        const char* what;
        JournalEntry entry;
        QJsonObject expected;  // beyond schema, seq, time, station and workbook
    };
    JournalEntry started;
    started.id = 7;
    started.kind = QStringLiteral("row_started");
    started.cause = QStringLiteral("automatic");
    started.row = 0;
    started.reference = QStringLiteral("R-1");
    started.value = 1495;
    JournalEntry lost;
    lost.id = 8;
    lost.kind = QStringLiteral("link_lost");
    lost.reference = QStringLiteral("not on a row");  // no row: no reference either
    JournalEntry big;
    big.id = int64_t(1) << 40;
    big.kind = QStringLiteral("list_loaded");
    big.value = 120;
    const Case cases[] = {
        {"row started",
         started,
         {{"kind", "row_started"},
          {"cause", "automatic"},
          {"row", 0},
          {"reference", "R-1"},
          {"value", 1495}}},
        {"link lost",
         lost,
         {{"kind", "link_lost"},
          {"cause", QJsonValue()},
          {"row", QJsonValue()},
          {"reference", QJsonValue()},
          {"value", QJsonValue()}}},
        {"seq beyond 32 bits",
         big,
         {{"kind", "list_loaded"},
          {"cause", QJsonValue()},
          {"row", QJsonValue()},
          {"reference", QJsonValue()},
          {"value", 120}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Payload(c.entry), EventPayload(c.entry));
        QJsonObject event = Parsed(EventPayload(c.entry));
        EXPECT_EQ(event.take("schema"), 1);
        EXPECT_EQ(event.take("seq").toInteger(), c.entry.id);
        EXPECT_EQ(event.take("series").toString(), QString());
        event.remove("time");
        event.remove("station");
        event.remove("workbook");
        EXPECT_EQ(event, c.expected);
    }
}

TEST(PayloadTest, TopicsKeepTheirLevels)
{
    struct Case {
        QString prefix, station, leaf, topic;
    };
    const Case cases[] = {
        {"corvalen", "L1", "pieces", "corvalen/L1/pieces"},
        {"planta/norte", "L1", "state", "planta/norte/L1/state"},
        {"corvalen", "L/1+#", "events", "corvalen/L%2F1%2B%23/events"},
        {"corvalen", "a/b", "pieces", "corvalen/a%2Fb/pieces"},
        {"corvalen", "a_b", "pieces", "corvalen/a_b/pieces"},
        {"corvalen", "a%2Fb", "pieces", "corvalen/a%252Fb/pieces"},
        {"corvalen", "Línea\t1", "state", "corvalen/Línea%091/state"},
        {"corvalen", "$SYS", "state", "corvalen/$SYS/state"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Topic(c.prefix, c.station, c.leaf), c.topic);
    // Different ids, different levels: the encoding can be read back.
    const QStringList ids{"a/b", "a_b", "a%2Fb", "a%b", "a+b", "a#b", "a b", "a\nb"};
    QSet<QString> levels;
    for (const QString& id : ids)
        levels.insert(TopicLevel(id));
    EXPECT_EQ(levels.size(), ids.size());

    JournalEntry event = Piece();
    EXPECT_EQ(EntryTopic("p", event), "p/L1/pieces");
    event.kind = QStringLiteral("row_finished");
    EXPECT_EQ(EntryTopic("p", event), "p/L1/events");
}

TEST(PayloadTest, TheStateCarriesTheLinkTheValuesAndTheRunningRowOrNull)
{
    run::StationState state;
    state.stationId = QStringLiteral("L1");
    state.stationName = QStringLiteral("Línea 1");
    state.link = run::StationState::Link::Lost;
    state.counter = 1176;
    state.preselection = 1500;
    state.guardClosed = true;
    QJsonObject object = Parsed(StatePayload(state, QStringLiteral("2026-03-02T05:10:00.125Z")));
    EXPECT_EQ(object.value("schema").toInt(), kPayloadSchema);
    EXPECT_TRUE(object.value("online").toBool());
    EXPECT_EQ(object.value("name").toString(), QStringLiteral("Línea 1"));
    EXPECT_EQ(object.value("link").toString(), "lost");
    EXPECT_EQ(object.value("counter").toInt(), 1176);
    EXPECT_EQ(object.value("preselection").toInt(), 1500);
    EXPECT_TRUE(object.value("guard_closed").toBool());
    EXPECT_FALSE(object.value("machine_running").toBool());
    EXPECT_TRUE(object.value("row").isNull());

    state.row = 2;
    state.reference = QStringLiteral("Cable \"A\"");
    state.piecesDone = 1;
    state.pieces = 3;
    object = Parsed(StatePayload(state, QString()));
    EXPECT_EQ(object.value("row").toObject().value("index").toInt(), 2);
    EXPECT_EQ(object.value("row").toObject().value("reference").toString(), QStringLiteral("Cable \"A\""));
    EXPECT_EQ(object.value("row").toObject().value("done").toInt(), 1);

    const QJsonObject offline = Parsed(OfflinePayload(QStringLiteral("L1")));
    EXPECT_FALSE(offline.value("online").toBool(true));
    EXPECT_EQ(offline.value("station").toString(), "L1");
}
