// The production report's figures.
//
//  1. A long shift's journal: 100,000 pieces of one station over a few hundred rows (beside
//     another station's pieces): the journal read alone, the window from made until it shows the
//     read and is painted, and exporting both tables. Medians; target: open <= 1 s.
//  2. A million pieces of one station in the current shift, the report opened on it the way the
//     console opens it (the one report window, on the station): the window thread's longest
//     event-loop stall while the report reads, shows and draws them, and the time until they are
//     shown; the same while it exports them to .xls and to .csv, and while it closes. The stall
//     is the largest gap beyond 1 ms between the ticks of a 1 ms precise timer on the window's
//     thread (target: <= 20 ms); beside it, how much of that the window's thread itself worked
//     (its CPU time), which tells a stall of ours from a busy machine.
//  3. A month of one station: 330,000 pieces over 30 days, a row started for each row and the
//     link lost for ten minutes each day; the report opened on the month (as "Actualizar" after
//     the range is typed): until shown, the longest stall, then exports to .xls, .csv and PDF.
//  4. A week of twenty stations, each its own journal of about 77,000 pieces: the report opened
//     on each in turn (one journal at a time): read and shown, the longest stall of all.
//  Then the peak memory.
//
//   bench_report [repetitions] [million] [parts]   (defaults 5, 1,000,000 and "1234"; offscreen
//                                                    unless QT_QPA_PLATFORM says otherwise)

#include "common/settings.h"
#include "record/journal.h"
#include "report/deviation_chart.h"
#include "report/production_report.h"
#include "report/production_window.h"
#include "report/report_export.h"
#include "report/shift.h"
#include "support/run_until.h"
#include "support/stall_probe.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineSeries>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kPieces = 100000;
constexpr int kOtherPieces = 20000;  // another station's, in the same hours
constexpr int kRows = 300;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* what, const std::vector<double>& ms, double targetMs = 0)
{
    std::printf("%-52s median %8.1f ms   min %8.1f ms", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()));
    if (targetMs > 0)
        std::printf("   target %s %.0f ms", Median(ms) <= targetMs ? "<=" : "MISSED", targetMs);
    std::printf("\n");
}

