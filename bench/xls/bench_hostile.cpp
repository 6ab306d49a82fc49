// The hostile files of the limits test (tests/xls/hostile_files.h): each loaded by xls-dump in a
// process of its own, its time and peak memory as the system measured them. Prints figures; never
// fails. `hostile_bench [XLS_DUMP]` measures another build of xls-dump (an older one, to compare);
// each run is capped at 8 GB of address space, so a reader without bounds fails there.

#include "hostile_files.h"
#include "measured_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString dump = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QStringLiteral(CORVALEN_BINARY_DIR "/tools/xls-dump/xls-dump");
    QTemporaryDir dir;
    std::printf("xls-dump: %s\n", qPrintable(dump));
    std::printf("%-40s %10s %8s %10s  %s\n", "file", "bytes", "time", "peak", "outcome");
    for (const xls_test::HostileFile& file : xls_test::HostileFiles()) {
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        qint64 size = 0;
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return 1;
            size = f.write(xls_test::MakeHostileFile(file));
        }
        const xls_test::MeasuredRun run = xls_test::RunMeasured(dump, {path}, 8192);
        QByteArray outcome = run.standardError.trimmed();
        outcome = outcome.mid(outcome.lastIndexOf(": ") + 2).left(90);
        if (run.signal)
            outcome =
                "killed by signal " + QByteArray::number(run.signal) + " (8 GB cap) " + outcome.left(40);
        std::printf("%-40s %10lld %7.2fs %7.0f MB  %s\n", file.name, static_cast<long long>(size),
                    run.seconds, run.peakMegabytes, outcome.constData());
        std::fflush(stdout);
        QFile::remove(path);
    }
    return 0;
}
