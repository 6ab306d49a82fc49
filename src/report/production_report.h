#pragma once
// What a station cut in a stretch of time, read from the production journal: its booked pieces
// in time order and one summary per row (the pieces of one workbook row), with how far each
// piece came out from the row's length. The journal is read through the record's reader, on the
// calling thread (the report's window calls these in the background), while the console goes on
// writing to it.

#include "record/reader.h"
#include "report/shift_figures.h"

#include <QDateTime>
#include <QString>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <vector>

namespace report {

// One booked piece, as the journal keeps it (times, workbook, reference, row's place, length,
// measured, number on its row, the row's count), and the summary row it belongs to.
struct Piece : record::BookedPiece {
    int row = 0;  // index into ProductionData::rows

    int Deviation() const { return measured - target; }  // cm; positive: longer than asked
    // Further from its length than the tolerance it was booked with (never without one).
    bool OutOfTolerance() const { return tolerance && std::abs(Deviation()) > *tolerance; }
};

// The pieces of one row: same workbook, reference and length.
struct RowSummary {
    QString workbook;
    QString reference;
    int target = 0;
    int pieces = 0;                 // booked in the range
    qint64 totalMeasured = 0;       // cm
    double meanDeviation = 0;       // cm
    int largestDeviation = 0;       // cm, the one furthest from zero, sign kept (the first of equals)
    std::optional<int> tolerance;   // of its first piece in the range, cm either way
    bool toleranceChanged = false;  // its pieces were booked with different tolerances
    int outOfTolerance = 0;
};

// A run of consecutive pieces of the same row, as the chart marks them.
struct RowStretch {
    int firstPiece = 0;  // index into ProductionData::pieces
    int count = 0;
    int row = 0;  // index into ProductionData::rows
};

struct ProductionData {
    std::vector<Piece> pieces;     // in the order they were booked
    std::vector<RowSummary> rows;  // in the order of their first piece
    std::vector<RowStretch> stretches;
    std::vector<record::JournalGap> gaps;  // what the journal missed in the range

    // The range read and how far it had come when it was read (its end, or the time of the read
    // when that came first); each piece's time in ms, in the order of `pieces`.
    Span range;
    qint64 endMs = 0;
    std::vector<qint64> pieceMs;
    RunTimes runTimes;
    std::vector<HourFigures> hours;     // each local hour of the range, in order
    PeriodFigures total;                // of the whole range
    std::vector<PeriodFigures> shifts;  // each shift of the range, the ends cut to it
};

// The figures of a stretch of the data's range (pieces booked in it, stoppages that began in it).
PeriodFigures Figures(const ProductionData& data, Span span);

// The pieces' times, the running time and stoppages of the range from the run's marks, the
// hours and the range's figures. Any thread.
void WorkOutFigures(ProductionData& data, const std::vector<record::RunMark>& marks,
                    const ReportSettings& settings);

// A station the journal holds: its id and the latest name it had.
using Station = record::JournalStation;

// Reads the pieces `stationId` booked in [fromUtc, toUtc) and summarizes them. False when the
// journal cannot be read: `problem` then says why, in the operator's words, and `data` is left
// empty. A read stopped through `stop` (no one waits for it any more) ends at once, false with
// no problem and `data` empty.
bool ReadProduction(const QString& journalPath, const QString& stationId, const QDateTime& fromUtc,
                    const QDateTime& toUtc, ProductionData& data, QString& problem, std::stop_token stop = {},
                    const ReportSettings& settings = {});

// The stations of the journal, by id. False with `problem` as ReadProduction.
bool ReadStations(const QString& journalPath, std::vector<Station>& stations, QString& problem);

// The rows and stretches of pieces given in booking order (sets each piece's `row`).
void Summarize(ProductionData& data);

}  // namespace report
