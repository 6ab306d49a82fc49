// Reading a full-size cut list saved as .xlsx: our load (open and the text of every cell)
// beside openpyxl's read-only mode on the same file, and our peak memory. Prints figures; never
// fails on a time.

#include "bench_support.h"
#include "xls/zip_archive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

// The least any load through QXmlStreamReader can take: the file read, the worksheet inflated
// and every token of it read with readNext, nothing done with them.
double TokenizeOnly(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray bytes = file.readAll();
    xls::ZipArchive zip(bytes);
    std::unique_ptr<xls::ZipEntryReader> part = zip.Open(QStringLiteral("xl/worksheets/sheet1.xml"));
    if (!part)
        std::exit(1);
    QXmlStreamReader xml(part.get());
    while (!xml.atEnd())
        xml.readNext();
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.xlsx"));
    constexpr int kRows = 65536, kColumns = 5, kRounds = 3, kRunsPerRound = 3;
    bench::Python(QStringLiteral("make_bench_xlsx.py"), {path});

    // Rounds of ours and openpyxl's runs in turn, so that both meet the same load on a shared
    // machine.
    std::vector<double> ours, theirs, tokenizing;
    size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int run = 0; run < kRunsPerRound; ++run) {
            ours.push_back(bench::LoadEveryCell(path, kRows, kColumns, checksum));
            tokenizing.push_back(TokenizeOnly(path));
        }
        theirs.push_back(bench::Python(QStringLiteral("openpyxl_read_all.py"), {path}).trimmed().toDouble());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(tokenizing.begin(), tokenizing.end());
    const double oursMedian = ours[ours.size() / 2], theirsMedian = theirs[theirs.size() / 2];
    const double tokenizingMedian = tokenizing[tokenizing.size() / 2];

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("workbook: %d rows x %d columns (python3-openpyxl), %lld bytes\n", kRows, kColumns,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("ours:     open + CellText of every cell: median %.3f s (best %.3f s, %zu runs)\n",
                oursMedian, ours.front(), ours.size());
    std::printf(
        "openpyxl: load_workbook(read_only=True) + every cell: median %.3f s (best %.3f s, %zu runs)\n",
        theirsMedian, theirs.front(), theirs.size());
    std::printf("speed: %.1f x openpyxl (medians), %.1f x (best runs)\n", theirsMedian / oursMedian,
                theirs.front() / ours.front());
    std::printf(
        "QXmlStreamReader alone (inflate + readNext over the sheet): median %.3f s, %.0f%% of our load;\n"
        "  no reader built on it can pass %.1f x openpyxl here\n",
        tokenizingMedian, 100 * tokenizingMedian / oursMedian, theirsMedian / tokenizingMedian);
    std::printf("peak memory (maxrss): %.1f MB\n", usage.ru_maxrss / 1024.0);
    std::printf("(text characters read per run: %zu)\n", checksum / ours.size());
    return 0;
}
