#include "report/shift.h"

#include "common/settings.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace report {

std::optional<std::vector<QTime>> ParseShiftStarts(const QString& text)
{
    static const QRegularExpression start(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
    std::vector<QTime> starts;
    for (const QString& part : text.split(u',')) {
        const QRegularExpressionMatch match = start.match(part.trimmed());
        if (!match.hasMatch())
            return std::nullopt;
        const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
        if (!time.isValid())
            return std::nullopt;
        starts.push_back(time);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

TimeRange ShiftAt(const QDateTime& now, const QString& setting)
{
    std::optional<std::vector<QTime>> parsed = ParseShiftStarts(setting);
    if (!parsed) {
        qWarning("report shifts: '%s' is no list of shift starts (HH:mm, comma-separated); using %s",
                 qUtf8Printable(setting), qUtf8Printable(kDefaultShifts));
        parsed = ParseShiftStarts(kDefaultShifts);
    }
    const std::vector<QTime>& starts = *parsed;
    const QDate today = now.date();
    // A time of day on a day, in now's time zone (local time for the window). A time the clocks
    // skip (02:30 on the spring night) is no moment at all: the start is the first minute that
    // exists after it (03:00), not an invalid time that would show as the year 2000.
    auto at = [&now](const QDate& day, const QTime& time) {
        QDateTime moment = now;
        moment.setDate(day);
        QTime wanted = time;
        for (int minute = 0; minute <= 24 * 60; ++minute) {
            moment.setTime(wanted);
            if (moment.isValid() && moment.time() == wanted && moment.date() == day)
                return moment;
            wanted = QTime(wanted.hour(), wanted.minute()).addSecs(60);
            if (wanted == QTime(0, 0))
                break;  // no such minute left on this day
        }
        moment.setTime(time);
        return moment;
    };
    // The latest start at or before now: today's, or yesterday's last one before today's first.
    const auto after = std::upper_bound(starts.begin(), starts.end(), now.time());
    const QDateTime from =
        after == starts.begin() ? at(today.addDays(-1), starts.back()) : at(today, *(after - 1));
    const QDateTime to = after == starts.end() ? at(today.addDays(1), starts.front()) : at(today, *after);
    return {from, to};
}

namespace {

// The first shift that starts on `date`.
TimeRange FirstShiftOn(const QDate& date, const QString& setting)
{
    TimeRange shift = ShiftAt(date.startOfDay(), setting);
    if (shift.from.date() < date)
        shift = ShiftAt(shift.to, setting);
    return shift;
}

}  // namespace

TimeRange DaysOfShifts(const QDate& date, int days, const QString& setting)
{
    return {FirstShiftOn(date, setting).from, FirstShiftOn(date.addDays(days), setting).from};
}

TimeRange DayAt(const QDateTime& now, const QString& setting)
{
    return DaysOfShifts(ShiftAt(now, setting).from.date(), 1, setting);
}

TimeRange WeekAt(const QDateTime& now, const QString& setting)
{
    const QDate day = ShiftAt(now, setting).from.date();
    return DaysOfShifts(day.addDays(1 - day.dayOfWeek()), 7, setting);
}

std::vector<TimeRange> ShiftsIn(const TimeRange& range, const QString& setting)
{
    std::vector<TimeRange> shifts;
    QDateTime at = range.from;
    while (at < range.to) {
        const TimeRange shift = ShiftAt(at, setting);
        if (shift.to <= at)
            break;  // no shift ahead: never the case for a list of starts, but never a loop either
        shifts.push_back({std::max(shift.from, range.from), std::min(shift.to, range.to)});
        at = shift.to;
    }
    return shifts;
}

ShiftSetting ReadShiftSetting()
{
    ShiftSetting setting{kDefaultShifts, QString()};
    try {
        setting.text =
            ReadCommaSeparatedSetting(QStringLiteral("report"), QStringLiteral("shifts"), kDefaultShifts);
    } catch (const ESettingsError& error) {
        qWarning("report shifts: %s", error.what());
        setting.problem = QStringLiteral("El ajuste [report] shifts no se puede leer: se usan los turnos %1.")
                              .arg(kDefaultShifts);
        setting.text = kDefaultShifts;
        return setting;
    }
    if (!ParseShiftStarts(setting.text))
        setting.problem =
            QStringLiteral("El ajuste [report] shifts=«%1» no es una lista de horas de inicio de "
                           "turno (HH:mm separadas por comas): se usan los turnos %2.")
                .arg(setting.text, kDefaultShifts);
    return setting;
}

TimeRange CurrentShift() { return ShiftAt(QDateTime::currentDateTime(), ReadShiftSetting().text); }

}  // namespace report
