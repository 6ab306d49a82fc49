#include "report/production_report.h"

#include <QHash>
#include <cstdlib>

namespace report {

bool ReadProduction(const QString& journalPath, const QString& stationId, const QDateTime& fromUtc,
                    const QDateTime& toUtc, ProductionData& data, QString& problem, std::stop_token stop)
{
    data = {};
    problem.clear();
    record::JournalReader journal;
    const bool read = journal.Open(journalPath) &&
                      journal.ReadPieces(stationId, fromUtc, toUtc, [&](record::BookedPiece&& booked) {
                          Piece piece;
                          static_cast<record::BookedPiece&>(piece) = std::move(booked);
                          data.pieces.push_back(std::move(piece));
                          return !stop.stop_requested();
                      });
    std::optional<std::vector<record::JournalGap>> gaps;
    if (read && !stop.stop_requested())
        gaps = journal.Gaps(stationId, fromUtc, toUtc);
    if (!read || !gaps || stop.stop_requested()) {
        data = {};
        problem = read && gaps ? QString() : journal.Problem();
        return false;
    }
    data.gaps = std::move(*gaps);
    Summarize(data);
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

void Summarize(ProductionData& data)
{
    data.rows.clear();
    data.stretches.clear();
    QHash<QString, int> rowOf;  // workbook, reference and length, joined by a unit separator
    std::vector<qint64> deviationSums;
    for (int k = 0; k < int(data.pieces.size()); ++k) {
        Piece& p = data.pieces[size_t(k)];
        const QString key = p.workbook + QChar(0x1f) + p.reference + QChar(0x1f) + QString::number(p.target);
        auto found = rowOf.constFind(key);
        if (found == rowOf.constEnd()) {
            found = rowOf.insert(key, int(data.rows.size()));
            RowSummary row;
            row.workbook = p.workbook;
            row.reference = p.reference;
            row.target = p.target;
            data.rows.push_back(row);
            deviationSums.push_back(0);
        }
        p.row = found.value();
        RowSummary& row = data.rows[size_t(p.row)];
        const int deviation = p.Deviation();
        if (row.pieces == 0 || std::abs(deviation) > std::abs(row.largestDeviation))
            row.largestDeviation = deviation;
        ++row.pieces;
        row.totalMeasured += p.measured;
        deviationSums[size_t(p.row)] += deviation;

        if (data.stretches.empty() || data.stretches.back().row != p.row)
            data.stretches.push_back({k, 0, p.row});
        ++data.stretches.back().count;
    }
    for (size_t r = 0; r < data.rows.size(); ++r)
        data.rows[r].meanDeviation = double(deviationSums[r]) / data.rows[r].pieces;
}

}  // namespace report
