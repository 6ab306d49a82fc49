// The shift a report opens on: from the latest start at or before now to the next one.

#include "console/console_fixture.h"
#include "report/shift.h"

using namespace report;

namespace {

QDateTime Local(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString Text(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm")); }

TEST(ShiftTest, TheShiftAroundNow)
{
    const struct {
        const char* setting;
        const char* now;
        const char* from;
        const char* to;
        bool warned;
    } cases[] = {
        {"06:00,14:00,22:00", "2026-03-10 10:00:00", "2026-03-10 06:00", "2026-03-10 14:00", false},
        {"06:00,14:00,22:00", "2026-03-10 06:00:00", "2026-03-10 06:00", "2026-03-10 14:00", false},
        {"06:00,14:00,22:00", "2026-03-10 13:59:59", "2026-03-10 06:00", "2026-03-10 14:00", false},
        {"06:00,14:00,22:00", "2026-03-10 23:30:00", "2026-03-10 22:00", "2026-03-11 06:00", false},
        {"06:00,14:00,22:00", "2026-03-10 05:59:59", "2026-03-09 22:00", "2026-03-10 06:00", false},
        {"06:00,14:00,22:00", "2026-03-10 00:00:00", "2026-03-09 22:00", "2026-03-10 06:00", false},
        {"06:00,14:00,22:00", "2026-12-31 23:00:00", "2026-12-31 22:00", "2027-01-01 06:00", false},
        {"06:00,14:00,22:00", "2027-01-01 01:00:00", "2026-12-31 22:00", "2027-01-01 06:00", false},
        {"07:30", "2026-03-10 08:00:00", "2026-03-10 07:30", "2026-03-11 07:30", false},
        {"07:30", "2026-03-10 07:00:00", "2026-03-09 07:30", "2026-03-10 07:30", false},
        {"00:00", "2026-03-10 12:00:00", "2026-03-10 00:00", "2026-03-11 00:00", false},
        {" 22:00, 6:00 ,14:00", "2026-03-10 15:00:00", "2026-03-10 14:00", "2026-03-10 22:00", false},
        {"18:00,06:00,06:00", "2026-03-10 19:00:00", "2026-03-10 18:00", "2026-03-11 06:00", false},
        {"23:59,00:01", "2026-03-10 00:00:30", "2026-03-09 23:59", "2026-03-10 00:01", false},
        // Text that is no list of starts: the default shifts, and a warning.
        {"", "2026-03-10 10:00:00", "2026-03-10 06:00", "2026-03-10 14:00", true},
        {"mañana,tarde", "2026-03-10 10:00:00", "2026-03-10 06:00", "2026-03-10 14:00", true},
        {"06:00,,14:00", "2026-03-10 15:00:00", "2026-03-10 14:00", "2026-03-10 22:00", true},
        {"24:00", "2026-03-10 10:00:00", "2026-03-10 06:00", "2026-03-10 14:00", true},
        {"06:60", "2026-03-10 10:00:00", "2026-03-10 06:00", "2026-03-10 14:00", true},
        {"06:00;14:00", "2026-03-10 23:00:00", "2026-03-10 22:00", "2026-03-11 06:00", true},
        {"6h", "2026-03-10 10:00:00", "2026-03-10 06:00", "2026-03-10 14:00", true},
    };
    for (const auto& c : cases) {
        const QDateTime now = Local(c.now);
        ASSERT_TRUE(now.isValid()) << c.now;
        LoggedWarnings warnings;
        const TimeRange shift = ShiftAt(now, QString::fromUtf8(c.setting));
        EXPECT_EQ(Text(shift.from), QString::fromLatin1(c.from)) << c.setting << " at " << c.now;
        EXPECT_EQ(Text(shift.to), QString::fromLatin1(c.to)) << c.setting << " at " << c.now;
        EXPECT_EQ(shift.from.timeSpec(), Qt::LocalTime) << c.setting;
        EXPECT_EQ(!warnings.texts().isEmpty(), c.warned)
            << c.setting << ": " << warnings.texts().join(u' ').toStdString();
    }
}

TEST(ShiftTest, TheCurrentShiftTakesTheSettingsStore)
{
    TempSettings settings;
    WriteSetting(QStringLiteral("report"), QStringLiteral("shifts"), QStringLiteral("07:00,19:00"));
    const QDateTime before = QDateTime::currentDateTime();
    const TimeRange shift = CurrentShift();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_LE(shift.from, before);
    EXPECT_GT(shift.to, after);
    EXPECT_TRUE(shift.from.time() == QTime(7, 0) || shift.from.time() == QTime(19, 0));
    EXPECT_EQ(shift.to.time(), shift.from.time() == QTime(7, 0) ? QTime(19, 0) : QTime(7, 0));
}

}  // namespace
