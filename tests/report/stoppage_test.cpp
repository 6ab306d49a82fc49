// The output hour by hour, the stoppages and the availability of a shift, on a real journal
// built to know every answer: a row running when the shift began, pauses between pieces, the link
// lost and back in the middle of one, a run abandoned and taken up again half an hour later; and
// the hours of both nights the clocks change.

#include "journal_file.h"
#include "madrid_time.h"
#include "report_window_support.h"

#include "report/deviation_chart.h"
#include "report/hour_bars.h"
#include "report/production_report.h"
#include "report/production_window.h"
#include "report/report_tables.h"
#include "report/shift.h"
#include "run/cut_list.h"
#include "support/recording_dialogs.h"
#include "support/temp_settings.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThreadPool>
#include <QValueAxis>

using namespace report;
using Kind = run::RunEvent::Kind;

namespace {

class StoppageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString list = QStringLiteral("/listas/pedido.xls");
        journal.Event("L1", Kind::RowStarted, Utc("05:50:00.000"));  // running when the shift begins
        for (const char* at : {"06:01:00.000", "06:02:00.000", "06:03:00.000", "06:20:00.000"})
            journal.Book("L1", list, "R-1", 1000, 1001, Utc(at));
        journal.Event("L1", Kind::LinkLost, Utc("06:30:00.000"));
        journal.Event("L1", Kind::LinkBack, Utc("06:40:00.000"));
        journal.Book("L1", list, "R-1", 1000, 1001, Utc("06:45:00.000"));
        journal.Event("L1", Kind::RowFinished, Utc("06:46:00.000"));
        journal.Event("L1", Kind::RowStarted, Utc("06:46:00.000"), run::RunEvent::Cause::Automatic);
        journal.Book("L1", list, "R-2", 1000, 1001, Utc("06:50:00.000"));
        journal.Event("L1", Kind::RunAbandoned, Utc("07:00:00.000"), run::RunEvent::Cause::Deselection);
        journal.Event("L1", Kind::RowStarted, Utc("07:30:00.000"), run::RunEvent::Cause::RunButton);
        journal.Book("L1", list, "R-2", 1000, 1001, Utc("07:31:00.000"));
        journal.Event("L1", Kind::RowFinished, Utc("07:32:00.000"));
        // Another station's stoppage is not this one's.
        journal.Event("L2", Kind::LinkLost, Utc("08:00:00.000"));
    }
    void TearDown() override
    {
        reports.reset();
        QThreadPool::globalInstance()->waitForDone();
        QLocale::setDefault(QLocale::system());
    }

    void WriteIni(const QByteArray& line)
    {
        QFile ini(settings.Path());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[report]\n" + line + "\n");
    }

    // The report of L1's morning shift (07:00 to 15:00 at the station), as the supervisor opens it.
    ProductionWindow* OpenShift()
    {
        reports = std::make_unique<ProductionReports>(journal.Path());
        reports->Open(QStringLiteral("L1"));
        ProductionWindow* report = reports->Window();
        EXPECT_TRUE(WaitForRead(report));
        report->fromEdit->setDateTime(Utc("06:00:00.000").toLocalTime());
        report->toEdit->setDateTime(Utc("14:00:00.000").toLocalTime());
        QTest::mouseClick(report->refreshButton, Qt::LeftButton);
        EXPECT_TRUE(WaitForRead(report));
        return report;
    }

    // Clicks the tab captioned `caption` as the supervisor does.
    static void ClickTab(ProductionWindow* report, const QString& caption)
    {
        QTabBar* bar = report->tabs->tabBar();
        for (int k = 0; k < bar->count(); ++k)
            if (bar->tabText(k) == caption)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(k).center());
        ASSERT_EQ(bar->tabText(report->tabs->currentIndex()), caption);
    }

    MadridTime madrid;
    TempSettings settings;
    RecordingDialogs dialogs;
    JournalFile journal;
    std::unique_ptr<ProductionReports> reports;
};

