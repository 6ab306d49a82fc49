// Reading a full-size cut list: our parse time (open and the text of every cell) beside xlrd's on
// the same file, in rounds that take turns, and each one's peak memory in a process of its own.
// Prints figures; never fails on a time.

#include "bench_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xls"));
    constexpr int kRows = 65536, kColumns = 5, kRounds = 5, kRunsPerRound = 3;
    bench::Python(QStringLiteral("make_bench_workbook.py"), {path});

    // Rounds of ours and xlrd's runs in turn, so that both meet the same load on a shared machine.
    bench::Runs ours, xlrd;
    size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int run = 0; run < kRunsPerRound; ++run)
            ours.Add(bench::LoadEveryCell(path, kRows, kColumns, checksum));
        xlrd.Add(bench::Python(QStringLiteral("xlrd_read_all.py"), {path}));
    }
    ours.peakMegabytes = bench::OurPeakMegabytes(path);

    std::printf("workbook: %d rows x %d columns (python3-xlwt), %lld bytes\n", kRows, kColumns,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf(
        "ours      open + CellText of every cell: median %.3f s (best %.3f s, %zu runs), peak %.0f MB "
        "(xls-dump)\n",
        ours.Median(), ours.Best(), ours.seconds.size(), ours.peakMegabytes);
    bench::PrintPeer("xlrd", "open_workbook(formatting_info=True) + every cell", xlrd, ours);
    std::printf("(text characters read per run: %zu)\n", checksum / ours.seconds.size());
    return 0;
}
