// The console as an operator leaves it running a list, for the kill tests of the journal and of
// the plant feed, and for the plant test: the real main window, journal and plant feed (when the
// settings store names a broker), started the way the program starts (station file, autorun
// connect, an unfinished list brought back). It loads the list when none came back, presses RUN on the
// selected row (or the next row with pieces to make) and lets the machine run until it is killed.
//   record-kill-driver <journal> <workbook> builtin|plcsim
// Writes to stderr: "resumed: <row cells joined by |>" for each row that came back, "current:
// <row>", then "running"; each piece shown comes from the console's own log (corvalen.pieces).
// The line "stop" on stdin stops the built-in machine (no more pieces); it answers "stopped".

#include "console/main_lite.h"
#include "feed/plant_feed_hookup.h"
#include "link/easy_connection.h"
#include "link/easycom_builtin.h"
#include "record/journal.h"
#include "sim/machine.h"
#include "support/recording_dialogs.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <unistd.h>

using namespace console;

namespace {

void Say(const QString& line)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalen Lite"));
    QApplication::setOrganizationName(QStringLiteral("Corvalen"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        Say(QStringLiteral("usage: record-kill-driver <journal> <workbook> builtin|plcsim"));
        return 2;
    }
    const bool builtIn = args[3] == QStringLiteral("builtin");

    if (builtIn) {
        // Fast: a piece every few tenths of a second.
        sim::Machine& machine = plc::BuiltInMachine();
        machine.SetCycle(sim::CutCycle::Handshake);
        machine.SetSpeed(3000);
        machine.SetOvershoot(1);
        machine.SetCutDwell(150);
        machine.SetGuardClosed(true);
        machine.SetRunning(true);
    }

    RecordingDialogs dialogs;
    record::Journal journal;
    if (!journal.Open(args[1])) {
        Say(QStringLiteral("error: ") + journal.Problem());
        return 3;
    }
    TfrmMainLite window;
    frmMainLite = &window;
    window.SetProductionRecord(&journal);
    const std::unique_ptr<feed::PlantFeedHookup> plantFeed = feed::StartPlantFeed(window, journal);
    // The poll as fast as each link allows: the built-in machine answers at once, a Host Link
    // poll takes a few hundred milliseconds.
    window.TimerConnected->setInterval(builtIn ? 30 : 100);
    window.Timer2->setInterval(builtIn ? 30 : 100);
    window.show();
    if (!WaitUntil([&] { return !window.FirstActivation; }, 10000)) {
        Say(QStringLiteral("error: the window was never activated"));
        return 4;
    }
    const QList<plc::TEasyConnection*> panels = window.StationPanels();
    if (panels.isEmpty() || !WaitUntil([&] { return panels.first()->Connected; }, 15000)) {
        Say(QStringLiteral("error: the station did not connect; ") + dialogs.messages.join(u' '));
        return 5;
    }

    if (window.Cuts.RowCount() > 0) {
        for (int row = 0; row < window.Cuts.RowCount(); ++row)
            Say(QStringLiteral("resumed: ") + window.Cuts.Cells(row).join(u'|'));
        const int current = window.lvPedidos->indexOfTopLevelItem(window.lvPedidos->currentItem());
        Say(QStringLiteral("current: %1").arg(current));
    } else {
        dialogs.openAnswers.push_back(args[2]);
        QTest::mouseClick(window.btnLoad, Qt::LeftButton);
        window.lvPedidos->setCurrentItem(window.lvPedidos->topLevelItem(0));
    }
    for (const QString& notice : dialogs.notices)
        Say(QStringLiteral("notice: ") + QString(notice).replace(u'\n', u' '));

    // The operator goes on where the list is, or with the next row when that one is done.
    int row = qMax(0, window.lvPedidos->indexOfTopLevelItem(window.lvPedidos->currentItem()));
    while (row < window.Cuts.RowCount() && window.Cuts.Cell(row, CutList::kDoneColumn).toInt() >=
                                               window.Cuts.Cell(row, CutList::kPiecesColumn).toInt())
        ++row;
    if (row == window.Cuts.RowCount()) {
        Say(QStringLiteral("finished"));
        return 0;
    }
    window.lvPedidos->setCurrentItem(window.lvPedidos->topLevelItem(row));
    QTest::mouseClick(window.btnRUN, Qt::LeftButton);
    if (!window.Cuts.HasRunningRow()) {
        Say(QStringLiteral("error: RUN started nothing; ") + dialogs.messages.join(u' '));
        return 6;
    }
    Say(QStringLiteral("running"));
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t size = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (size <= 0) {
            input.setEnabled(false);
            return;
        }
        if (builtIn && QByteArray(line).startsWith("stop")) {
            plc::BuiltInMachine().SetRunning(false);
            Say(QStringLiteral("stopped"));
        }
    });
    return QApplication::exec();
}
