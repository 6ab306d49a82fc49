// Opening the production report on a long shift's journal: 100,000 pieces of one station over a
// few hundred rows (beside another station's pieces), from the window made until it is shown and
// painted, and exporting both tables. Prints the medians and the peak memory; target: open <= 1 s.
//
//   bench_report [repetitions]      (default 5; runs offscreen unless QT_QPA_PLATFORM says otherwise)

#include "common/settings.h"
#include "record/journal.h"
#include "report/deviation_chart.h"
#include "report/production_report.h"
#include "report/production_window.h"
#include "report/report_export.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineSeries>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cstdio>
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
    std::printf("%-46s median %8.1f ms   min %8.1f ms", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()));
    if (targetMs > 0)
        std::printf("   target %s %.0f ms", Median(ms) <= targetMs ? "<=" : "MISSED", targetMs);
    std::printf("\n");
}

// The journal's schema from the journal itself; the pieces in one transaction, as fast as SQLite
// takes them (the console commits each one, which would take minutes here).
bool MakeJournal(const QString& path, const QDateTime& start)
{
    {
        record::Journal journal;
        if (!journal.Open(path)) {
            std::fprintf(stderr, "%s\n", qPrintable(journal.Problem()));
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    if (!db.open() || !db.transaction())
        return false;
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, station_id, station_name, workbook, kind, row_index,"
            " reference, target, measured, piece, pieces) VALUES (?, ?, ?, ?, ?, 'piece', ?, ?, ?, ?, ?, "
            "?)"));
        QRandomGenerator random(7);
        const int perRow = kPieces / kRows;
        const int total = kPieces + kOtherPieces;
        for (int k = 0; k < total; ++k) {
            const bool other = k % ((kPieces + kOtherPieces) / kOtherPieces) == 0;
            const int n = other ? k : k - k / ((kPieces + kOtherPieces) / kOtherPieces);
            const int row = std::min(n / perRow, kRows - 1);
            const QDateTime utc = start.addMSecs(qint64(k) * 200);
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
    }
    const bool committed = db.commit();
    db.close();
    return committed;
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    SetSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
    const QString path = dir.filePath(QStringLiteral("produccion.sqlite"));
    const QDateTime start(QDate(2026, 3, 10), QTime(6, 0), Qt::UTC);
    QElapsedTimer clock;
    clock.start();
    if (!MakeJournal(path, start))
        return 1;
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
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
                return 1;
            }
            readMs.push_back(clock.nsecsElapsed() / 1e6);
        }

        clock.restart();
        auto* window = new report::ProductionWindow(path);
        window->fromEdit->setDateTime(start.toLocalTime());
        window->toEdit->setDateTime(end.toLocalTime());
        window->ShowStation(QStringLiteral("L1"));
        window->show();
        QCoreApplication::processEvents();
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
            return 1;
        csvMs.push_back(clock.nsecsElapsed() / 1e6);
        csvBytes = QFileInfo(csv).size();
        delete window;
    }
    SetSettingsFile(QString());

    std::printf("journal: %d pieces of L1 in %d rows, %d of L2; written in %.0f ms (one transaction)\n",
                kPieces, kRows, kOtherPieces, makeMs);
    std::printf("report: %zu pieces, %zu rows, %zu chart points, %d repetitions\n", pieces, rows, points,
                repetitions);
    Report("read the journal (ReadProduction alone)", readMs);
    Report("open the window: made, read, shown, painted", openMs, 1000);
    Report("export .xls (2 piece sheets)", xlsMs);
    Report("export .csv", csvMs);
    std::printf("files: .xls %lld bytes, .csv %lld bytes\n", qlonglong(xlsBytes), qlonglong(csvBytes));
    std::printf("peak memory (maxrss): %.1f MB (%.1f MB after making the journal)\n",
                PeakKilobytes() / 1024.0, afterMaking / 1024.0);
    return 0;
}
