// Reading a full-size cut list saved as .xlsx: our load (open and the text of every cell) beside
// openpyxl's read-only mode and xlsx2csv on the same file, in rounds that take turns, and each
// one's peak memory in a process of its own; plus expat alone over the inflated sheet, the least
// any load through it can take. Prints figures; never fails on a time.

#include "bench_support.h"
#include "xls/zip_archive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <expat.h>

namespace {

// The file read, the worksheet inflated and parsed by expat with no handlers.
double ExpatOnly(const QString& path)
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
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    for (;;) {
        void* buffer = XML_GetBuffer(parser, 1 << 16);
        const qint64 n = part->read(static_cast<char*>(buffer), 1 << 16);
        if (n < 0 || XML_ParseBuffer(parser, int(n), n == 0) != XML_STATUS_OK)
            std::exit(1);
        if (n == 0)
            break;
    }
    XML_ParserFree(parser);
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

    bench::Runs ours, openpyxl, xlsx2csv, expat;
    size_t checksum = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int run = 0; run < kRunsPerRound; ++run) {
            ours.Add(bench::LoadEveryCell(path, kRows, kColumns, checksum));
            expat.Add(ExpatOnly(path));
        }
        openpyxl.Add(bench::Python(QStringLiteral("openpyxl_read_all.py"), {path}));
        xlsx2csv.Add(bench::Python(QStringLiteral("xlsx2csv_read_all.py"), {path}));
    }
    ours.peakMegabytes = bench::OurPeakMegabytes(path);

    std::printf("workbook: %d rows x %d columns (python3-openpyxl), %lld bytes\n", kRows, kColumns,
                static_cast<long long>(QFileInfo(path).size()));
    std::printf(
        "ours      open + CellText of every cell: median %.3f s (best %.3f s, %zu runs), peak %.0f MB "
        "(xls-dump)\n",
        ours.Median(), ours.Best(), ours.seconds.size(), ours.peakMegabytes);
    bench::PrintPeer("openpyxl", "load_workbook(read_only=True) + every cell", openpyxl, ours);
    bench::PrintPeer("xlsx2csv", "first sheet to CSV in memory", xlsx2csv, ours);
    std::printf("expat alone (inflate + parse the sheet, no handlers): median %.3f s, %.0f%% of our load\n",
                expat.Median(), 100 * expat.Median() / ours.Median());
    std::printf("(text characters read per run: %zu)\n", checksum / ours.seconds.size());
    return 0;
}
