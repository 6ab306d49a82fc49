// The outbox on real journal files: entries handed out in order, the cursor moved only over a
// complete run of confirmed entries and kept in the journal, and what was not confirmed handed
// out again after a restart or a lost connection.

#include "journal_reader.h"

#include "feed/outbox.h"
#include "record/journal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <vector>

using namespace feed;
using record::Journal;
using run::CutBooking;
using run::RecordPlace;
using run::RunEvent;

namespace {

const RecordPlace kPlace{QStringLiteral("L1"), QStringLiteral("Linea L1"),
                         QStringLiteral("/listas/pedido.xls")};

std::vector<int64_t> Ids(const std::vector<JournalEntry>& entries)
{
    std::vector<int64_t> ids;
    for (const JournalEntry& entry : entries)
        ids.push_back(entry.id);
    return ids;
}

}  // namespace

class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString(); }

    // Books `count` pieces of one row, then finishes it.
    void Book(int count)
    {
        for (int piece = 1; piece <= count; ++piece) {
            CutBooking booking;
            booking.index = 0;
            booking.reference = QStringLiteral("R-1");
            booking.length = 1495;
            booking.measured = 1490 + piece;
            booking.piece = piece;
            booking.pieces = count;
            ASSERT_TRUE(journal.RecordPiece(kPlace, booking));
        }
        ASSERT_TRUE(journal.RecordEvent(
            kPlace, {RunEvent::Kind::RowFinished, RunEvent::Cause::None, 0, QStringLiteral("R-1"), 3001}));
    }

    QString Kept(const QString& clientId)
    {
        JournalReader reader(path);
        return reader
            .Value(QStringLiteral("SELECT acked_id FROM feed_cursor WHERE client_id = '%1'").arg(clientId))
            .toString();
    }

    QTemporaryDir temp;
    QString path = temp.filePath(QStringLiteral("produccion.sqlite"));
    Journal journal;
};

TEST_F(OutboxTest, EntriesComeOutInOrderWithWhatTheJournalKept)
{
    Book(2);
    Outbox outbox;
    ASSERT_TRUE(outbox.Open(path, QStringLiteral("L1"))) << outbox.Problem().toStdString();
    const std::vector<JournalEntry> first = outbox.Next(2);
    EXPECT_EQ(Ids(first), (std::vector<int64_t>{1, 2}));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(first[1].IsPiece());
    EXPECT_EQ(first[1].stationId, "L1");
    EXPECT_EQ(first[1].workbook, "/listas/pedido.xls");
    EXPECT_EQ(first[1].reference, "R-1");
    EXPECT_EQ(first[1].row, 0);
    EXPECT_EQ(first[1].target, 1495);
    EXPECT_EQ(first[1].measured, 1492);
    EXPECT_EQ(first[1].piece, 2);
    EXPECT_EQ(first[1].pieces, 2);
    EXPECT_FALSE(first[1].value);
    EXPECT_TRUE(first[1].timeUtc.endsWith('Z')) << first[1].timeUtc.toStdString();

    const std::vector<JournalEntry> rest = outbox.Next(10);
    ASSERT_EQ(Ids(rest), std::vector<int64_t>{3});
    EXPECT_EQ(rest[0].kind, "row_finished");
    EXPECT_EQ(rest[0].value, 3001);
    EXPECT_FALSE(rest[0].piece);
    EXPECT_TRUE(outbox.Next(10).empty());

    // What the console writes while the outbox is open comes out next.
    Book(1);
    EXPECT_EQ(Ids(outbox.Next(10)), (std::vector<int64_t>{4, 5}));
}

// The broker may confirm out of order: the cursor waits for every entry before it.
TEST_F(OutboxTest, TheCursorMovesOnlyOverACompleteRunOfConfirmations)
{
    struct Case {
        const char* what;
        std::vector<int64_t> confirmed;  // in the order the broker confirms them
        int64_t cursor;
    };
    const Case cases[] = {
        {"in order", {1, 2, 3, 4, 5}, 5},
        {"a gap at the start", {2, 3, 4, 5}, 0},
        {"the gap filled last", {3, 2, 5, 4, 1}, 5},
        {"a gap in the middle", {1, 2, 4, 5}, 2},
        {"twice and out of order", {2, 1, 1, 2, 4}, 2},
        {"one not handed out", {1, 9}, 1},
    };
    Book(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString client = QString::fromLatin1(c.what);
        Outbox outbox;
        ASSERT_TRUE(outbox.Open(path, client));
        ASSERT_EQ(outbox.Next(10).size(), 5u);
        for (int64_t id : c.confirmed)
            EXPECT_TRUE(outbox.Acknowledge(id));
        EXPECT_EQ(outbox.Cursor(), c.cursor);
        EXPECT_EQ(outbox.InFlight(), size_t(5 - c.cursor));
        EXPECT_TRUE(outbox.Flush());  // while entries wait the cursor is written now and then
        EXPECT_EQ(Kept(client), c.cursor == 0 ? QString() : QString::number(c.cursor));
    }
}

