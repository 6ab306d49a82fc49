#include "app/machine_settings.h"

#include "common/helpers.h"
#include "common/settings.h"
#include "run/run.h"

#include <optional>

namespace app {

namespace {

// A whole number in [lowest, highest] from the settings store; nullopt when the setting is not
// there or cannot be used (the log names it).
std::optional<int> ReadWhole(const QString& section, const QString& name, int lowest, int highest)
{
    QString text;
    try {
        text = ReadSetting(section, name, QString()).trimmed();
    } catch (const std::exception& error) {
        qWarning("[%s] %s: %s", qUtf8Printable(section), qUtf8Printable(name), error.what());
        return std::nullopt;
    }
    if (text.isEmpty())
        return std::nullopt;
    bool whole = false;
    const int value = text.toInt(&whole);
    if (!whole || value < lowest || value > highest) {
        qWarning("[%s] %s=%s is not a whole number from %d to %d: not used", qUtf8Printable(section),
                 qUtf8Printable(name), qUtf8Printable(text), lowest, highest);
        return std::nullopt;
    }
    return value;
}

}  // namespace

plc::LinkOptions ReadLinkOptions(int pollIntervalMs)
{
    plc::LinkOptions options;
    options.pollIntervalMs = pollIntervalMs;
    try {
        options.fastRead =
            StrToIntDef0(ReadSetting(QStringLiteral("hostlink"), QStringLiteral("fast_read"), QString()), 0) != 0;
    } catch (const std::exception& error) {
        qWarning("[hostlink] fast_read: %s", error.what());
    }
    const std::optional<int> interval =
        ReadWhole(QStringLiteral("hostlink"), QStringLiteral("poll_interval_ms"), kShortestPollIntervalMs, 1000);
    if (interval && !options.fastRead) {
        // Without the fast read each poll waits out its reads' time-outs: a shorter pause would
        // only load the line.
        qWarning("[hostlink] poll_interval_ms is used only with fast_read=1: the designed poll stays");
    } else if (interval) {
        options.pollIntervalMs = *interval;
    }
    return options;
}

qint64 ReadMachineWaitingMs()
{
    const std::optional<int> seconds = ReadWhole(QStringLiteral("machine"), QStringLiteral("waiting_s"), 0, 86400);
    return seconds ? qint64(*seconds) * 1000 : run::Run::kDefaultMachineWaitingMs;
}

}  // namespace app
