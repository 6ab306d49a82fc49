// Feeds arbitrary bytes to the main window as its station file.
#include "common/clock.h"
#include "common/program_paths.h"
#include "console/main_window.h"
#include "run/run.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace console;

namespace {

// Message boxes are counted, not shown.
class SilentDialogs final : public Dialogs {
public:
    // Each message the window would show only raises the count, and both file pickers answer as if
    // cancelled.
    void ShowMessage(const QString&) override { ++messages; }
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> GetSaveFileName(QWidget*, const QString&) override { return std::nullopt; }
    int messages = 0;
};

// One per process, built on the first input; members are destroyed in reverse order, the window
// first and the QApplication last.
struct World {
    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they must outlive it.
        static int argc = 1;
        static char name[] = "fuzz_station_file";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        SetDialogs(&dialogs);
        // Program paths point into the temporary directory, where data holds the station file
        // written for each input.
        AppDir = dir.path();
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QDir(dir.path()).mkpath(QStringLiteral("bin/images"));
        link.clock = &clock;
        run = std::make_unique<run::Run>(clock);
        window = std::make_unique<MainWindow>(*run, link);
    }
    std::unique_ptr<QApplication> app;
    SilentDialogs dialogs;
    QTemporaryDir dir;
    VirtualClock clock;  // nothing moves it: a station never connects
    plc::LinkEnvironment link;
    std::unique_ptr<run::Run> run;
    std::unique_ptr<MainWindow> window;
};

World& world()
{
    static World w;
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    {
        // Closing the file at the block's end puts every byte on disk before LoadStations; each
        // input replaces the previous file whole.
        QFile file(w.dir.path() + QStringLiteral("/data/machines lite.xml"));
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    w.window->LoadStations(true);
    // With no event loop running, objects given to deleteLater during the load are destroyed here
    // instead of piling up across inputs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
