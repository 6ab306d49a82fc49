#include "console/console_application.h"
#include "console/main_lite.h"
#include "console/qt_translations.h"
#include "feed/plant_feed_hookup.h"
#include "record/journal.h"
#include "report/production_window.h"

using namespace console;

int main(int argc, char** argv)
{
    ConsoleApplication app(argc, argv);
    // Only the name: a display name would be appended to the window title by the platform, while
    // message boxes take their caption from the name all the same.
    QApplication::setApplicationName(QStringLiteral("Corvalen Lite"));
    QApplication::setOrganizationName(QStringLiteral("Corvalen"));
    InstallQtTranslations(app);  // Qt's dialogs and buttons in Spanish, like the console
    // The journal outlives the window that writes to it. One that cannot be opened is reported
    // by the window, which measures all the same.
    record::Journal journal;
    journal.Open(record::JournalPath());
    TfrmMainLite window;
    window.SetProductionRecord(&journal);
    // "Producción..." in a station panel's menu: one report window on the same journal file.
    report::ProductionReports reports(record::JournalPath());
    window.SetProductionReport([&reports](const QString& stationId) { reports.Open(stationId); });
    // The plant feed, when the settings name a broker: pieces, events and the station's state.
    const std::unique_ptr<feed::PlantFeedHookup> plantFeed = feed::StartPlantFeed(window, journal);
    frmMainLite = &window;
    window.show();
    const int code = QApplication::exec();
    frmMainLite = nullptr;
    return code;
}
