#pragma once

class QCoreApplication;

namespace console {

// Installs Qt's own Spanish texts (file dialogs, message box buttons) into the application, from
// Qt's translations folder or a "translations" folder beside the program. Returns whether they
// were found; without them Qt's texts stay in English.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace console
