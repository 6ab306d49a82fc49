/*
 * Turns the text values of the settings store's mqtt section into FeedSettings. Each field keeps
 * its default when its value is empty or cannot be used, and every unusable value is added to one
 * problem string. ReadFeedSettings reads every name in kNames, protects the store when a password
 * is set, then hands the map to FeedSettingsFrom and logs any problem. FeedSettingsFrom reads tls
 * before port, since the default port depends on it.
 */
#include "feed/feed_settings.h"

#include "common/settings.h"

#include <QFile>
#include <optional>

namespace feed {

namespace {

// The keys FeedSettingsFrom looks up. Each is read with an empty default, so a missing name gives
// empty text.
const char* const kNames[] = {"host",          "port",      "client_id",  "user",      "password",
                              "password_file", "tls",       "ca_file",    "cert_file", "key_file",
                              "prefix",        "keepalive", "alarm_after"};

// Case and surrounding spaces are ignored, so " YES " gives true. Any other text, empty text
// included, gives no value, which the caller reports.
std::optional<bool> Switch(const QString& text)
{
    const QString value = text.trimmed().toLower();
    if (value == QStringLiteral("on") || value == QStringLiteral("1") || value == QStringLiteral("true") ||
        value == QStringLiteral("yes") || value == QStringLiteral("sí") || value == QStringLiteral("si"))
        return true;
    if (value == QStringLiteral("off") || value == QStringLiteral("0") || value == QStringLiteral("false") ||
        value == QStringLiteral("no"))
        return false;
    return std::nullopt;
}

}  // namespace

QString FeedSettings::Describe() const
{
    // Host broker, port 8883 and client id st1 give "broker:8883 as st1". The password field is
    // never read here.
    QString text = QStringLiteral("%1:%2 as %3").arg(host).arg(port).arg(clientId);
    if (!user.isEmpty())
        text += QStringLiteral(" (user %1)").arg(user);
    if (tls)
        text += QStringLiteral(" with TLS");
    return text + QStringLiteral(", topics %1/").arg(prefix);
}

FeedSettings FeedSettingsFrom(const QHash<QString, QString>& values, const QString& stationId)
{
    FeedSettings settings;
    QStringList problems;
    settings.host = values.value(QStringLiteral("host")).trimmed();

    const QString tls = values.value(QStringLiteral("tls"));
    // Blank tls keeps false silently. Unreadable tls is reported and also keeps false.
    if (!tls.trimmed().isEmpty()) {
        if (const std::optional<bool> on = Switch(tls))
            settings.tls = *on;
        else
            problems << QStringLiteral("tls=%1 is neither on nor off: off").arg(tls);
    }
    // A port is given, or set here, only after tls is settled. With tls on and no port this gives
    // 8883. With "port=70000" the port is reported and stays 8883.
    settings.port = settings.tls ? 8883 : 1883;
    const QString port = values.value(QStringLiteral("port")).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        const int number = port.toInt(&ok);
        // Only 1 to 65535 is taken, and text that is not a number fails toInt.
        if (ok && number > 0 && number < 65536)
            settings.port = number;
        else
            problems << QStringLiteral("port=%1 is no port: %2").arg(port).arg(settings.port);
    }

    const QString keepAlive = values.value(QStringLiteral("keepalive")).trimmed();
    if (!keepAlive.isEmpty()) {
        bool ok = false;
        const int seconds = keepAlive.toInt(&ok);
        // "keepalive=0" is reported and the default 30 is kept.
        if (ok && seconds >= 1 && seconds <= 3600)
            settings.keepAliveSeconds = seconds;
        else
            problems << QStringLiteral("keepalive=%1 is not 1 to 3600 seconds: %2")
                            .arg(keepAlive)
                            .arg(settings.keepAliveSeconds);
    }

    const QString alarm = values.value(QStringLiteral("alarm_after")).trimmed();
    if (!alarm.isEmpty()) {
        bool ok = false;
        const int seconds = alarm.toInt(&ok);
        if (ok && seconds >= 10 && seconds <= 86400)
            settings.alarmAfterSeconds = seconds;
        else
            problems << QStringLiteral("alarm_after=%1 is not 10 to 86400 seconds: %2")
                            .arg(alarm)
                            .arg(settings.alarmAfterSeconds);
    }

    settings.clientId = values.value(QStringLiteral("client_id")).trimmed();
    // The station id fills an empty client id. If both are empty, the client id stays empty.
    if (settings.clientId.isEmpty())
        settings.clientId = stationId;
    // User and password are not trimmed, so spaces inside them are kept.
    settings.user = values.value(QStringLiteral("user"));
    settings.password = values.value(QStringLiteral("password"));
    const QString passwordFile = values.value(QStringLiteral("password_file")).trimmed();
    if (!passwordFile.isEmpty()) {
        QFile file(passwordFile);
        // Only the file's first line, without its line ending, becomes the password. It replaces
        // password even when that line is empty.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            settings.password =
                QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        } else {
            // The path only: the file is the secret's place, not the secret.
            problems << QStringLiteral("password_file=%1 cannot be read: %2")
                            .arg(passwordFile, file.errorString());
        }
    }
    settings.caFile = values.value(QStringLiteral("ca_file")).trimmed();
    settings.certFile = values.value(QStringLiteral("cert_file")).trimmed();
    settings.keyFile = values.value(QStringLiteral("key_file")).trimmed();

    // The prefix begins every topic: no empty level at either end, no wildcards.
    QString prefix = values.value(QStringLiteral("prefix")).trimmed();
    // "/plant/a//" becomes "plant/a": trailing slashes go first, then leading ones.
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    while (prefix.startsWith(QLatin1Char('/')))
        prefix.remove(0, 1);
    // A prefix with a wildcard is cleared, so the default prefix is kept below.
    if (prefix.contains(QLatin1Char('#')) || prefix.contains(QLatin1Char('+'))) {
        problems << QStringLiteral("prefix=%1 holds a wildcard: corvalen").arg(prefix);
        prefix.clear();
    }
    if (!prefix.isEmpty())
        settings.prefix = prefix;
    // Problems are joined with "; ". The string stays empty when every value was used.
    settings.problem = problems.join(QStringLiteral("; "));
    return settings;
}

FeedSettings ReadFeedSettings(const QString& stationId)
{
    QHash<QString, QString> values;
    try {
        // If reading any one name throws, the whole read gives default settings. Their host is
        // empty, so Enabled() is false.
        for (const char* name : kNames) {
            const QString key = QString::fromLatin1(name);
            values.insert(key, ReadSetting(QStringLiteral("mqtt"), key, QString()));
        }
    } catch (const ESettingsError& error) {
        qWarning("plant feed settings: %s", error.what());
        return FeedSettings{};  // no host: no feed
    }
    // The broker's password is a secret: a settings file that holds it is for its owner's eyes.
    if (!values.value(QStringLiteral("password")).isEmpty())
        ProtectSettingsSecrets();
    FeedSettings settings = FeedSettingsFrom(values, stationId);
    if (!settings.problem.isEmpty())
        qWarning("plant feed settings: %s", qUtf8Printable(settings.problem));
    return settings;
}

}  // namespace feed
