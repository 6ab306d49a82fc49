// What the feed sends for a piece, an event, the state and the shift summary, read back as JSON,
// and the topics.

#include "feed/payload.h"
#include "support/qt_print.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

using namespace feed;

namespace {

QJsonObject Parsed(const QByteArray& payload)
{
    // The parse error is recorded with the raw bytes, but the object is still returned, so the
    // test's later checks still run. If parsing fails, that object is empty.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << payload.toStdString();
    return document.object();
}

// A piece whose workbook path has a non-ASCII letter and whose reference has quotes and a
// multiplication sign, so the check on the parsed JSON also covers escaping and UTF-8.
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
    // For an entry of kind "piece", the general Payload must give the same bytes as PiecePayload.
    EXPECT_EQ(Payload(entry, series), PiecePayload(entry, series));
    const QJsonObject piece = Parsed(PiecePayload(entry, series));
    // The whole object is compared, so an extra or missing key fails the test. The entry's id
    // comes out as "seq", and the series passed in comes out as "series".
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
    // Fields left unset here show how absent optionals are written: as explicit JSON nulls, not as
    // missing keys.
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
    // 2^40 = 1099511627776 does not fit in 32 bits. The seq must survive the round trip as a
    // 64-bit integer.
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
        // Payload with no series must give the same bytes as EventPayload.
        EXPECT_EQ(Payload(c.entry), EventPayload(c.entry));
        QJsonObject event = Parsed(EventPayload(c.entry));
        // take removes each checked key, so the final comparison sees only the kind, cause, row,
        // reference and value.
        EXPECT_EQ(event.take("schema"), 1);
        EXPECT_EQ(event.take("seq").toInteger(), c.entry.id);
        // The check passes whether "series" is absent, null or an empty string, since each reads
        // as an empty QString.
        EXPECT_EQ(event.take("series").toString(), QString());
        // Time, station and workbook are not set on these entries, so only their removal matters
        // here.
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
    // A station id becomes one topic level. '/', '+', '#' and control characters are
    // percent-encoded, and so is '%' itself: "a%2Fb" becomes "a%252Fb", which keeps it apart from
    // "a/b". '_', '$' and non-ASCII letters stay as they are. A prefix with '/' keeps its own
    // levels.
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
    // If two ids mapped to the same level, the set would hold fewer entries than the list.
    QSet<QString> levels;
    for (const QString& id : ids)
        levels.insert(TopicLevel(id));
    EXPECT_EQ(levels.size(), ids.size());

    JournalEntry event = Piece();
    // A piece goes to the "pieces" leaf. Any other kind, such as "row_finished", goes to "events".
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
    // The link is Lost, yet "online" must be true, and "link" must carry the link as its own
    // field.
    QJsonObject object = Parsed(StatePayload(state, QStringLiteral("2026-03-02T05:10:00.125Z")));
    EXPECT_EQ(object.value("schema").toInt(), kPayloadSchema);
    EXPECT_TRUE(object.value("online").toBool());
    EXPECT_EQ(object.value("name").toString(), QStringLiteral("Línea 1"));
    EXPECT_EQ(object.value("link").toString(), "lost");
    EXPECT_EQ(object.value("counter").toInt(), 1176);
    EXPECT_EQ(object.value("preselection").toInt(), 1500);
    EXPECT_TRUE(object.value("guard_closed").toBool());
    // machine_running was never set and must read false.
    EXPECT_FALSE(object.value("machine_running").toBool());
    // With no row set, "row" is an explicit null rather than an object.
    EXPECT_TRUE(object.value("row").isNull());

    // Once a row index is set, "row" becomes an object with index, reference and done.
    state.row = 2;
    state.reference = QStringLiteral("Cable \"A\"");
    state.piecesDone = 1;
    state.pieces = 3;
    // An empty time string is accepted.
    object = Parsed(StatePayload(state, QString()));
    EXPECT_EQ(object.value("row").toObject().value("index").toInt(), 2);
    EXPECT_EQ(object.value("row").toObject().value("reference").toString(), QStringLiteral("Cable \"A\""));
    EXPECT_EQ(object.value("row").toObject().value("done").toInt(), 1);