TEST_F(OutboxTest, ARestartSendsAgainWhatWasNotConfirmedAndEachClientHasItsOwnPlace)
{
    Book(3);
    {
        Outbox outbox;
        ASSERT_TRUE(outbox.Open(path, QStringLiteral("L1")));
        ASSERT_EQ(outbox.Next(10).size(), 4u);
        outbox.Acknowledge(1);
        outbox.Acknowledge(3);  // confirmed, but after one that never was
    }
    EXPECT_EQ(Kept("L1"), "1");

    Outbox again;
    ASSERT_TRUE(again.Open(path, QStringLiteral("L1")));
    EXPECT_EQ(again.Cursor(), 1);
    EXPECT_EQ(Ids(again.Next(10)), (std::vector<int64_t>{2, 3, 4}));

    Outbox other;
    ASSERT_TRUE(other.Open(path, QStringLiteral("panel")));
    EXPECT_EQ(Ids(other.Next(10)), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(OutboxTest, ALostConnectionHandsOutAgainFromTheCursor)
{
    Book(3);
    Outbox outbox;
    ASSERT_TRUE(outbox.Open(path, QStringLiteral("L1")));
    ASSERT_EQ(outbox.Next(10).size(), 4u);
    outbox.Acknowledge(1);
    outbox.Acknowledge(2);
    outbox.Rewind();
    EXPECT_EQ(outbox.InFlight(), 0u);
    // A confirmation of the lost connection arriving late is not taken for the new sending.
    outbox.Acknowledge(4);
    EXPECT_EQ(Ids(outbox.Next(10)), (std::vector<int64_t>{3, 4}));
    outbox.Acknowledge(3);
    outbox.Acknowledge(4);
    EXPECT_EQ(outbox.Cursor(), 4);
    EXPECT_EQ(Kept("L1"), "4");
}

// A journal of the schema before the feed: brought forward by the journal, then sent whole.
TEST_F(OutboxTest, AJournalFromBeforeTheFeedIsBroughtForwardAndSentWhole)
{
    Book(1);
    journal.Close();
    {
        JournalReader old(path);
        old.Exec(QStringLiteral("DROP TABLE feed_cursor"));
        // Nor had it the pieces' tolerance, which came after the feed.
        old.Exec(QStringLiteral("DROP VIEW pieces"));
        old.Exec(QStringLiteral("ALTER TABLE journal DROP COLUMN tolerance"));
        old.Exec(QStringLiteral(
            "CREATE VIEW pieces AS SELECT id, time_utc, time_local, station_id, station_name, workbook, "
            "row_index,"
            " reference, target, measured, piece, pieces, list_id FROM journal WHERE kind = 'piece'"));
        old.Exec(QStringLiteral("UPDATE schema_version SET version = 3"));
    }
    Outbox early;
    EXPECT_FALSE(early.Open(path, QStringLiteral("L1")));
    EXPECT_TRUE(early.Problem().contains("feed_cursor")) << early.Problem().toStdString();

    ASSERT_TRUE(journal.Open(path)) << journal.Problem().toStdString();
    JournalReader reader(path);
    EXPECT_EQ(reader.Value(QStringLiteral("SELECT version FROM schema_version")).toInt(),
              Journal::kSchemaVersion);
    EXPECT_EQ(reader.Rows(QStringLiteral("SELECT count(*) FROM feed_cursor")), QStringList{"0"});
    Outbox outbox;
    ASSERT_TRUE(outbox.Open(path, QStringLiteral("L1"))) << outbox.Problem().toStdString();
    EXPECT_EQ(Ids(outbox.Next(10)), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(outbox.Acknowledge(2));
    EXPECT_EQ(outbox.Cursor(), 0);
    EXPECT_TRUE(outbox.Acknowledge(1));
    EXPECT_EQ(Kept("L1"), "2");
}
