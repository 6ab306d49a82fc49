// What the production journal costs a booking: each piece committed to disk (WAL, synchronous)
// before the list shows it. Measured on the journal alone and on the whole booking in the main
// window (the end-of-measure check that books the piece and sets up the next one on the built-in
// machine), with the journal and without. Also the cost of keeping a full-size list at its load
// and of bringing it back at start-up. Prints the figures; target: booking median <= 5 ms.
//
//   bench_booking [pieces] [folder]    (default 400 pieces, a temporary folder beside /tmp)

#include "common/settings.h"
#include "console/main_window.h"
#include "record/journal.h"
#include "run/run.h"
#include "sim/machine.h"
#include "support/answering_dialogs.h"
#include "support/virtual_station.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace run;

namespace {

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void Report(const char* what, const std::vector<double>& ms, double targetMs = 0)
{
    std::printf("%-46s median %7.2f ms  p90 %7.2f  p99 %7.2f  max %7.2f", what, Percentile(ms, 0.5),
                Percentile(ms, 0.9), Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
    if (targetMs > 0)
        std::printf("  target %s %.0f ms", Percentile(ms, 0.5) <= targetMs ? "<=" : "MISSED", targetMs);
    std::printf("\n");
}

const RecordPlace kPlace{QStringLiteral("L1"), QStringLiteral("Linea L1"),
                         QStringLiteral("/listas/pedido.xls")};

// Pieces booked one after another through the journal alone.
std::vector<double> JournalAlone(const QString& path, int pieces)
{
    record::Journal journal;
    if (!journal.Open(path))
        std::fprintf(stderr, "journal: %s\n", qPrintable(journal.Problem()));
    std::vector<double> ms;
    QElapsedTimer clock;
    for (int k = 0; k < pieces; ++k) {
        CutBooking booking;
        booking.index = k / 20;
        booking.reference = QStringLiteral("P-%1").arg(k / 20);
        booking.length = 1500;
        booking.measured = 1500 + k % 3;
        booking.piece = k % 20 + 1;
        booking.pieces = 20;
        clock.start();
        journal.RecordPiece(kPlace, booking);
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return ms;
}

// Pieces booked by the main window on the built-in machine: the poll that finds the counter
// fallen after the end of a measure, which books the piece, shows it and sets up the next one.
// The machine is in process on a virtual clock, so the figure is the window thread's own work.
std::vector<double> WindowBookings(record::Journal* journal, int pieces)
{
    sim::MachineConfig config;
    config.running = false;
    VirtualBuiltInMachine vm(config);
    Run run(vm.clock);
    console::MainWindow window(run, vm.environment);
    if (journal != nullptr)
        window.SetProductionRecord(journal);
    QDomDocument station;
    station.setContent(QStringLiteral(R"(<e><s name="Linea L1" PLC="1" Serial="0" Speed="4" id="L1"/></e>)"));
    console::StationPanel* panel = window.AddStationPanel(station.documentElement().firstChildElement(), 0);
    window.OnStationClicked(panel);
    vm.clock.Advance(0);
    QEventLoop loaded;
    QObject::connect(&window, &console::MainWindow::cutListLoadEnded, &loaded, &QEventLoop::quit);
    window.ChooseAndLoadCutList();
    loaded.exec();
    window.lvPedidos->setCurrentItem(window.lvPedidos->topLevelItem(0));
    window.RunSelectedRow();
    vm.clock.Advance(1000);

    std::vector<double> ms;
    QElapsedTimer clock;
    for (int k = 0; k < pieces; ++k) {
        // The measure ends at the preselection; the poll after the cut books it.
        vm.machine.SetCounter(1501);
        vm.clock.Advance(1000);
        vm.machine.SetCounter(10);
        clock.start();
        vm.clock.Advance(1000);
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    const int done = window.lvPedidos->topLevelItem(0)->text(CutList::kDoneColumn).toInt();
    if (done != pieces)
        std::fprintf(stderr, "only %d of %d pieces were booked\n", done, pieces);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pieces = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    QTemporaryDir dir(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench-booking-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench-booking-XXXXXX"));
    const QStorageInfo disk(dir.path());
    std::printf("journal folder %s on %s (%s), %d pieces\n", qPrintable(dir.path()),
                disk.device().constData(), disk.fileSystemType().constData(), pieces);

    SetSettingsFile(dir.filePath(QStringLiteral("settings.ini")));
    WriteSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QStringLiteral("builtin"));
    AnsweringDialogs dialogs;
    dialogs.path = dir.filePath(QStringLiteral("pedido.csv"));
    WriteOneRowList(dialogs.path, 1500, pieces);
    SetDialogs(&dialogs);

    Report("journal alone: one piece committed",
           JournalAlone(dir.filePath(QStringLiteral("alone.sqlite")), pieces), 5);
    const std::vector<double> without = WindowBookings(nullptr, pieces);
    record::Journal journal;
    journal.Open(dir.filePath(QStringLiteral("window.sqlite")));
    const std::vector<double> with = WindowBookings(&journal, pieces);
    Report("window booking, no journal", without);
    Report("window booking, with the journal", with, 5);
    std::printf("the journal adds (medians) %.2f ms per piece\n",
                Percentile(with, 0.5) - Percentile(without, 0.5));

    // A full-size list (65,535 rows) kept at its load, and brought back with 1,000 pieces on it.
    CutListSheet big{QStringList{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"},
                     {120, 90, 60, 60, 90},
                     {}};
    for (int r = 0; r < 65535; ++r)
        big.rows.push_back({QStringLiteral("P-%1").arg(r, 6, 10, QLatin1Char('0')),
                            QString::number(50 + r % 4950), QString::number(1 + r % 19), QStringLiteral("0"),
                            QStringLiteral("0")});
    record::Journal kept;
    kept.Open(dir.filePath(QStringLiteral("big.sqlite")));
    RunEvent loaded;
    loaded.kind = RunEvent::Kind::ListLoaded;
    std::vector<double> keepMs, resumeMs;
    for (int k = 0; k < 3; ++k) {
        QElapsedTimer clock;
        clock.start();
        kept.RecordList(kPlace, loaded, big);
        keepMs.push_back(clock.nsecsElapsed() / 1e6);
        for (int p = 0; p < 1000; ++p) {
            CutBooking booking;
            booking.index = p / 10;
            booking.piece = p % 10 + 1;
            booking.measured = 100;
            booking.pieces = 19;
            kept.RecordPiece(kPlace, booking);
        }
        clock.restart();
        const std::optional<KeptList> back = kept.UnfinishedList(QStringLiteral("L1"));
        resumeMs.push_back(clock.nsecsElapsed() / 1e6);
        if (!back || back->sheet.rows.size() != big.rows.size())
            std::fprintf(stderr, "the big list did not come back\n");
    }
    Report("keep a 65,535-row list at its load", keepMs);
    Report("bring it back with 1,000 pieces on it", resumeMs);

    SetDialogs(nullptr);
    SetSettingsFile(QString());
    return 0;
}