    const QJsonObject offline = Parsed(OfflinePayload(QStringLiteral("L1")));
    // The default of true makes a missing "online" key fail this check.
    EXPECT_FALSE(offline.value("online").toBool(true));
    EXPECT_EQ(offline.value("station").toString(), "L1");
}

// The shift summary a board opened mid-shift shows: the counts of the pieces added, the last 30
// deviations oldest first, no out-of-tolerance count when no piece had a tolerance to be out of,
// and the shift's limits in the station's local time with their offset.
TEST(PayloadTest, TheShiftSummaryCountsThePiecesOfTheShift)
{
    // A piece to book: target and measured in cm, and an optional tolerance.
    struct Booked {
        int target;
        int measured;
        std::optional<int> tolerance;
    };
    struct Case {
        const char* what;
        std::vector<Booked> pieces;
        QDateTime from;
        QDateTime to;
        QJsonObject expected;  // beyond schema, station, name, series and time
        QByteArray metres;     // as written
    };
    // Times with a fixed UTC offset, so the shift limits are written with that offset, for example
    // "+01:00", and not converted to UTC.
    auto at = [](int day, int hour, int offsetHours) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::OffsetFromUTC, offsetHours * 3600);
    };
    std::vector<Booked> many;
    // Deviations run from -17 to +17. Their sum is 0, so the 35 pieces total 35 × 1000 cm, which
    // is 350 m.
    for (int k = 0; k < 35; ++k)
        many.push_back({1000, 1000 + k - 17, std::nullopt});
    QJsonArray lastThirty;
    // Only the last 30 remain, oldest first: those of k = 5..34, so from -12 to +17.
    for (int k = 5; k < 35; ++k)
        lastThirty.append(k - 17);
    // Metres is the sum of measured cm divided by 100. For example, 1502 + 1497 + 800 = 3799 cm
    // gives 37.99. A deviation is measured minus target.
    const Case cases[] = {
        {"an empty shift",
         {},
         at(10, 6, 1),
         at(10, 14, 1),
         {{"shift", QJsonObject{{"from", "2026-03-10T06:00:00+01:00"}, {"to", "2026-03-10T14:00:00+01:00"}}},
          {"pieces", 0},
          {"metres", 0},
          {"out_of_tolerance", QJsonValue()},
          {"deviations", QJsonArray()},
          {"last_piece", QJsonValue()},
          {"last_seq", QJsonValue()}},
         "0"},
        {"no piece with a tolerance: none counted out of it",
         {{1500, 1502, std::nullopt}, {1500, 1497, std::nullopt}, {800, 800, std::nullopt}},
         at(10, 22, 0),
         at(11, 6, 0),
         {{"shift", QJsonObject{{"from", "2026-03-10T22:00:00+00:00"}, {"to", "2026-03-11T06:00:00+00:00"}}},
          {"pieces", 3},
          {"metres", 37.99},
          {"out_of_tolerance", QJsonValue()},
          {"deviations", QJsonArray{2, -3, 0}},
          {"last_piece", "2026-03-10T10:00:02.000Z"},
          {"last_seq", 102}},
         "37.99"},
        {"out of tolerance beyond it either way, not at it, and only with one",
         {{1000, 1002, 2}, {1000, 997, 2}, {1000, 1005, std::nullopt}, {500, 501, 0}, {500, 500, 0}},
         at(10, 14, -3),
         at(10, 22, -3),
         {{"shift", QJsonObject{{"from", "2026-03-10T14:00:00-03:00"}, {"to", "2026-03-10T22:00:00-03:00"}}},
          {"pieces", 5},
          {"metres", 40.05},
          {"out_of_tolerance", 2},
          {"deviations", QJsonArray{2, -3, 5, 1, 0}},
          {"last_piece", "2026-03-10T10:00:04.000Z"},
          {"last_seq", 104}},
         "40.05"},
        {"a tolerance on one piece: a count, even of none",
         {{1000, 1000, std::nullopt}, {1000, 1001, 5}},
         at(10, 6, 1),
         at(10, 14, 1),
         {{"shift", QJsonObject{{"from", "2026-03-10T06:00:00+01:00"}, {"to", "2026-03-10T14:00:00+01:00"}}},
          {"pieces", 2},
          {"metres", 20.01},
          {"out_of_tolerance", 0},
          {"deviations", QJsonArray{0, 1}},
          {"last_piece", "2026-03-10T10:00:01.000Z"},
          {"last_seq", 101}},
         "20.01"},
        {"35 pieces: the last 30 deviations, oldest first; a shift across the spring change of the clocks",
         many,
         at(28, 22, 1),
         at(29, 6, 2),
         {{"shift", QJsonObject{{"from", "2026-03-28T22:00:00+01:00"}, {"to", "2026-03-29T06:00:00+02:00"}}},
          {"pieces", 35},
          {"metres", 350},
          {"out_of_tolerance", QJsonValue()},
          {"deviations", lastThirty},
          {"last_piece", "2026-03-10T10:00:34.000Z"},
          {"last_seq", 134}},
         "350"},
        {"metres to the centimetre",
         {{9000, 9226, std::nullopt}, {9000, 9226, std::nullopt}},
         at(10, 6, 1),
         at(10, 14, 1),
         {{"shift", QJsonObject{{"from", "2026-03-10T06:00:00+01:00"}, {"to", "2026-03-10T14:00:00+01:00"}}},
          {"pieces", 2},
          {"metres", 184.52},
          {"out_of_tolerance", QJsonValue()},
          {"deviations", QJsonArray{226, 226}},
          {"last_piece", "2026-03-10T10:00:01.000Z"},
          {"last_seq", 101}},
         "184.52"},
    };
    const QString series = QStringLiteral("6f1c2a40-93a5-4c1e-8f0b-2d7e5a9c1b33");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShiftTally tally;
        tally.from = c.from;
        tally.to = c.to;
        // Piece k gets seq 100 + k and a UTC time k seconds after 10:00:00.000Z. The last piece
        // sets last_piece and last_seq; for three pieces these are 10:00:02.000Z and 102.
        for (size_t k = 0; k < c.pieces.size(); ++k) {
            const Booked& p = c.pieces[k];
            const QString time = QDateTime(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC)
                                     .addSecs(qint64(k))
                                     .toString(Qt::ISODateWithMs);
            tally.Add(100 + int64_t(k), time, p.target, p.measured, p.tolerance);
        }
        // The station is passed as "L/1" and must appear unencoded in the body, unlike in a topic.
        const QByteArray payload = ShiftPayload(tally, QStringLiteral("L/1"), QStringLiteral("Línea 1"),
                                                series, QStringLiteral("2026-03-10T10:15:02.123Z"));
        // This checks the written bytes, because parsing into a double would hide a value such as
        // 184.51999. The trailing comma requires another member to follow "metres" in the text.
        EXPECT_TRUE(payload.contains("\"metres\":" + c.metres + ",")) << payload.toStdString();
        QJsonObject summary = Parsed(payload);
        // Each common key is taken out, so the comparison sees only the fields that differ from
        // case to case.
        EXPECT_EQ(summary.take("schema"), 1);
        EXPECT_EQ(summary.take("station"), "L/1");
        EXPECT_EQ(summary.take("name"), "Línea 1");
        EXPECT_EQ(summary.take("series"), series);
        EXPECT_EQ(summary.take("time"), "2026-03-10T10:15:02.123Z");
        EXPECT_EQ(summary, c.expected);
    }
}
