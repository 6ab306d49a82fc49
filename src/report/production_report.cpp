/*
 * Builds a station's production report from the journal. ReadProduction reads the pieces, gaps and
 * run marks, then calls Summarize to group pieces into rows and stretches. It then calls
 * WorkOutFigures to derive piece times, run times, totals, shifts and hours. WorkOutFigures reads
 * the range and end time, so they must be set before it runs. Figures counts any span from the
 * sorted piece times and the run times.
 */
#include "report/production_report.h"

#include "report/shift.h"

#include <QHash>
#include <algorithm>
#include <cstdlib>

namespace report {

bool ReadProduction(const QString& journalPath, const QString& stationId, const QDateTime& fromUtc,
                    const QDateTime& toUtc, ProductionData& data, QString& problem, std::stop_token stop,
                    const ReportSettings& settings)
{
    data = {};
    problem.clear();
    record::JournalReader journal;
    const bool read = journal.Open(journalPath) &&
                      journal.ReadPieces(stationId, fromUtc, toUtc, [&](record::BookedPiece&& booked) {
                          Piece piece;
                          // Only the booked part is copied in; the Piece's own fields keep their
                          // defaults until Summarize sets the row.
                          static_cast<record::BookedPiece&>(piece) = std::move(booked);
                          data.pieces.push_back(std::move(piece));
                          // Returning false asks the journal to stop handing over pieces.
                          return !stop.stop_requested();
                      });
    std::optional<std::vector<record::JournalGap>> gaps;
    std::optional<std::vector<record::RunMark>> marks;
    if (read && !stop.stop_requested())
        gaps = journal.Gaps(stationId, fromUtc, toUtc);
    if (gaps && !stop.stop_requested())
        marks = journal.RunMarks(stationId, fromUtc, toUtc);
    // Any failed read or a stop leaves the data empty. The problem stays empty only when all three
    // reads succeeded and the stop came afterwards.
    if (!read || !gaps || !marks || stop.stop_requested()) {
        data = {};
        problem = read && gaps && marks ? QString() : journal.Problem();
        return false;
    }
    data.gaps = std::move(*gaps);
    Summarize(data);
    data.range = {fromUtc.toMSecsSinceEpoch(), toUtc.toMSecsSinceEpoch()};
    // A range reaching past the present counts elapsed time only up to now.
    data.endMs = std::min(data.range.to, QDateTime::currentMSecsSinceEpoch());
    WorkOutFigures(data, *marks, settings);
    return true;
}

bool ReadStations(const QString& journalPath, std::vector<Station>& stations, QString& problem)
{
    stations.clear();
    problem.clear();
    record::JournalReader journal;
    std::optional<std::vector<Station>> read;
    if (journal.Open(journalPath))
        read = journal.Stations();
    if (!read) {
        problem = journal.Problem();
        return false;
    }
    stations = std::move(*read);
    return true;
}

PeriodFigures Figures(const ProductionData& data, Span span)
{
    PeriodFigures figures;
    figures.span = span;
    // Binary search needs pieceMs in ascending order; the span is half-open, so a piece exactly at
    // span.to belongs to the next span.
    const auto first = std::lower_bound(data.pieceMs.begin(), data.pieceMs.end(), span.from);
    const auto last = std::lower_bound(first, data.pieceMs.end(), span.to);
    for (auto it = first; it != last; ++it) {
        const Piece& p = data.pieces[size_t(it - data.pieceMs.begin())];
        ++figures.pieces;
        figures.measured += p.measured;
        figures.outOfTolerance += p.OutOfTolerance() ? 1 : 0;
    }
    for (const Stoppage& s : data.runTimes.stoppages)
        figures.stoppages += s.span.from >= span.from && s.span.from < span.to ? 1 : 0;
    figures.stoppedMs = Overlap(data.runTimes.stopped, span);
    // Clipped to endMs and never negative. For a shift from 06:00 to 14:00 read at 10:00, elapsed
    // is 4 h; a span wholly after endMs gets 0.
    const Span elapsed{span.from, std::max(span.from, std::min(span.to, data.endMs))};
    figures.elapsedMs = elapsed.Length();
    // Running a row, less what stopped it while it ran.
    for (const Span& run : data.runTimes.running) {
        const Span in{std::max(run.from, elapsed.from), std::min(run.to, elapsed.to)};
        if (in.Length() > 0)
            figures.producingMs += in.Length() - Overlap(data.runTimes.stopped, in);
    }
    return figures;
}

void WorkOutFigures(ProductionData& data, const std::vector<record::RunMark>& marks,
                    const ReportSettings& settings)
{
    // Parallel to pieces, index for index, so Figures can map a found time back to its piece.
    data.pieceMs.clear();
    data.pieceMs.reserve(data.pieces.size());
    for (const Piece& p : data.pieces)
        data.pieceMs.push_back(UtcMs(p.timeUtc));
    data.runTimes = WorkOutRunTimes(marks, data.pieceMs, data.range, data.endMs, settings);
    data.total = Figures(data, data.range);
    data.shifts.clear();
    const TimeRange range{QDateTime::fromMSecsSinceEpoch(data.range.from).toLocalTime(),
                          QDateTime::fromMSecsSinceEpoch(data.range.to).toLocalTime()};
    for (const TimeRange& shift :
         ShiftsIn(range, settings.shifts.isEmpty() ? kDefaultShifts : settings.shifts))
        data.shifts.push_back(Figures(data, {shift.from.toMSecsSinceEpoch(), shift.to.toMSecsSinceEpoch()}));

    // The hours by the local clock: from the hour the range begins in, an hour at a time (the
    // hour the clocks repeat in autumn comes twice, the one they skip in spring not at all).
    data.hours.clear();
    constexpr qint64 kHour = 3600 * 1000;
    QDateTime first = QDateTime::fromMSecsSinceEpoch(data.range.from).toLocalTime();
    first.setTime(QTime(first.time().hour(), 0));
    // The hour boundary is at or before the range start, so the first hour holds its first pieces.
    const qint64 start = std::min(first.toMSecsSinceEpoch(), data.range.from);
    // Fixed 3,600,000 ms steps in UTC, so clock changes give the repeated or missing hour. The
    // list is capped at 9,600 hours.
    for (qint64 h = start; h < data.range.to && data.hours.size() < 24 * 400; h += kHour) {
        HourFigures hour;
        hour.from = h;
        // Only the part of the hour inside the range counts as stopped.
        hour.stoppedMs = Overlap(data.runTimes.stopped,
                                 {std::max(h, data.range.from), std::min(h + kHour, data.range.to)});
        data.hours.push_back(hour);
    }
    for (size_t k = 0; k < data.pieces.size(); ++k) {
        const qint64 at = (data.pieceMs[k] - start) / kHour;
        // A piece whose hour index falls outside the list, such as one past the cap, is left out
        // of the hours.
        if (at < 0 || at >= qint64(data.hours.size()))
            continue;
        HourFigures& hour = data.hours[size_t(at)];
        ++hour.pieces;
        hour.measured += data.pieces[k].measured;
        hour.outOfTolerance += data.pieces[k].OutOfTolerance() ? 1 : 0;
    }
}

void Summarize(ProductionData& data)
{
    data.rows.clear();
    data.stretches.clear();
    QHash<QString, int> rowOf;  // workbook, reference and length, joined by a unit separator
    std::vector<qint64> deviationSums;
    for (int k = 0; k < int(data.pieces.size()); ++k) {
        Piece& p = data.pieces[size_t(k)];
        // Rows with the same reference but a different length or workbook stay apart.
        const QString key = p.workbook + QChar(0x1f) + p.reference + QChar(0x1f) + QString::number(p.target);
        auto found = rowOf.constFind(key);
        if (found == rowOf.constEnd()) {
            found = rowOf.insert(key, int(data.rows.size()));
            RowSummary row;
            row.workbook = p.workbook;
            row.reference = p.reference;
            row.target = p.target;
            // A row keeps the first piece's tolerance; toleranceChanged records whether any later
            // piece differed.
            row.tolerance = p.tolerance;
            data.rows.push_back(row);
            deviationSums.push_back(0);
        }
        p.row = found.value();
        RowSummary& row = data.rows[size_t(p.row)];
        const int deviation = p.Deviation();
        // Compared by absolute value, with ties keeping the earlier piece. Deviations of −3, 2 and
        // 3 leave −3.
        if (row.pieces == 0 || std::abs(deviation) > std::abs(row.largestDeviation))
            row.largestDeviation = deviation;
        ++row.pieces;
        row.totalMeasured += p.measured;
        row.toleranceChanged = row.toleranceChanged || p.tolerance != row.tolerance;
        row.outOfTolerance += p.OutOfTolerance() ? 1 : 0;
        // Summed in 64 bits so a long run of large deviations cannot overflow before the mean is
        // taken.
        deviationSums[size_t(p.row)] += deviation;

        // A stretch is a run of consecutive pieces of one row. Rows A, A, B, A give stretches (0,
        // 2, A), (2, 1, B) and (3, 1, A).
        if (data.stretches.empty() || data.stretches.back().row != p.row)
            data.stretches.push_back({k, 0, p.row});
        ++data.stretches.back().count;
    }
    for (size_t r = 0; r < data.rows.size(); ++r)
        data.rows[r].meanDeviation = double(deviationSums[r]) / data.rows[r].pieces;
}

}  // namespace report
