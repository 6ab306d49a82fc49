// Feeds arbitrary bytes to the main window as its station file.
#include "common/dialogs.h"
#include "console/main_lite.h"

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
    void ShowMessage(const QString&) override { ++messages; }
    std::optional<QString> GetOpenFileName(QWidget*, const QString&, const QString&) override
    {
        return std::nullopt;
    }
    std::optional<QString> GetSaveFileName(QWidget*, const QString&) override { return std::nullopt; }
    int messages = 0;
};

struct World {
    World()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_station_file";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        SetDialogs(&dialogs);
        AppDir = dir.path();
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QDir(dir.path()).mkpath(QStringLiteral("bin/images"));
        window = std::make_unique<TfrmMainLite>();
    }
    std::unique_ptr<QApplication> app;
    SilentDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<TfrmMainLite> window;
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
        QFile file(w.dir.path() + QStringLiteral("/data/machines lite.xml"));
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    w.window->LoadStations(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
