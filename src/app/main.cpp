#include "app/program.h"
#include "console/console_application.h"
#include "console/main_window.h"
#include "console/qt_translations.h"
#include "widgets/dialogs.h"

int main(int argc, char** argv)
{
    console::ConsoleApplication app(argc, argv);
    // Only the name: a display name would be appended to the window title by the platform, while
    // message boxes take their caption from the name all the same.
    QApplication::setApplicationName(QStringLiteral("Corvalen Lite"));
    QApplication::setOrganizationName(QStringLiteral("Corvalen"));
    console::InstallQtTranslations(app);  // Qt's dialogs and buttons in Spanish, like the console
    app::Program program;
    if (program.Refused()) {
        CurrentDialogs().ShowMessage(program.Refusal());
        return 1;
    }
    program.Window().show();
    return QApplication::exec();
}