TEST_F(StoppageTest, HoursStoppagesAndAvailabilityOfTheShift)
{
    ProductionWindow* report = OpenShift();
    ASSERT_NE(report, nullptr);
    // Stopped: 06:03-06:45 (pauses, the link lost inside one) and 06:50-07:30 (a pause until the
    // run was abandoned, then until a row started again): 82 minutes. A row ran 06:00-07:00 and
    // 07:30-07:32, 62 minutes, 10 of them not stopped: 10 of the 480 minutes of the shift.
    EXPECT_EQ(report->figuresLabel->text(),
              QStringLiteral(
                  "7 piezas · 70,07 m · 0 fuera de tolerancia · 5 paradas, 82,0 min · disponibilidad 2 %"));

    ClickTab(report, QStringLiteral("Paradas"));
    EXPECT_TRUE(report->stoppageTable->isVisible());
    EXPECT_EQ(TableTexts(report->stoppageTable),
              (QStringList{"Desde|Hasta|Motivo|Duración/(min)",
                           "10/03/2026 07:03:00 +01:00|10/03/2026 07:20:00 +01:00|Pausa entre piezas|17,00",
                           "10/03/2026 07:20:00 +01:00|10/03/2026 07:45:00 +01:00|Pausa entre piezas|25,00",
                           "10/03/2026 07:30:00 +01:00|10/03/2026 07:40:00 +01:00|Enlace perdido|10,00",
                           "10/03/2026 07:50:00 +01:00|10/03/2026 08:00:00 +01:00|Pausa entre piezas|10,00",
                           "10/03/2026 08:00:00 +01:00|10/03/2026 08:30:00 +01:00|Marcha abandonada|30,00"}));

    ClickTab(report, QStringLiteral("Horas"));
    EXPECT_TRUE(report->hourTable->isVisible());
    EXPECT_TRUE(report->hourBars->isVisible());
    const QStringList hours = TableTexts(report->hourTable);
    ASSERT_EQ(hours.size(), 1 + 8);
    EXPECT_EQ(hours[0], QStringLiteral("Hora|Piezas|Metros/(m)|Fuera de tol.|Parada/(min)"));
    EXPECT_EQ(hours[1], QStringLiteral("10/03/2026 07:00 +01:00|6|60,06|0|52,00"));
    EXPECT_EQ(hours[2], QStringLiteral("10/03/2026 08:00 +01:00|1|10,01|0|30,00"));
    EXPECT_EQ(hours[8], QStringLiteral("10/03/2026 14:00 +01:00|0|0,00|0|0,00"));

    // With pauses counted from 20 minutes on, only the 25-minute one is left of them.
    report->close();
    WriteIni("pause_minutes=20");
    report = OpenShift();
    EXPECT_FALSE(report->settingLabel->isVisible());
    EXPECT_EQ(report->figuresLabel->text(),
              QStringLiteral(
                  "7 piezas · 70,07 m · 0 fuera de tolerancia · 3 paradas, 55,0 min · disponibilidad 8 %"));
}

TEST_F(StoppageTest, APauseSettingThatIsNoNumberOfMinutesIsNamedAndFiveTaken)
{
    WriteIni("pause_minutes=cinco");
    ProductionWindow* report = OpenShift();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->settingLabel->isVisible());
    EXPECT_EQ(report->settingLabel->text(),
              QStringLiteral("El ajuste [report] pause_minutes=«cinco» no es un número de minutos (de 1 a "
                             "1440): se toman 5."));
    EXPECT_EQ(report->figuresLabel->text(),
              QStringLiteral(
                  "7 piezas · 70,07 m · 0 fuera de tolerancia · 5 paradas, 82,0 min · disponibilidad 2 %"));
}

// The hours of the nights the clocks change: seven on the spring night (02:00 skipped), nine on
// the autumn night (02:00 twice, told apart by their offset).
TEST_F(StoppageTest, TheHoursOfBothNightsTheClocksChange)
{
    const struct {
        QDateTime from;
        QDateTime to;
        QStringList labels;
    } nights[] = {
        {QDateTime(QDate(2026, 3, 28), QTime(22, 0)),
         QDateTime(QDate(2026, 3, 29), QTime(6, 0)),
         {"28/03/2026 22:00 +01:00", "28/03/2026 23:00 +01:00", "29/03/2026 00:00 +01:00",
          "29/03/2026 01:00 +01:00", "29/03/2026 03:00 +02:00", "29/03/2026 04:00 +02:00",
          "29/03/2026 05:00 +02:00"}},
        {QDateTime(QDate(2026, 10, 24), QTime(22, 0)),
         QDateTime(QDate(2026, 10, 25), QTime(6, 0)),
         {"24/10/2026 22:00 +02:00", "24/10/2026 23:00 +02:00", "25/10/2026 00:00 +02:00",
          "25/10/2026 01:00 +02:00", "25/10/2026 02:00 +02:00", "25/10/2026 02:00 +01:00",
          "25/10/2026 03:00 +01:00", "25/10/2026 04:00 +01:00", "25/10/2026 05:00 +01:00"}},
    };
    for (const auto& night : nights) {
        ProductionData data;
        QString problem;
        ASSERT_TRUE(ReadProduction(journal.Path(), QStringLiteral("L1"), night.from.toUTC(), night.to.toUTC(),
                                   data, problem));
        QStringList labels;
        for (const HourFigures& hour : data.hours)
            labels << HourCell(hour, 0).toString();
        EXPECT_EQ(labels, night.labels);
    }
}

}  // namespace