// The journal's schema from the journal itself; `pieces` of L1 in `rows` rows and `otherPieces`
// of L2 among them, one every `everyMs` from `start`, in one transaction, as fast as SQLite takes
// them (the console commits each one, which would take minutes here).
bool MakeJournal(const QString& path, const QDateTime& start, int pieces, int otherPieces, double everyMs)
{
    {
        record::Journal journal;
        if (!journal.Open(path)) {
            std::fprintf(stderr, "%s\n", qPrintable(journal.Problem()));
            return false;
        }
    }
    const QString connection = QStringLiteral("bench");
    bool committed = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open() || !db.transaction())
            return false;
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind, row_index,"
            " reference, target, measured, piece, pieces) VALUES (?, ?, ?, ?, ?, 'piece', ?, ?, ?, ?, ?, "
            "?)"));
        QRandomGenerator random(7);
        const int perRow = pieces / kRows;
        const int total = pieces + otherPieces;
        const int otherEvery = otherPieces > 0 ? total / otherPieces : total + 1;
        for (int k = 0; k < total; ++k) {
            const bool other = k % otherEvery == 0 && otherPieces > 0;
            const int n = other ? k : k - k / otherEvery;
            const int row = std::min(n / perRow, kRows - 1);
            const QDateTime utc = start.addMSecs(qint64(k * everyMs));
            const int target = 100 + (row * 37) % 2900;
            insert.addBindValue(utc.toString(Qt::ISODateWithMs));
            insert.addBindValue(utc.toOffsetFromUtc(3600).toString(Qt::ISODateWithMs));
            insert.addBindValue(other ? QStringLiteral("L2") : QStringLiteral("L1"));
            insert.addBindValue(other ? QStringLiteral("Cortadora 2") : QStringLiteral("Cortadora 1"));
            insert.addBindValue(QStringLiteral("/listas/turno-%1.xls").arg(row / 50));
            insert.addBindValue(row % 50);
            insert.addBindValue(QStringLiteral("REF-%1").arg(row, 4, 10, QLatin1Char('0')));
            insert.addBindValue(target);
            insert.addBindValue(target + int(random.bounded(-4, 9)));  // a machine that cuts a little long
            insert.addBindValue(n % perRow + 1);
            insert.addBindValue(perRow);
            if (!insert.exec()) {
                std::fprintf(stderr, "insert: %s\n", qPrintable(insert.lastError().text()));
                return false;
            }
        }
        insert.finish();
        // The run's marks: a row started at each row's first piece, the link lost for ten minutes
        // once a day (the report's stoppages and availability have something to work out).
        QSqlQuery marks(db);
        marks.exec(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind, cause, "
            "value)"
            " SELECT min(time_utc), min(time_local), station_id, station_name, workbook, 'row_started', "
            "'automatic',"
            " target FROM journal WHERE kind = 'piece' GROUP BY station_id, workbook, row_index"));
        const qint64 span = qint64(total * everyMs);
        for (qint64 at = 12 * 3600 * 1000LL; at < span; at += 24 * 3600 * 1000LL)
            for (const auto& [offset, kind] :
                 {std::pair{0LL, "link_lost"}, std::pair{600000LL, "link_back"}}) {
                const QDateTime utc = start.addMSecs(at + offset);
                marks.exec(
                    QStringLiteral("INSERT INTO journal (time_utc, time_local, station_id, station_name,"
                                   " workbook, kind) VALUES ('%1', '%2', 'L1', 'Cortadora 1', '', '%3')")
                        .arg(utc.toString(Qt::ISODateWithMs),
                             utc.toOffsetFromUtc(3600).toString(Qt::ISODateWithMs), QLatin1String(kind)));
            }
        committed = db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return committed;
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// "while <what>: longest stall ...": the stall, the window thread's own work in it (the rest is
// time other programs on the machine took), and the target.
void PrintStall(const char* what, const StallProbe& probe)
{
    std::printf("   %-44s %8.1f ms longest stall (window thread busy %.1f ms of it)   target %s 20 ms\n",
                qPrintable(QStringLiteral("while ") + QString::fromUtf8(what) + u':'), probe.StallMs(),
                probe.BusyMs(), probe.StallMs() <= 20 ? "<=" : "MISSED");
}

// The save dialog answered with a path, as the operator would type it.
class AnsweringDialogs final : public Dialogs {
public:
    AnsweringDialogs() { SetDialogs(this); }
    ~AnsweringDialogs() override { SetDialogs(nullptr); }
    void ShowMessage(const QString& text) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> GetSaveFileName(QWidget*, const QString&) override { return answer; }
    QString answer;
};

