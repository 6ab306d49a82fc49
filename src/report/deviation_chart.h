#pragma once
// The chart of the report window: each piece's deviation from its row's length in the order
// the pieces were booked, around a zero line, over bands that mark the rows (the reference
// written on a band while there are few enough to read) and the rows' tolerance band; a piece
// out of its tolerance is a red dot. An operator sees at a glance whether
// the machine cuts long or short, and by how much.

#include "report/production_report.h"

#include <QChartView>
#include <QList>
#include <QPointF>
#include <memory>
#include <vector>

class QLineSeries;
class QValueAxis;

namespace report {

// A piece beyond the deviation axis: drawn at the axis's edge with its value.
struct BeyondMark {
    double x = 0;       // its place in the range (from 1)
    int deviation = 0;  // cm
    bool operator==(const BeyondMark&) const = default;
};

// What the chart draws, worked out from the data before the chart is given it, away from the
// window's thread when there are many pieces. The deviation axis follows the bulk of the pieces
// (and zero): a piece far beyond it is drawn at its edge and named by its value, so one piece ten
// metres short does not flatten every other piece onto the zero line. Every y below lies on the
// axis (a deviation beyond it is taken to its edge).
struct DeviationLine {
    // Up to kMaxPoints pieces, every piece; beyond, the median of each group of pieces.
    QList<QPointF> points;
    // Beyond kMaxPoints pieces: each group's tenth and ninetieth percentile (the band where most
    // of its pieces lie) and its lowest and highest piece (so no bad piece is hidden).
    QList<QPointF> spreadLow;
    QList<QPointF> spreadHigh;
    QList<QPointF> extremes;
    // The pieces out of their tolerance (beyond kMaxPoints pieces, those among the extremes).
    QList<QPointF> outside;
    std::vector<BeyondMark> beyond;  // in the order of the pieces
    int low = 0;                     // the lowest deviation, 0 when none is below 0
    int high = 0;                    // the highest deviation, 0 when none is above 0
    double axisLow = -1;
    double axisHigh = 1;
    double axisStep = 1;  // between the axis's ticks, a round number of cm
};

class DeviationChart final : public QChartView {
public:
    explicit DeviationChart(QWidget* parent = nullptr);
    // Shows `data` by its line (Line(*data)); null shows nothing.
    void SetData(std::shared_ptr<const ProductionData> data);
    void SetData(std::shared_ptr<const ProductionData> data, const DeviationLine& line);

    // Up to kMaxPoints the line goes through every piece. Beyond, the pieces are taken in groups
    // no wider than a pixel, each drawn by its median on the line, the band of its middle 80 %
    // shaded and its lowest and highest piece as dots: 100,000 pieces show how they spread, not a
    // solid block, and the worst pieces all show. Any thread.
    static DeviationLine Line(const ProductionData& data);

    QLineSeries* Deviations() const { return deviations_; }
    QLineSeries* ZeroLine() const { return zero_; }
    // Beyond kMaxPoints pieces, each group's tenth and ninetieth percentile, drawn as a bar.
    const QList<QPointF>& SpreadLow() const { return spreadLow_; }
    const QList<QPointF>& SpreadHigh() const { return spreadHigh_; }
    // The dots drawn over the line: each group's lowest and highest piece, and the pieces out of
    // their tolerance.
    const QList<QPointF>& Extremes() const { return extremes_; }
    const QList<QPointF>& OutOfTolerance() const { return outside_; }
    QValueAxis* DeviationAxis() const { return y_; }
    // The pieces beyond the axis, as drawn at its edges.
    const std::vector<BeyondMark>& Beyond() const { return beyond_; }
    // Pieces beyond the axis whose value is written beside their mark (the furthest first).
    static constexpr int kMaxBeyondLabels = 12;
    // The most points the deviation line has: more pieces are drawn by their extremes.
    static constexpr int kMaxPoints = 4000;
    // Stretches of rows that get their reference written on their band.
    static constexpr int kMaxLabelledStretches = 20;

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    // A stretch's band in scene coordinates, clipped to the plot area.
    QRectF Band(const RowStretch& stretch) const;
    // The pieces beyond the deviation axis: a mark at its edge, the furthest with their value.
    void DrawBeyond(QPainter* painter) const;
    void DrawDots(QPainter* painter) const;
    // A point of the chart's values in scene coordinates, `plot` the plot area there.
    QPointF At(const QRectF& plot, const QPointF& point) const;

    std::shared_ptr<const ProductionData> data_;
    std::vector<BeyondMark> beyond_;
    QLineSeries* deviations_ = nullptr;
    QList<QPointF> spreadLow_;
    QList<QPointF> spreadHigh_;
    QList<QPointF> extremes_;
    QList<QPointF> outside_;
    QLineSeries* zero_ = nullptr;
    QValueAxis* x_ = nullptr;
    QValueAxis* y_ = nullptr;
};

}  // namespace report