namespace {

// A day or a week of shifts: from the first start of its first day to the first of the day after,
// its night shifts whole, as long as the clocks make them.
TEST(ShiftRangeTest, ADayOrAWeekOfShiftsWithTheNightsTheClocksChange)
{
    MadridTime madrid;
    const QString shifts = kDefaultShifts;
    const auto text = [](const TimeRange& r) {
        return r.from.toString(QStringLiteral("dd/MM HH:mm")) + u'-' +
               r.to.toString(QStringLiteral("dd/MM HH:mm"));
    };
    // 03:00 belongs to the night shift of the day before.
    EXPECT_EQ(text(DayAt(QDateTime(QDate(2026, 3, 10), QTime(3, 0)), shifts)),
              QStringLiteral("09/03 06:00-10/03 06:00"));
    EXPECT_EQ(text(DayAt(QDateTime(QDate(2026, 3, 10), QTime(23, 0)), shifts)),
              QStringLiteral("10/03 06:00-11/03 06:00"));
    EXPECT_EQ(text(WeekAt(QDateTime(QDate(2026, 3, 29), QTime(12, 0)), shifts)),
              QStringLiteral("23/03 06:00-30/03 06:00"));
    const struct {
        QDate sunday;
        qint64 nightHours;  // of Saturday's night shift
    } weeks[] = {{QDate(2026, 3, 29), 7}, {QDate(2026, 10, 25), 9}};
    for (const auto& week : weeks) {
        const std::vector<TimeRange> all =
            ShiftsIn(WeekAt(week.sunday.startOfDay().addSecs(12 * 3600), shifts), shifts);
        ASSERT_EQ(all.size(), 21u);
        EXPECT_EQ(all[17].from, QDateTime(week.sunday.addDays(-1), QTime(22, 0)));
        EXPECT_EQ(all[17].from.secsTo(all[17].to), week.nightHours * 3600);
        for (size_t k = 1; k < all.size(); ++k)
            EXPECT_EQ(all[k].from, all[k - 1].to);
    }
    // A range that cuts its shifts keeps their parts in it.
    const std::vector<TimeRange> cut = ShiftsIn(
        {QDateTime(QDate(2026, 3, 10), QTime(12, 0)), QDateTime(QDate(2026, 3, 10), QTime(23, 0))}, shifts);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(text(cut[0]), QStringLiteral("10/03 12:00-10/03 14:00"));
    EXPECT_EQ(text(cut[2]), QStringLiteral("10/03 22:00-10/03 23:00"));
}

// "Día" in the report: the day of shifts around now, one line per shift, the night shift's pieces
// after midnight on its line.
TEST_F(StoppageTest, ADayAtAGlanceOneLinePerShift)
{
    const TimeRange day = DayAt(QDateTime::currentDateTime(), kDefaultShifts);
    const QString list = QStringLiteral("/listas/dia.xls");
    const struct {
        int hoursIn;
        int measured;
    } booked[] = {{1, 1000}, {9, 1200}, {17, 800}, {20, 1001}};  // morning, afternoon, night twice
    for (const auto& b : booked)
        journal.Book("L3", list, "D-1", 1000, b.measured, day.from.addSecs(b.hoursIn * 3600).toUTC());

    reports = std::make_unique<ProductionReports>(journal.Path());
    reports->Open(QStringLiteral("L3"));
    ProductionWindow* report = reports->Window();
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->periodBox->currentText(), QStringLiteral("Turno"));
    report->periodBox->setFocus();
    QTest::keyClick(report->periodBox, Qt::Key_Down);  // "Día"
    EXPECT_EQ(report->periodBox->currentText(), QStringLiteral("Día"));
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->fromEdit->dateTime(), day.from);
    EXPECT_EQ(report->toEdit->dateTime(), day.to);
    ClickTab(report, QStringLiteral("Turnos"));
    const QStringList lines = TableTexts(report->shiftTable);
    ASSERT_EQ(lines.size(), 1 + 3) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral(
                  "Desde|Hasta|Piezas|Metros/(m)|Fuera de tol.|Paradas|Parada/(min)|Disponibilidad/(%)"));
    const std::vector<TimeRange> shifts = ShiftsIn(day, kDefaultShifts);
    const QStringList figures{QStringLiteral("1|10,00|0|0|0,00"), QStringLiteral("1|12,00|0|0|0,00"),
                              QStringLiteral("2|18,01|0|0|0,00")};
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(lines[k + 1].startsWith(
            LocalMsText(shifts[size_t(k)].from.toMSecsSinceEpoch(), false) + u'|' +
            LocalMsText(shifts[size_t(k)].to.toMSecsSinceEpoch(), false) + u'|' + figures[k] + u'|'))
            << lines[k + 1].toStdString();
    EXPECT_TRUE(report->figuresLabel->text().startsWith(
        QStringLiteral("4 piezas · 40,01 m · 0 fuera de tolerancia · 0 paradas, 0,0 min")))
        << report->figuresLabel->text().toStdString();

    // Closed and opened again, it is back on the current shift.
    report->close();
    reports->Open(QStringLiteral("L3"));
    ASSERT_TRUE(WaitForRead(report));
    EXPECT_EQ(report->periodBox->currentText(), QStringLiteral("Turno"));
    EXPECT_EQ(report->fromEdit->dateTime(), CurrentShift().from);
}

}  // namespace

