/*
 * Maps a Windows-style COM name to a device: unchanged on Windows, otherwise the settings entry,
 * else /dev/ttyS numbered from zero.
 */
#include "link/port_names.h"

#include "common/settings.h"

#include <QRegularExpression>

namespace plc {

QString ResolvePortName(const QString& comName)
{
#ifdef Q_OS_WIN
    return comName;
#else
    static const QRegularExpression comPattern(QStringLiteral("^COM([0-9]+)$"));
    const QRegularExpressionMatch match = comPattern.match(comName);
    if (!match.hasMatch())
        return comName;
    // A settings entry wins over the numbering, even for COM0.
    const QString configured = ReadSetting(QStringLiteral("ports"), comName, QString());
    if (!configured.isEmpty())
        return configured;
    bool ok = false;
    const qlonglong number = match.captured(1).toLongLong(&ok);
    if (!ok || number < 1)
        return comName;  // COM0 or an absurdly long number names no device
    // COM1 gives /dev/ttyS0, COM3 gives /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

}  // namespace plc
