#pragma once
// The shift a report shows by default: from the latest shift start at or before now to the next
// start. The starts are times of day in the settings store ([report] shifts, "06:00,14:00,22:00"),
// in the station's local time.

#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>
#include <vector>

namespace report {

inline const QString kDefaultShifts = QStringLiteral("06:00,14:00,22:00");

struct TimeRange {
    QDateTime from;  // included
    QDateTime to;    // excluded
};

// The starts of "HH:mm" texts joined by commas, sorted, each once; nullopt for text that is not
// such a list (an empty one included).
std::optional<std::vector<QTime>> ParseShiftStarts(const QString& text);

// The shift around `now` (local time) for the setting's text; a text that is no list of starts is
// taken as the default, with a warning in the log. A start that falls in the hour the clocks skip
// in spring begins at the first local time after it.
TimeRange ShiftAt(const QDateTime& now, const QString& setting);

// The shifts that start on `days` days from `date` (local dates): from the first start on `date`
// to the first start on the day after the last. A day of shifts begins with its first shift: with
// the default starts, Tuesday is Tuesday 06:00 to Wednesday 06:00, its night shift included.
TimeRange DaysOfShifts(const QDate& date, int days, const QString& setting);

// The day of shifts, or the week (Monday to Sunday) of shifts, of the shift around `now`.
TimeRange DayAt(const QDateTime& now, const QString& setting);
TimeRange WeekAt(const QDateTime& now, const QString& setting);

// The shifts of `range`, in order; the first and the last cut to the range when it cuts them.
std::vector<TimeRange> ShiftsIn(const TimeRange& range, const QString& setting);

// [report] shifts as the settings store holds it (by hand in an INI file with or without quotes),
// and why it cannot be used, in the operator's words (empty when it can, or when it is not set).
struct ShiftSetting {
    QString text;
    QString problem;
};
ShiftSetting ReadShiftSetting();

// The current shift, from the settings store and the clock.
TimeRange CurrentShift();

}  // namespace report