// Part 1: the long shift's figures, as before the report read in the background.
bool LongShift(QTemporaryDir& dir, int repetitions)
{
    const QString path = dir.filePath(QStringLiteral("turno-largo.sqlite"));
    const QDateTime start(QDate(2026, 3, 10), QTime(6, 0), Qt::UTC);
    QElapsedTimer clock;
    clock.start();
    if (!MakeJournal(path, start, kPieces, kOtherPieces, 200))
        return false;
    const double makeMs = clock.nsecsElapsed() / 1e6;
    const long afterMaking = PeakKilobytes();
    const QDateTime end = start.addSecs(12 * 3600);

    std::vector<double> readMs, openMs, xlsMs, csvMs;
    size_t pieces = 0, rows = 0, points = 0;
    qint64 xlsBytes = 0, csvBytes = 0;
    for (int i = 0; i < repetitions; ++i) {
        {
            report::ProductionData data;
            QString problem;
            clock.restart();
            if (!report::ReadProduction(path, QStringLiteral("L1"), start, end, data, problem)) {
                std::fprintf(stderr, "%s\n", qPrintable(problem));
                return false;
            }
            readMs.push_back(clock.nsecsElapsed() / 1e6);
        }

        clock.restart();
        auto* window = new report::ProductionWindow(path);
        window->fromEdit->setDateTime(start.toLocalTime());
        window->toEdit->setDateTime(end.toLocalTime());
        window->ShowStation(QStringLiteral("L1"));
        window->show();
        RunUntil([&] { return !window->Reading(); }, 60000);
        window->repaint();  // every child painted before the clock stops
        openMs.push_back(clock.nsecsElapsed() / 1e6);
        pieces = window->Data().pieces.size();
        rows = window->Data().rows.size();
        points = size_t(window->chart->Deviations()->count());

        const QString xls = dir.filePath(QStringLiteral("turno.xls"));
        clock.restart();
        report::ExportXls(window->Data(), QStringLiteral("L1"), xls);
        xlsMs.push_back(clock.nsecsElapsed() / 1e6);
        xlsBytes = QFileInfo(xls).size();
        const QString csv = dir.filePath(QStringLiteral("turno.csv"));
        QString problem;
        clock.restart();
        if (!report::ExportCsv(window->Data(), QStringLiteral("L1"), csv, problem))
            return false;
        csvMs.push_back(clock.nsecsElapsed() / 1e6);
        csvBytes = QFileInfo(csv).size();
        delete window;
        QThreadPool::globalInstance()->waitForDone();
    }

    std::printf("1. journal: %d pieces of L1 in %d rows, %d of L2; written in %.0f ms (one transaction)\n",
                kPieces, kRows, kOtherPieces, makeMs);
    std::printf("   report: %zu pieces, %zu rows, %zu chart points, %d repetitions\n", pieces, rows, points,
                repetitions);
    Report("   read the journal (ReadProduction alone)", readMs);
    Report("   open the window: made, read, shown, painted", openMs, 1000);
    Report("   export .xls (2 piece sheets)", xlsMs);
    Report("   export .csv", csvMs);
    std::printf("   files: .xls %lld bytes, .csv %lld bytes\n", qlonglong(xlsBytes), qlonglong(csvBytes));
    std::printf("   peak memory (maxrss): %.1f MB (%.1f MB after making the journal)\n",
                PeakKilobytes() / 1024.0, afterMaking / 1024.0);
    return true;
}

// Part 2: a million pieces in the current shift, the window's thread watched.
bool MillionPieces(QTemporaryDir& dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("millon.sqlite"));
    const report::TimeRange shift = report::CurrentShift();
    const double everyMs = double(shift.from.msecsTo(shift.to)) / (count + 1);
    QElapsedTimer clock;
    clock.start();
    if (!MakeJournal(path, shift.from.toUTC(), count, 0, everyMs))
        return false;
    std::printf("2. journal: %d pieces of L1 in the current shift (%s to %s), written in %.0f ms\n", count,
                qPrintable(shift.from.toString(QStringLiteral("HH:mm"))),
                qPrintable(shift.to.toString(QStringLiteral("HH:mm"))), clock.nsecsElapsed() / 1e6);

    StallProbe probe;
    AnsweringDialogs dialogs;
    report::ProductionReports reports(path);
    double shownMs = -1;
    probe.Start();
    clock.restart();
    // From the event loop, as the console's menu item does it.
    QTimer::singleShot(0, [&] {
        clock.restart();
        reports.Open(QStringLiteral("L1"));
    });
    RunUntil(
        [&] {
            if (shownMs < 0 && reports.Window() != nullptr && !reports.Window()->Reading())
                shownMs = clock.nsecsElapsed() / 1e6;
            return shownMs >= 0;
        },
        120000);
    RunUntil([] { return false; }, 300);  // the window painted after the data came
    probe.Stop();
    report::ProductionWindow* window = reports.Window();
    if (window == nullptr || window->Data().pieces.size() != size_t(count)) {
        std::fprintf(stderr, "the report shows %zu pieces, not %d: %s\n",
                     window ? window->Data().pieces.size() : size_t(0), count,
                     window ? qPrintable(window->statusLabel->text()) : "no window");
        return false;
    }
    std::printf("   report: %zu pieces, %zu rows, %d chart points; status \"%s\"\n",
                window->Data().pieces.size(), window->Data().rows.size(),
                int(window->chart->Deviations()->count()), qPrintable(window->statusLabel->text()));
    std::printf("   %-44s %8.1f ms\n", "opened until the pieces are shown", shownMs);
    PrintStall("opened, read, shown and drawn", probe);

    for (const QString& extension : {QStringLiteral("xls"), QStringLiteral("csv")}) {
        dialogs.answer = dir.filePath(QStringLiteral("millon.") + extension);
        probe.Start();
        double endedMs = -1;
        QTimer::singleShot(0, [&] {
            clock.restart();
            if (extension == QStringLiteral("xls"))
                window->ExportXls();
            else
                window->ExportCsv();
        });
        RunUntil(
            [&] {
                if (endedMs < 0 && clock.isValid() && !window->Exporting() &&
                    QFileInfo::exists(dialogs.answer))
                    endedMs = clock.nsecsElapsed() / 1e6;
                return endedMs >= 0;
            },
            300000);
        RunUntil([] { return false; }, 100);
        probe.Stop();
        std::printf("   %-44s %8.1f ms (%lld bytes)\n",
                    qPrintable(QStringLiteral("export .%1 asked until written").arg(extension)), endedMs,
                    qlonglong(QFileInfo(dialogs.answer).size()));
        PrintStall(qPrintable(QStringLiteral("exported to .%1").arg(extension)), probe);
        QFile::remove(dialogs.answer);
    }

    // Closed, the window lets go of the million pieces.
    probe.Start();
    QTimer::singleShot(0, [&] { window->close(); });
    RunUntil([] { return false; }, 300);
    probe.Stop();
    PrintStall("closed (the pieces let go of)", probe);
    std::printf("   peak memory (maxrss): %.1f MB\n", PeakKilobytes() / 1024.0);
    return true;
}

