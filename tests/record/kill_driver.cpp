// The console as an operator leaves it running a list, for the kill tests of the journal and of
// the plant feed, and for the plant test: the real main window, journal and plant feed (when the
// settings store names a broker), started the way the program starts (station file, autorun
// connect, an unfinished list brought back). It loads the list when none came back, presses RUN on the
// selected row (or the next row with pieces to make) and lets the machine run until it is killed.
//   record-kill-driver <journal> <workbook> builtin|plcsim [--demo]
// --demo paces the built-in machine for people watching (the plant board's demo): a piece every
// few seconds, each a centimetre or two long or short of its length.
// The settings store says where the journal is ([record] database) and, for the built-in machine,
// chooses it ([easycom] machine=builtin); the driver writes both before the program starts.
// Writes to stderr: "resumed: <row cells joined by |>" for each row that came back, "current:
// <row>", then "running"; each piece shown comes from the console's own log (corvalen.pieces).
// The line "stop" on stdin stops the built-in machine (no more pieces); it answers "stopped".

#include "app/program.h"
#include "common/settings.h"
#include "console/main_window.h"
#include "record/journal.h"
#include "run/run.h"
#include "sim/machine.h"
#include "support/recording_dialogs.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <unistd.h>

using console::StationPanel;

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
    // The settings store of the folder the test gave (XDG_CONFIG_HOME), as the program's own.
    QApplication::setApplicationName(QStringLiteral("Corvalen Lite"));
    QApplication::setOrganizationName(QStringLiteral("Corvalen"));
    const QStringList args = QCoreApplication::arguments();
    const bool demo = args.size() == 5 && args[4] == QStringLiteral("--demo");
    if (args.size() != 4 && !demo) {
        Say(QStringLiteral("usage: record-kill-driver <journal> <workbook> builtin|plcsim [--demo]"));
        return 2;
    }
    const bool builtIn = args[3] == QStringLiteral("builtin");

    WriteSetting(QStringLiteral("record"), QStringLiteral("database"), args[1]);
    if (builtIn)
        WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));

    RecordingDialogs dialogs;
    // The poll as fast as each link allows: the built-in machine answers at once, a Host Link
    // poll takes a few hundred milliseconds.
    app::Program::Options options;
    options.pollIntervalMs = builtIn ? 30 : 100;
    app::Program program(options);
    if (sim::Machine* machine = program.BuiltInMachine()) {
        // Fast: a piece every few tenths of a second.
        machine->SetCycle(sim::CutCycle::Handshake);
        machine->SetSpeed(3000);
        machine->SetOvershoot(1);
        machine->SetCutDwell(150);
        machine->SetGuardClosed(true);
        machine->SetRunning(true);
        if (demo) {
            machine->SetSpeed(120);
            machine->SetCutDwell(900);
        }
    }
    // In the demo each piece comes out 0 to 3 cm longer than its length, as a real machine's do.
    QTimer wobble;
    if (demo && program.BuiltInMachine()) {
        QObject::connect(&wobble, &QTimer::timeout, [&program] {
            program.BuiltInMachine()->SetOvershoot(int(QRandomGenerator::global()->bounded(0, 4)));
        });
        wobble.start(1300);
    }
    if (!program.Journal().Ready()) {
        Say(QStringLiteral("error: ") + program.Journal().Problem());
        return 3;
    }
    console::MainWindow& window = program.Window();
    const run::Run& run = program.Run();
    window.show();
    if (!WaitUntil([&] { return !window.StationPanels().isEmpty(); }, 10000)) {
        Say(QStringLiteral("error: the window was never activated"));
        return 4;
    }
    plc::Station* station = window.StationPanels().first()->Station();
    if (station == nullptr || !WaitUntil([&] { return station->Connected(); }, 15000)) {
        Say(QStringLiteral("error: the station did not connect; ") + dialogs.messages.join(u' '));
        return 5;
    }

    const run::CutList& list = run.List();
    if (list.RowCount() > 0) {
        for (int row = 0; row < list.RowCount(); ++row)
            Say(QStringLiteral("resumed: ") + list.Cells(row).join(u'|'));
        const int current = window.lvPedidos->indexOfTopLevelItem(window.lvPedidos->currentItem());
        Say(QStringLiteral("current: %1").arg(current));
    } else {
        dialogs.openAnswers.push_back(args[2]);
        QTest::mouseClick(window.btnLoad, Qt::LeftButton);
        if (!WaitUntil([&] { return !window.Loading(); }, 30000) || list.RowCount() == 0) {
            Say(QStringLiteral("error: the list did not load; ") + dialogs.messages.join(u' '));
            return 7;
        }
        window.lvPedidos->setCurrentItem(window.lvPedidos->topLevelItem(0));
    }
    for (const QString& notice : dialogs.notices)
        Say(QStringLiteral("notice: ") + QString(notice).replace(u'\n', u' '));

    // The operator goes on where the list is, or with the next row when that one is done.
    int row = qMax(0, window.lvPedidos->indexOfTopLevelItem(window.lvPedidos->currentItem()));
    while (row < list.RowCount() && list.Cell(row, run::CutList::kDoneColumn).toInt() >=
                                        list.Cell(row, run::CutList::kPiecesColumn).toInt())
        ++row;
    if (row == list.RowCount()) {
        Say(QStringLiteral("finished"));
        return 0;
    }
    window.lvPedidos->setCurrentItem(window.lvPedidos->topLevelItem(row));
    QTest::mouseClick(window.btnRUN, Qt::LeftButton);
    if (!run.RunningIndex()) {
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
            program.BuiltInMachine()->SetRunning(false);
            Say(QStringLiteral("stopped"));
        }
    });
    return QApplication::exec();
}