namespace {

// Tolerance: a row's pieces out of the tolerance each was booked with, per row, hour and shift;
// the chart's band and its red dots. The first row goes through the cut list as the console books
// it, its tolerance read from the workbook's "Tol." column.
TEST_F(StoppageTest, PiecesOutOfTheToleranceTheyWereBookedWith)
{
    run::CutList list;
    list.Load({{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)", "Tol."},
               {62, 128, 100, 100, 100, 60},
               {{"T-1", "1000", "6", "0", "0", "±2"}}});
    list.SetDefaultTolerance(9);  // the row's own comes first
    ASSERT_TRUE(list.Start(0).Started());
    const run::RecordPlace place{QStringLiteral("L4"), QStringLiteral("Linea L4"),
                                 QStringLiteral("/listas/tol.xls")};
    int minute = 5;
    for (int measured : {1000, 1001, 998, 1003, 995, 1002}) {  // 1003 and 995 are out of ±2
        const std::optional<run::CutBooking> booking = list.Book(measured);
        ASSERT_TRUE(booking);
        ASSERT_TRUE(journal.Journal().RecordPiece(place, *booking));
        journal.SetLastTime(Utc("06:00:00.000").addSecs(60 * minute++));
    }
    // The tolerance changed while the row ran: ±3, then none.
    journal.Book("L4", "/listas/tol.xls", "T-2", 500, 504, Utc("07:10:00.000"), 1, 3, 1, "Linea L4", 3);
    journal.Book("L4", "/listas/tol.xls", "T-2", 500, 503, Utc("07:11:00.000"), 2, 3, 1, "Linea L4", 3);
    journal.Book("L4", "/listas/tol.xls", "T-2", 500, 520, Utc("07:12:00.000"), 3, 3, 1, "Linea L4");

    reports = std::make_unique<ProductionReports>(journal.Path());
    reports->Open(QStringLiteral("L4"));
    ProductionWindow* report = reports->Window();
    ASSERT_TRUE(WaitForRead(report));
    report->fromEdit->setDateTime(Utc("06:00:00.000").toLocalTime());
    report->toEdit->setDateTime(Utc("14:00:00.000").toLocalTime());
    QTest::mouseClick(report->refreshButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForRead(report));

    EXPECT_EQ(
        TableTexts(report->rowTable),
        (QStringList{"Referencia|Libro|Objetivo/(cm)|Tol./(cm)|Piezas|Fuera de tol.|Total medido/(m)|"
                     "Desviación media/(cm)|Desviación máxima/(cm)",
                     "T-1|tol.xls|1000|±2|6|2|59,99|-0,17|-5", "T-2|tol.xls|500|varias|3|1|15,27|9,00|20"}));
    EXPECT_TRUE(report->figuresLabel->text().startsWith(
        QStringLiteral("9 piezas · 75,26 m · 3 fuera de tolerancia · ")))
        << report->figuresLabel->text().toStdString();
    ClickTab(report, QStringLiteral("Horas"));
    const QStringList hours = TableTexts(report->hourTable);
    ASSERT_GE(hours.size(), 3);
    EXPECT_TRUE(hours[1].startsWith(QStringLiteral("10/03/2026 07:00 +01:00|6|59,99|2|")))
        << hours[1].toStdString();
    EXPECT_TRUE(hours[2].startsWith(QStringLiteral("10/03/2026 08:00 +01:00|3|15,27|1|")))
        << hours[2].toStdString();
    ClickTab(report, QStringLiteral("Turnos"));
    const QStringList shifts = TableTexts(report->shiftTable);
    ASSERT_EQ(shifts.size(), 3) << shifts.join(u'\n').toStdString();
    EXPECT_TRUE(shifts[1].contains(QStringLiteral("|9|75,26|3|"))) << shifts[1].toStdString();
    EXPECT_TRUE(shifts[2].contains(QStringLiteral("|0|0,00|0|"))) << shifts[2].toStdString();

    // The chart: a red dot on each piece out of its tolerance, the band on the axis.
    EXPECT_EQ(report->chart->OutOfTolerance(), (QList<QPointF>{{4, 3}, {5, -5}, {7, 4}}));
    EXPECT_LE(report->chart->DeviationAxis()->min(), -3);
    EXPECT_GE(report->chart->DeviationAxis()->max(), 3);
}

}  // namespace
