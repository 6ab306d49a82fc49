/*
 * Tries each translation folder in turn and keeps the first Spanish Qt catalogue that both loads
 * and installs.
 */
#include "console/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace console {

bool InstallQtTranslations(QCoreApplication& app)
{
    const QString folders[] = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_es"), folder) &&
            QCoreApplication::installTranslator(translator))
            return true;
        // A translator that failed is deleted now rather than left under the application until it
        // quits.
        delete translator;
    }
    return false;
}

}  // namespace console
