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
//  Then the peak memory.
//
//   bench_report [repetitions] [million]   (defaults 5 and 1,000,000; offscreen unless
//                                            QT_QPA_PLATFORM says otherwise)

#include "support/run_until.h"
#include "support/stall_probe.h"
#include "widgets/dialogs.h"
#include "common/settings.h"
#include "record/journal.h"
#include "report/deviation_chart.h"
#include "report/production_report.h"
#include "report/production_window.h"
#include "report/report_export.h"
#include "report/shift.h"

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
        report::ExportXls(window->Data(), xls);
        xlsMs.push_back(clock.nsecsElapsed() / 1e6);
        xlsBytes = QFileInfo(xls).size();
        const QString csv = dir.filePath(QStringLiteral("turno.csv"));
        QString problem;
        clock.restart();
        if (!report::ExportCsv(window->Data(), csv, problem))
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
    const bool done = LongShift(dir, repetitions) && MillionPieces(dir, million);
    QThreadPool::globalInstance()->waitForDone();
    SetSettingsFile(QString());
    return done ? 0 : 1;
}
