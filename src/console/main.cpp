#include "console/main_lite.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalen Lite"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvalen Lite"));
    QApplication::setOrganizationName(QStringLiteral("Corvalen"));
    TfrmMainLite window;
    frmMainLite = &window;
    window.show();
    const int code = QApplication::exec();
    frmMainLite = nullptr;
    return code;
}