// Opens `window` on L1 of `path` in [from, to) as the supervisor does (the range typed, then
// "Actualizar"), from the event loop; the time until the read is shown, the probe watching.
double OpenRange(report::ProductionWindow* window, StallProbe& probe, const QDateTime& from,
                 const QDateTime& to)
{
    QElapsedTimer clock;
    double shownMs = -1;
    probe.Start();
    QTimer::singleShot(0, [&] {
        clock.start();
        window->fromEdit->setDateTime(from.toLocalTime());
        window->toEdit->setDateTime(to.toLocalTime());
        window->Refresh();
    });
    RunUntil(
        [&] {
            if (shownMs < 0 && clock.isValid() && !window->Reading())
                shownMs = clock.nsecsElapsed() / 1e6;
            return shownMs >= 0;
        },
        300000);
    RunUntil([] { return false; }, 300);  // painted after the data came
    probe.Stop();
    return shownMs;
}

// 3. A month of one station.
bool Month(QTemporaryDir& dir)
{
    constexpr int kMonthPieces = 330000;
    const QString path = dir.filePath(QStringLiteral("mes.sqlite"));
    const QDateTime start(QDate(2026, 3, 1), QTime(5, 0), Qt::UTC);
    const QDateTime end = start.addDays(30);
    const double everyMs = 30.0 * 24 * 3600 * 1000 / (kMonthPieces + 1);
    QElapsedTimer clock;
    clock.start();
    if (!MakeJournal(path, start, kMonthPieces, 0, everyMs))
        return false;
    std::printf("3. journal: a month of L1, %d pieces, written in %.0f ms\n", kMonthPieces,
                clock.nsecsElapsed() / 1e6);

    StallProbe probe;
    AnsweringDialogs dialogs;
    report::ProductionReports reports(path);
    reports.Open(QStringLiteral("L1"));
    report::ProductionWindow* window = reports.Window();
    RunUntil([&] { return !window->Reading(); }, 60000);
    const double shownMs = OpenRange(window, probe, start, end);
    std::printf("   report: %zu pieces, %zu rows, %zu shifts, %zu hours, %zu stoppages; \"%s\"\n",
                window->Data().pieces.size(), window->Data().rows.size(), window->Data().shifts.size(),
                window->Data().hours.size(), window->Data().runTimes.stoppages.size(),
                qPrintable(window->figuresLabel->text()));
    std::printf("   %-44s %8.1f ms\n", "read until shown", shownMs);
    PrintStall("read, shown and drawn", probe);
    for (const QString& extension : {QStringLiteral("xls"), QStringLiteral("csv"), QStringLiteral("pdf")}) {
        dialogs.answer = dir.filePath(QStringLiteral("mes.") + extension);
        probe.Start();
        double endedMs = -1;
        QElapsedTimer exportClock;
        QTimer::singleShot(0, [&] {
            exportClock.start();
            if (extension == u"xls")
                window->ExportXls();
            else if (extension == u"csv")
                window->ExportCsv();
            else
                window->ExportPdf();
        });
        RunUntil(
            [&] {
                if (endedMs < 0 && exportClock.isValid() && !window->Exporting() &&
                    QFileInfo::exists(dialogs.answer))
                    endedMs = exportClock.nsecsElapsed() / 1e6;
                return endedMs >= 0;
            },
            300000);
        probe.Stop();
        std::printf("   %-44s %8.1f ms (%lld bytes)\n",
                    qPrintable(QStringLiteral("export %1 asked until written").arg(extension)), endedMs,
                    qlonglong(QFileInfo(dialogs.answer).size()));
        PrintStall(qPrintable(QStringLiteral("exported to %1").arg(extension)), probe);
        QFile::remove(dialogs.answer);
    }
    std::printf("   peak memory (maxrss): %.1f MB\n", PeakKilobytes() / 1024.0);
    return true;
}

