#pragma once
// The per-user settings store: section -> name -> text value.
// On Windows it is the registry key HKEY_CURRENT_USER\Software\Corvalen with one subkey per
// section; elsewhere an INI file with the same sections and names (Corvalen/corvalen.ini in the
// user's configuration folder). Every call opens the store, does its one read or write and
// closes it again; nothing is cached.

#include <QString>
#include <stdexcept>

// Raised when the store cannot be read or written (for example a value of a non-text type).
class ESettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QString ReadSetting(const QString& section, const QString& name, const QString& defaultValue);
// As ReadSetting, for a value that is a list of texts separated by commas. Written by hand in an
// INI file without quotes (shifts=07:00,19:00), such a value is split at its commas by the INI
// reader; its parts come back joined by commas, as the registry gives it.
QString ReadCommaSeparatedSetting(const QString& section, const QString& name, const QString& defaultValue);
void WriteSetting(const QString& section, const QString& name, const QString& value);

// An INI store that holds a password (a value named "password" in any section) is made readable
// and writable by its owner alone: by WriteSetting, and by this call for a file an integrator
// wrote by hand (said in the log when it was readable by others). Nothing to do for the registry.
void ProtectSettingsSecrets();

// Points the store at an INI file instead of the user's own store (tests, demo scripts).
// An empty path goes back to the user's store.
void SetSettingsFile(const QString& iniPath);
QString SettingsFile();
