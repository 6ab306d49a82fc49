// Reading a full-size cut list: our parse time (open and the text of every cell) beside xlrd's on
// the same file, and our peak memory. Prints figures; never fails on a time.

#include "bench_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xls"));
    constexpr int kRows = 65536, kColumns = 5, kRounds = 5, kRunsPerRound = 3;
    bench::Python(QStringLiteral("make_bench_workbook.py"), {path});

    // Rounds of ours and xlrd's runs in turn, so that both meet the same load on a shared machine.
    std::vector<double> ours, theirs;
    size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int run = 0; run < kRunsPerRound; ++run) {
            ours.push_back(bench::LoadEveryCell(path, kRows, kColumns, checksum));
        }
        theirs.push_back(bench::Python(QStringLiteral("xlrd_read_all.py"), {path}).trimmed().toDouble());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double oursMedian = ours[ours.size() / 2], theirsMedian = theirs[theirs.size() / 2];

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("workbook: %d rows x %d columns (python3-xlwt), %lld bytes\n", kRows, kColumns,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("ours:  open + CellText of every cell: median %.3f s (best %.3f s, %zu runs)\n", oursMedian,
                ours.front(), ours.size());
    std::printf(
        "xlrd:  open_workbook(formatting_info=True) + every cell: median %.3f s (best %.3f s, %zu runs)\n",
        theirsMedian, theirs.front(), theirs.size());
    std::printf("speed: %.1f x xlrd (medians), %.1f x (best runs)\n", theirsMedian / oursMedian,
                theirs.front() / ours.front());
    std::printf("peak memory (maxrss): %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("(text characters read per run: %zu)\n", checksum / ours.size());
    return 0;
}