// 4. A week of twenty stations, each its own journal.
bool TwentyStations(QTemporaryDir& dir)
{
    constexpr int kStations = 20;
    constexpr int kWeekPieces = 77000;
    const QDateTime start(QDate(2026, 3, 9), QTime(5, 0), Qt::UTC);
    const QDateTime end = start.addDays(7);
    const double everyMs = 7.0 * 24 * 3600 * 1000 / (kWeekPieces + 1);
    QElapsedTimer clock;
    clock.start();
    std::vector<QString> paths;
    for (int k = 0; k < kStations; ++k) {
        paths.push_back(dir.filePath(QStringLiteral("semana-%1.sqlite").arg(k + 1)));
        if (!MakeJournal(paths.back(), start, kWeekPieces, 0, everyMs))
            return false;
    }
    std::printf("4. journals: %d stations, a week of %d pieces each, written in %.0f ms\n", kStations,
                kWeekPieces, clock.nsecsElapsed() / 1e6);
    std::vector<double> shown, stalls;
    double worstStall = 0, worstBusy = 0;
    for (const QString& path : paths) {
        StallProbe probe;
        report::ProductionReports reports(path);
        reports.Open(QStringLiteral("L1"));
        report::ProductionWindow* window = reports.Window();
        RunUntil([&] { return !window->Reading(); }, 60000);
        shown.push_back(OpenRange(window, probe, start, end));
        worstStall = std::max(worstStall, probe.StallMs());
        stalls.push_back(probe.StallMs());
        worstBusy = std::max(worstBusy, probe.BusyMs());
        if (window->Data().pieces.size() != size_t(kWeekPieces)) {
            std::fprintf(stderr, "%s: %zu pieces\n", qPrintable(path), window->Data().pieces.size());
            return false;
        }
        QThreadPool::globalInstance()->waitForDone();
    }
    Report("   each station's week read until shown", shown);
    Report("   each station's longest stall", stalls);
    std::printf("   %-44s %8.1f ms longest stall (window thread busy %.1f ms of it)   target %s 20 ms\n",
                "while each was read, shown and drawn:", worstStall, worstBusy,
                worstStall <= 20 ? "<=" : "MISSED");
    std::printf("   peak memory (maxrss): %.1f MB\n", PeakKilobytes() / 1024.0);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int million = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 1000000;

    QTemporaryDir dir;
    SetSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
    const QString parts = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("1234");
    const bool done = (!parts.contains(u'1') || LongShift(dir, repetitions)) &&
                      (!parts.contains(u'2') || MillionPieces(dir, million)) &&
                      (!parts.contains(u'3') || Month(dir)) && (!parts.contains(u'4') || TwentyStations(dir));
    QThreadPool::globalInstance()->waitForDone();
    SetSettingsFile(QString());
    return done ? 0 : 1;
}
