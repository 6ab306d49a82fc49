// What the workbook benchmarks share: running their Python scripts and other programs as
// processes of their own (time and peak memory as the system measured them), and timing our
// load of a workbook with the text of every cell of its first worksheet.
#pragma once

#include "measured_run.h"
#include "xls/workbook.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// Runs a script beside this file in a process of its own: what it printed, and its peak memory.
// A failing script ends the bench.
inline xls_test::MeasuredRun Python(const QString& script, const QStringList& args)
{
    xls_test::MeasuredRun run =
        xls_test::RunMeasured(QStringLiteral("/usr/bin/python3"),
                              QStringList{QStringLiteral(CORVALEN_BENCH_DIR "/") + script} + args);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(script), run.standardError.constData());
        std::exit(1);
    }
    return run;
}

// Seconds taken to open `path` and read the text of every cell in rows × columns; adds the
// characters read to `checksum` so that the reads cannot be left out.
inline double LoadEveryCell(const QString& path, int rows, int columns, size_t& checksum)
{
    QElapsedTimer timer;
    timer.start();
    const xls::Workbook book = xls::Workbook::Open(path);
    const xls::Worksheet& sheet = book.Sheet(1);
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c)
            checksum += size_t(sheet.CellText(r, c).size());
    return timer.nsecsElapsed() / 1e9;
}

// Our peak memory for a load: xls-dump reading the file (and printing it) in a process of its own.
inline double OurPeakMegabytes(const QString& path)
{
    const xls_test::MeasuredRun run =
        xls_test::RunMeasured(QStringLiteral(CORVALEN_BINARY_DIR "/tools/xls-dump/xls-dump"), {path});
    if (run.exitCode != 0) {
        std::fprintf(stderr, "xls-dump failed: %s\n", run.standardError.constData());
        std::exit(1);
    }
    return run.peakMegabytes;
}

struct Runs {
    std::vector<double> seconds;
    double peakMegabytes = 0;
    void Add(double s) { seconds.push_back(s); }
    void Add(const xls_test::MeasuredRun& run)
    {
        seconds.push_back(run.standardOutput.trimmed().toDouble());
        peakMegabytes = std::max(peakMegabytes, run.peakMegabytes);
    }
    double Median()
    {
        std::sort(seconds.begin(), seconds.end());
        return seconds[seconds.size() / 2];
    }
    double Best()
    {
        std::sort(seconds.begin(), seconds.end());
        return seconds.front();
    }
};

// One line for a peer: its times, our speed against it, its peak memory.
inline void PrintPeer(const char* name, const char* how, Runs& theirs, Runs& ours)
{
    std::printf("%-9s %s: median %.3f s (best %.3f s, %zu runs), peak %.0f MB\n", name, how, theirs.Median(),
                theirs.Best(), theirs.seconds.size(), theirs.peakMegabytes);
    std::printf("          ours is %.1f x %s (medians), %.1f x (best runs)\n",
                theirs.Median() / ours.Median(), name, theirs.Best() / ours.Best());
}

}  // namespace bench
