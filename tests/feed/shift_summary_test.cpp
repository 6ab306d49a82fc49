// The shift summary on a real journal file: the station's pieces of the shift read in one go
// (other stations and other shifts left out), then each entry the feed hands out after the read
// counted once, whatever it sends again, and the next shift read afresh.

#include "report/journal_file.h"

#include "feed/outbox.h"
#include "feed/shift_summary.h"

#include <gtest/gtest.h>

using namespace feed;

namespace {

// Three shifts of the test day, in UTC: 06:00, 14:00 and 22:00.
ShiftSpan TestShiftAt(const QDateTime& at)
{
    const QDateTime morning = Utc("06:00:00.000");
    const QDateTime afternoon = Utc("14:00:00.000");
    const QDateTime night = Utc("22:00:00.000");
    if (at < morning)
        return {night.addDays(-1), morning};
    if (at < afternoon)
        return {morning, afternoon};
    if (at < night)
        return {afternoon, night};
    return {night, morning.addDays(1)};
}

// Hands every entry the outbox gives to the summary, as the feed does when it sends them.
int TakeAll(Outbox& outbox, ShiftSummary& summary)
{
    int counted = 0;
    for (const JournalEntry& entry : outbox.Next(1000))
        counted += summary.Take(entry) ? 1 : 0;
    return counted;
}

}  // namespace

TEST(ShiftSummaryTest, TheShiftIsReadOnceAndEachLaterPieceOfTheStationCountsOnce)
{
    JournalFile file;
    const QString a = QStringLiteral("/listas/a.xls");
    file.Book("L1", a, "R-1", 1000, 1003, Utc("05:59:59.999"));  // the night shift's
    file.Book("L1", a, "R-1", 1000, 1001, Utc("06:00:00.000"), 1, 1, 0, QString(), 2);
    file.Book("L2", a, "R-9", 700, 705, Utc("07:00:00.000"));  // another station's
    file.Book("L1", a, "R-2", 500, 496, Utc("13:59:59.999"), 1, 1, 0, QString(), 2);
    file.Book("L1", a, "R-3", 250, 250, Utc("14:00:00.000"));  // the afternoon's

    ShiftSummary summary(TestShiftAt);
    ASSERT_TRUE(summary.Enabled());
    ASSERT_TRUE(summary.Read(file.Path(), QStringLiteral("L1"), Utc("10:00:00.000")))
        << summary.Problem().toStdString();
    ASSERT_TRUE(summary.Known());
    EXPECT_EQ(summary.Tally().from, Utc("06:00:00.000"));
    EXPECT_EQ(summary.Tally().to, Utc("14:00:00.000"));
    EXPECT_EQ(summary.Tally().pieces, 2);
    EXPECT_EQ(summary.Tally().measuredCm, 1497);
    EXPECT_EQ(summary.Tally().outOfTolerance, 1);
    EXPECT_EQ(summary.Tally().deviations, (std::deque<int>{1, -4}));
    EXPECT_EQ(summary.Tally().lastSeq, 4);
    EXPECT_EQ(summary.Tally().lastPieceUtc, QStringLiteral("2026-03-10T13:59:59.999Z"));

    // The feed connects and sends everything from its cursor: all of it was read.
    Outbox outbox;
    ASSERT_TRUE(outbox.Open(file.Path(), QStringLiteral("L1"))) << outbox.Problem().toStdString();
    EXPECT_EQ(TakeAll(outbox, summary), 0);
    EXPECT_EQ(summary.Tally().pieces, 2);

    // Booked after the read: the station's piece of the shift counts, the others do not.
    file.Book("L1", a, "R-4", 800, 803, Utc("10:30:00.000"));
    file.Book("L2", a, "R-9", 700, 700, Utc("10:30:00.100"));
    file.Event("L1", run::RunEvent::Kind::RowFinished, Utc("10:30:00.200"));
    file.Book("L1", a, "R-4", 800, 800, Utc("14:00:00.500"));  // a clock that runs ahead
    EXPECT_EQ(TakeAll(outbox, summary), 1);
    EXPECT_EQ(summary.Tally().pieces, 3);
    EXPECT_EQ(summary.Tally().lastSeq, 6);
    EXPECT_EQ(summary.Tally().deviations, (std::deque<int>{1, -4, 3}));

    // A lost connection, or the plant's replay: everything again, nothing counted twice.
    outbox.Rewind();
    outbox.ReplayFrom(1);
    EXPECT_EQ(TakeAll(outbox, summary), 0);
    EXPECT_EQ(summary.Tally().pieces, 3);

    // The afternoon begins at 14:00 on the dot; read afresh, it holds its own pieces only.
    EXPECT_FALSE(summary.Over(Utc("13:59:59.999")));
    EXPECT_EQ(summary.MsLeft(Utc("13:59:59.000")), 1000);
    EXPECT_TRUE(summary.Over(Utc("14:00:00.000")));
    EXPECT_TRUE(summary.Over(Utc("05:00:00.000")));  // the clock set back
    ASSERT_TRUE(summary.Read(file.Path(), QStringLiteral("L1"), Utc("14:00:00.000")));
    EXPECT_EQ(summary.Tally().pieces, 2);
    EXPECT_EQ(summary.Tally().lastSeq, 9);
    EXPECT_EQ(summary.Tally().outOfTolerance, 0);
    EXPECT_FALSE(summary.Tally().toleranceGiven);
    ASSERT_TRUE(summary.Read(file.Path(), QStringLiteral("L1"), Utc("22:00:00.000")));
    EXPECT_EQ(summary.Tally().pieces, 0);
    EXPECT_EQ(summary.Tally().lastSeq, 0);
    EXPECT_TRUE(summary.Tally().deviations.empty());

    // No shifts given, no summary; a journal that cannot be read, none either, and why.
    ShiftSummary none{ShiftFinder()};
    EXPECT_FALSE(none.Enabled());
    EXPECT_FALSE(none.Read(file.Path(), QStringLiteral("L1"), Utc("10:00:00.000")));
    ShiftSummary missing(TestShiftAt);
    EXPECT_FALSE(missing.Read(file.Folder() + QStringLiteral("/nada.sqlite"), QStringLiteral("L1"),
                              Utc("10:00:00.000")));
    EXPECT_FALSE(missing.Known());
    EXPECT_FALSE(missing.Problem().isEmpty());
}
