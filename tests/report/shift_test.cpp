// The shift a report opens on: from the latest start at or before now to the next one.

#include "console/console_fixture.h"
#include "madrid_time.h"
#include "report/report_tables.h"
#include "report/shift.h"

#include <QFile>
#include <ctime>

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

// A shift start in the hour the clocks skip begins at the first local time after it, never at an
// invalid time (which showed as 01/01/2000 and weeks of pieces).
TEST(ShiftTest, AStartTheClocksSkipBeginsAtTheNextLocalTime)
{
    MadridTime madrid;
    const QDateTime now = Local("2026-03-29 10:00:00");
    ASSERT_TRUE(now.isValid());
    ASSERT_FALSE(Local("2026-03-29 02:30:00").isValid() &&
                 Local("2026-03-29 02:30:00").time() == QTime(2, 30))
        << "the time zone has no spring gap here";
    const TimeRange shift = ShiftAt(now, QStringLiteral("02:30,14:00"));
    ASSERT_TRUE(shift.from.isValid());
    EXPECT_EQ(Text(shift.from), QStringLiteral("2026-03-29 03:00"));
    EXPECT_EQ(Text(shift.to), QStringLiteral("2026-03-29 14:00"));
    EXPECT_EQ(shift.from.toSecsSinceEpoch(),
              QDateTime::fromString("2026-03-29T01:00:00Z", Qt::ISODate).toSecsSinceEpoch());

    // The night before the change: from 14:00 on the 28th to the start in the gap.
    const TimeRange night = ShiftAt(Local("2026-03-28 23:00:00"), QStringLiteral("02:30,14:00"));
    EXPECT_EQ(Text(night.from), QStringLiteral("2026-03-28 14:00"));
    EXPECT_EQ(Text(night.to), QStringLiteral("2026-03-29 03:00"));
}

// The hour the clocks repeat in autumn comes twice: the times shown and exported keep their
// offset, so the two are told apart.
TEST(ShiftTest, TheRepeatedHourIsToldApartByItsOffset)
{
    const QString first = LocalTimeText(QStringLiteral("2026-10-25T02:30:00.000+02:00"));
    const QString second = LocalTimeText(QStringLiteral("2026-10-25T02:30:00.000+01:00"));
    EXPECT_EQ(first, QStringLiteral("25/10/2026 02:30:00 +02:00"));
    EXPECT_EQ(second, QStringLiteral("25/10/2026 02:30:00 +01:00"));
    EXPECT_EQ(LocalTimeText(QStringLiteral("2026-10-25T00:30:00.000Z")),
              QStringLiteral("25/10/2026 00:30:00 +00:00"));
}

// [report] shifts written by hand in the INI file as the README shows it, without quotes: Qt's INI
// reader splits it at the comma, and it is taken all the same; a list that cannot be used says so.
TEST(ShiftTest, TheSettingWrittenByHandWithoutQuotesIsTaken)
{
    TempSettings settings;
    auto writeIni = [&settings](const QByteArray& line) {
        QFile ini(settings.Path());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[report]\n" + line + "\n");
    };
    writeIni("shifts=07:00,19:00");
    LoggedWarnings warnings;
    ShiftSetting setting = ReadShiftSetting();
    EXPECT_EQ(setting.text, QStringLiteral("07:00,19:00"));
    EXPECT_TRUE(setting.problem.isEmpty()) << setting.problem.toStdString();
    const TimeRange shift = CurrentShift();
    EXPECT_TRUE(shift.from.time() == QTime(7, 0) || shift.from.time() == QTime(19, 0));
    EXPECT_TRUE(warnings.texts().isEmpty()) << warnings.texts().join(u' ').toStdString();

    writeIni("shifts=\"06:30, 18:30\"");  // quoted, as Qt writes it
    EXPECT_EQ(ReadShiftSetting().text, QStringLiteral("06:30, 18:30"));
    EXPECT_TRUE(ReadShiftSetting().problem.isEmpty());

    writeIni("shifts=07:00,tarde");
    setting = ReadShiftSetting();
    EXPECT_EQ(setting.problem,
              QStringLiteral("El ajuste [report] shifts=«07:00,tarde» no es una lista de horas de "
                             "inicio de turno (HH:mm separadas por comas): se usan los turnos "
                             "06:00,14:00,22:00."));
}

}  // namespace
