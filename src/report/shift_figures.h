#pragma once
// What a supervisor asks of a shift besides what was cut: the output hour by hour and the
// stoppages, from what the journal holds: the link lost until it came back, a run abandoned until
// the next row started, and a pause between pieces longer than a setting while a row ran. The
// share of the range the machine was running a row and not stopped is its availability.
//
// Times are milliseconds since the epoch (UTC): 330,000 pieces are placed in their hours without
// parsing a date each.

#include "record/reader.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace report {

struct Piece;

// A stretch of time, [from, to) in ms since the epoch.
struct Span {
    qint64 from = 0;
    qint64 to = 0;
    qint64 Length() const { return to - from; }
    bool operator==(const Span&) const = default;
};

struct Stoppage {
    enum class Kind { LinkLost, RunAbandoned, Pause };
    Kind kind = Kind::Pause;
    Span span;
    bool operator==(const Stoppage&) const = default;
};

// "Enlace perdido", "Marcha abandonada", "Pausa entre piezas".
QString StoppageName(Stoppage::Kind kind);

// One hour of the range (by the local clock): what was cut in it and how long it stood.
struct HourFigures {
    qint64 from = 0;  // ms since the epoch, a whole local hour
    int pieces = 0;
    qint64 measured = 0;  // cm
    int outOfTolerance = 0;
    qint64 stoppedMs = 0;
};

// The figures of a stretch of the range (the range itself, or one of its shifts).
struct PeriodFigures {
    Span span;
    int pieces = 0;
    qint64 measured = 0;  // cm
    int outOfTolerance = 0;
    int stoppages = 0;  // that began in it
    qint64 stoppedMs = 0;
    qint64 producingMs = 0;  // a row ran and nothing stopped it
    qint64 elapsedMs = 0;    // of the stretch, up to now
    // The share of the elapsed time the machine ran a row and was not stopped; 0 before it began.
    double Availability() const { return elapsedMs > 0 ? double(producingMs) / double(elapsedMs) : 0; }
};

// What the report works the hours, the shifts and the stoppages out with.
struct ReportSettings {
    qint64 pauseMs = 5 * 60 * 1000;  // a longer wait between pieces while a row runs is a stoppage
    QString shifts;                  // [report] shifts (the default's when empty)
};

// [report] pause_minutes: a whole number of minutes above 0 (5 unless set). A value that is no
// such number is taken as 5 and `problem` says so in the operator's words. The shifts are left
// to the caller.
ReportSettings ReadReportSettings(QString& problem);

// "yyyy-MM-ddTHH:mm:ss.zzzZ" as the journal writes its UTC times, in ms since the epoch; a text
// of another shape through QDateTime.
qint64 UtcMs(const QString& isoUtc);

// The time a row ran and the stoppages of a range, from the run's marks (RunMarks, the first ones
// told before the range saying how it began) and the pieces booked in it (in time order), up to
// `endMs` (the range's end, or now when that comes first).
struct RunTimes {
    std::vector<Span> running;        // a row ran, in order, not overlapping
    std::vector<Stoppage> stoppages;  // in order of their start
    std::vector<Span> stopped;        // the union of the stoppages, in order
};
RunTimes WorkOutRunTimes(const std::vector<record::RunMark>& marks, const std::vector<qint64>& pieceTimes,
                         Span range, qint64 endMs, const ReportSettings& settings);

// The total of `spans` (in order, not overlapping) that falls in `within`.
qint64 Overlap(const std::vector<Span>& spans, Span within);

}  // namespace report
