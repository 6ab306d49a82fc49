#pragma once
// The chart of the report window: each piece's deviation from its row's length in the order
// the pieces were booked, around a zero line, over bands that mark the rows (the reference
// written on a band while there are few enough to read). An operator sees at a glance whether
// the machine cuts long or short, and by how much.

#include "report/production_report.h"

#include <QChartView>
#include <QList>
#include <QPointF>
#include <memory>

class QLineSeries;
class QValueAxis;

namespace report {

// The deviation line as the chart draws it, and the lowest and highest deviation on it (0 when
// none is beyond): worked out from the data before the chart is given it, away from the window's
// thread when there are many pieces.
struct DeviationLine {
    QList<QPointF> points;
    int low = 0;
    int high = 0;
};

class DeviationChart final : public QChartView {
public:
    explicit DeviationChart(QWidget* parent = nullptr);
    // Shows `data` by its line (Line(*data)); null shows nothing.
    void SetData(std::shared_ptr<const ProductionData> data);
    void SetData(std::shared_ptr<const ProductionData> data, const DeviationLine& line);

    // Up to kMaxPoints the line goes through every piece. Beyond, the pieces are taken in groups
    // no wider than a pixel, each drawn by its lowest and its highest deviation in the order they
    // came: the line looks the same and the worst pieces all show. Any thread.
    static DeviationLine Line(const ProductionData& data);

    QLineSeries* Deviations() const { return deviations_; }
    QLineSeries* ZeroLine() const { return zero_; }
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

    std::shared_ptr<const ProductionData> data_;
    QLineSeries* deviations_ = nullptr;
    QLineSeries* zero_ = nullptr;
    QValueAxis* x_ = nullptr;
    QValueAxis* y_ = nullptr;
};

}  // namespace report
