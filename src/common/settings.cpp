/*
 * Reads and writes per-user settings through a QSettings opened afresh for each call: the INI file
 * given by SetSettingsFile when one is set, otherwise a fixed registry key under HKEY_CURRENT_USER
 * on Windows or an INI file in the user's configuration folder elsewhere. Reads and writes check
 * the store's status and raise ESettingsError on access or format errors. Each write, and
 * ProtectSettingsSecrets, then narrows an INI file holding a non-empty password to its owner.
 */
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace {

QString& overrideFile()
{
    // Function-local, so the override exists before any call reads it; empty means none.
    static QString path;
    return path;
}

// Opens the store; QSettings creates the key (or the file's folder) on the first write and
// closes it again when destroyed, so each call is complete in itself.
std::unique_ptr<QSettings> openStore()
{
    if (!overrideFile().isEmpty())
        return std::make_unique<QSettings>(overrideFile(), QSettings::IniFormat);
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvalen"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(SettingsFile(), QSettings::IniFormat);
#endif
}

// AccessError and FormatError become ESettingsError naming the store and the value concerned; any
// other status passes.
void checkStatus(const QSettings& store, const QString& what)
{
    if (store.status() == QSettings::AccessError)
        throw ESettingsError(QStringLiteral("Cannot access the settings store (%1): %2")
                                 .arg(store.fileName(), what)
                                 .toStdString());
    if (store.status() == QSettings::FormatError)
        throw ESettingsError(
            QStringLiteral("The settings store is not readable (%1)").arg(store.fileName()).toStdString());
}

// Owner read and write only, when the store is an INI file holding a password; true when its
// permissions had to be narrowed.
bool NarrowIfSecret(QSettings& store)
{
    if (store.format() != QSettings::IniFormat)
        return false;
    bool secret = false;
    // Only a key's last part counts, so "broker/password" matches; an empty password does not make
    // the file secret.
    for (const QString& key : store.allKeys())
        if (key.section(QLatin1Char('/'), -1) == QStringLiteral("password") &&
            !store.value(key).toString().isEmpty())
            secret = true;
    const QString path = store.fileName();
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!secret || !QFile::exists(path))
        return false;
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Nothing changes when no group or other bit is set; otherwise the permissions become exactly
    // owner read and write.
    if ((QFile::permissions(path) & others) == 0)
        return false;
    QFile::setPermissions(path, ownerOnly);
    return true;
}

}  // namespace

void ProtectSettingsSecrets()
{
    auto store = openStore();
    if (NarrowIfSecret(*store))
        qWarning("settings: %s holds a password and was readable by others: now only by its owner",
                 qUtf8Printable(store->fileName()));
}

QString SettingsFile()
{
    if (!overrideFile().isEmpty())
        return overrideFile();
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvalen");
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Corvalen/corvalen.ini"));
#endif
}

void SetSettingsFile(const QString& iniPath) { overrideFile() = iniPath; }

QString ReadSetting(const QString& section, const QString& name, const QString& defaultValue)
{
    auto store = openStore();
    checkStatus(*store, name);
    store->beginGroup(section);
    // A missing name gives the default with no type check.
    if (!store->contains(name))
        return defaultValue;
    const QVariant value = store->value(name);
    // Text values only (the registry's REG_SZ and REG_EXPAND_SZ); anything else is an error.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        throw ESettingsError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
    QString text = value.toString();
    // The text ends at the first NUL character: "abc\0def" reads as "abc".
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0)
        text.truncate(nul);
    return text;
}

QString ReadCommaSeparatedSetting(const QString& section, const QString& name, const QString& defaultValue)
{
    {
        auto store = openStore();
        checkStatus(*store, name);
        store->beginGroup(section);
        const QVariant value = store->value(name);
        // Any other type, a missing name included, goes to ReadSetting for its default and its
        // type check.
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(u',');
    }
    return ReadSetting(section, name, defaultValue);
}

void WriteSetting(const QString& section, const QString& name, const QString& value)
{
    auto store = openStore();
    store->beginGroup(section);
    store->setValue(name, value);
    store->endGroup();
    // Syncing before the status check makes a failed write to disk surface here as an error.
    store->sync();
    checkStatus(*store, name);
    NarrowIfSecret(*store);
}
