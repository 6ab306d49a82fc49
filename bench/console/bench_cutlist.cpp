// Loading a full-size cut list (65,536 rows x 5 columns: a header and 65,535 order lines) into
// the list view and sorting it by a column, as the operator does with the Load button and a
// click on a column header. The workbook is read on a thread of its own: the figures are the time
// until the list shows it, and the longest the window's thread went without answering meanwhile.
// Prints the figures; targets: load <= 1 s, sort <= 0.5 s.
//
//   bench_cutlist [repetitions]      (default 3; needs /usr/bin/python3 with xlwt)

#include "common/clock.h"
#include "common/settings.h"
#include "console/main_window.h"
#include "run/run.h"
#include "support/answering_dialogs.h"
#include "support/stall_probe.h"
#include "xls/workbook.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

using console::MainWindow;

namespace {

// The sheet is a header row plus 65,535 order lines; the script gets this as its second argument,
// so range(1, 65536) writes rows 1 to 65,535 beneath the header at row 0.
constexpr int kSheetRows = 65536;

// Python run with -c takes the workbook's path as sys.argv[1] and the row count as sys.argv[2];
// the fixed seed makes every run write the same references and lengths.
const char* const kMakeWorkbook = R"py(
import random, sys, xlwt
random.seed(7)
book = xlwt.Workbook()
sheet = book.add_sheet("Pedido")
for c, caption in enumerate(["Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"]):
    sheet.write(0, c, caption)
    sheet.col(c).width = 14 * 256
for r in range(1, int(sys.argv[2])):
    sheet.write(r, 0, "P-%06d" % random.randrange(1000000))
    sheet.write(r, 1, random.randrange(50, 5000))
    sheet.write(r, 2, random.randrange(1, 20))
    sheet.write(r, 3, 0)
    sheet.write(r, 4, 0)
book.save(sys.argv[1])
)py";

// Sorts a copy and takes the upper middle for an even count: 4 values give index 2, the third
// smallest; the default 3 repetitions give the second smallest.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Report(const char* what, const std::vector<double>& ms, double targetMs)
{
    // The median is checked against the target; "MISSED" is printed when it is above it, and the
    // minimum is shown beside it.
    std::printf("%-44s median %8.1f ms   min %8.1f ms   target %s %.0f ms\n", what, Median(ms),
                *std::min_element(ms.begin(), ms.end()), Median(ms) <= targetMs ? "<=" : "MISSED", targetMs);
}

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen only when the caller chose no platform, so the window can run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric argument reads as 0 and is raised to 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    QTemporaryDir dir;
    const QString workbook = dir.filePath(QStringLiteral("pedido-grande.xls"));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kMakeWorkbook),
                                                      workbook, QString::number(kSheetRows)});
    // Waits up to 300 s; a time-out or a non-zero exit ends the bench with 1 and Python's error
    // output.
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        std::fprintf(stderr, "cannot write the workbook: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    // Settings and the dialogs' answer both point into the temporary folder, so Load opens the
    // generated workbook without anyone choosing it.
    SetSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
    AnsweringDialogs dialogs;
    dialogs.path = workbook;
    SetDialogs(&dialogs);

    std::vector<double> readMs, loadMs, loadStallMs, sortLengthMs, sortReverseMs, sortReferenceMs;
    int rows = 0;
    bool buttonsEnabled = false;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        {
            // The braces end the workbook's life before the time is taken, so opening, reading and
            // closing all count in the first figure.
            const xls::Workbook book = xls::Workbook::Open(workbook);
            const xls::Worksheet& sheet = book.Sheet(1);
            qsizetype characters = 0;
            for (int r = 1; r <= kSheetRows; ++r)
                for (int c = 1; c <= 6; ++c)
                    characters += sheet.CellText(r, c).size();
            // The summed text lengths give the reads a use; zero means nothing was read, and the
            // bench stops with 1.
            if (characters == 0)
                return 1;
        }
        readMs.push_back(clock.nsecsElapsed() / 1e6);

        run::Run run(SystemClock());
        const plc::LinkEnvironment link;
        MainWindow window(run, link);
        window.EnableLoadByHand();
        // Clicks the middle of a column's header section, 5 pixels below the header's top.
        auto clickHeader = [&window](int column) {
            QHeaderView* header = window.lvPedidos->header();
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, 5));
        };
        window.show();

        StallProbe probe;
        QEventLoop loaded;
        // Connected before the click, so the end of the load cannot be missed; loaded.exec()
        // returns only when cutListLoadEnded is emitted.
        QObject::connect(&window, &MainWindow::cutListLoadEnded, &loaded, &QEventLoop::quit);
        probe.Start();
        clock.restart();
        QTest::mouseClick(window.btnLoad, Qt::LeftButton);
        loaded.exec();
        loadMs.push_back(clock.nsecsElapsed() / 1e6);
        probe.Stop();
        loadStallMs.push_back(probe.StallMs());
        // rows and buttonsEnabled keep only the last repetition's values for the summary.
        rows = window.lvPedidos->topLevelItemCount();
        buttonsEnabled = window.btnRUN->isEnabled();

        clock.restart();
        // Each sort figure is the time until the click call returns.
        clickHeader(1);  // by length, ascending
        sortLengthMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        clickHeader(1);  // reversed
        sortReverseMs.push_back(clock.nsecsElapsed() / 1e6);
        clock.restart();
        clickHeader(0);  // by reference
        sortReferenceMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    // Dialogs and settings are reset while the temporary folder still exists.
    SetDialogs(nullptr);
    SetSettingsFile(QString());

    std::printf("cut list: %d sheet rows x 5 columns, %d list rows, %d repetitions\n", kSheetRows, rows,
                repetitions);
    Report("read workbook + every cell (xls alone)", readMs, 1000);
    Report("load into lvPedidos (btnLoad clicked)", loadMs, 1000);
    Report("  longest window stall while it loads", loadStallMs, 20);
    Report("sort by length (a click on its header)", sortLengthMs, 500);
    Report("sort by length, reversed", sortReverseMs, 500);
    Report("sort by reference", sortReferenceMs, 500);
    std::printf("load ended at the format's last row: Save and RUN %s\n",
                buttonsEnabled ? "enabled" : "disabled");
    return 0;
}
