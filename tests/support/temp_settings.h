#pragma once
// Points the settings store at an INI file in a fresh temporary folder for the life of the
// object, so no test touches the user's own settings.

#include "common/settings.h"

#include <QTemporaryDir>

class TempSettings {
public:
    TempSettings() { SetSettingsFile(dir_.filePath(QStringLiteral("settings.ini"))); }
    ~TempSettings() { SetSettingsFile(QString()); }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    QString Path() const { return dir_.filePath(QStringLiteral("settings.ini")); }
    QString Folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
