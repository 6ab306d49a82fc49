// What the workbook benchmarks share: running one of their Python scripts, and timing our load
// of a workbook with the text of every cell of its first worksheet.
#pragma once

#include "xls/workbook.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace bench {

// Runs a script beside this file and returns what it printed; a failing script ends the bench.
inline QByteArray Python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(CORVALEN_BENCH_DIR "/") + script} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(script), p.readAllStandardError().constData());
        std::exit(1);
    }
    return p.readAllStandardOutput();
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

}  // namespace bench
