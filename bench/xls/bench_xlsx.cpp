// Reading a full-size cut list saved as .xlsx: our load (open and the text of every cell)
// beside openpyxl's read-only mode on the same file, and our peak memory. Prints figures; never
// fails on a time.

#include "xls/workbook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

QByteArray Python(const QString& script, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(CORVALEN_BENCH_DIR "/") + script} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(script), p.readAllStandardError().constData());
        std::exit(1);
    }
    return p.readAllStandardOutput();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
    constexpr int kRows = 65536, kColumns = 5, kRounds = 3, kRunsPerRound = 3;
    Python(QStringLiteral("make_bench_xlsx.py"), {path});

    // Rounds of ours and openpyxl's runs in turn, so that both meet the same load on a shared
    // machine.
    std::vector<double> ours, theirs;
    size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int run = 0; run < kRunsPerRound; ++run) {
            QElapsedTimer timer;
            timer.start();
            const xls::Workbook book = xls::Workbook::Open(path);
            const xls::Worksheet& sheet = book.Sheet(1);
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kColumns; ++c) checksum += size_t(sheet.CellText(r, c).size());
            ours.push_back(timer.nsecsElapsed() / 1e9);
        }
        theirs.push_back(Python(QStringLiteral("openpyxl_read_all.py"), {path}).trimmed().toDouble());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double oursMedian = ours[ours.size() / 2], theirsMedian = theirs[theirs.size() / 2];

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("workbook: %d rows x %d columns (python3-openpyxl), %lld bytes\n", kRows, kColumns,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("ours:     open + CellText of every cell: median %.3f s (best %.3f s, %zu runs)\n", oursMedian,
                ours.front(), ours.size());
    std::printf("openpyxl: load_workbook(read_only=True) + every cell: median %.3f s (best %.3f s, %zu runs)\n",
                theirsMedian, theirs.front(), theirs.size());
    std::printf("speed: %.1f x openpyxl (medians), %.1f x (best runs)\n", theirsMedian / oursMedian,
                theirs.front() / ours.front());
    std::printf("peak memory (maxrss): %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("(text characters read per run: %zu)\n", checksum / ours.size());
    return 0;
}
