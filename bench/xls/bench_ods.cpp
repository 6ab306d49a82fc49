// Reading a full-size cut list saved as .ods: our load (open and the text of every cell) beside
// pandas with odfpy on the same file, in rounds that take turns, and each one's peak memory in a
// process of its own. Prints figures; never fails on a time.

#include "bench_support.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.ods"));
    // pandas with odfpy takes some 20 s a run: two of its runs, five of ours each round.
    constexpr int kRows = 65536, kColumns = 5, kRounds = 2, kRunsPerRound = 5;
    bench::Python(QStringLiteral("make_bench_ods.py"), {path});

    bench::Runs ours, pandas;
    size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int run = 0; run < kRunsPerRound; ++run)
            ours.Add(bench::LoadEveryCell(path, kRows, kColumns, checksum));
        pandas.Add(bench::Python(QStringLiteral("pandas_odf_read_all.py"), {path}));
    }
    ours.peakMegabytes = bench::OurPeakMegabytes(path);

    std::printf("spreadsheet: %d rows x %d columns (make_bench_ods.py), %lld bytes\n", kRows, kColumns,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf(
        "ours      open + CellText of every cell: median %.3f s (best %.3f s, %zu runs), peak %.0f MB "
        "(xls-dump)\n",
        ours.Median(), ours.Best(), ours.seconds.size(), ours.peakMegabytes);
    bench::PrintPeer("pandas", "read_excel(engine=\"odf\") + every cell", pandas, ours);
    std::printf("(text characters read per run: %zu)\n", checksum / ours.seconds.size());
    return 0;
}
