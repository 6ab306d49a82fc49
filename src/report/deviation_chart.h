#pragma once
// The chart of the report window: each piece's deviation from its row's length in the order
// the pieces were booked, around a zero line, over bands that mark the rows (the reference
// written on a band while there are few enough to read). An operator sees at a glance whether
// the machine cuts long or short, and by how much.

#include "report/production_report.h"

#include <QChartView>
#include <memory>

class QLineSeries;
class QValueAxis;

namespace report {

class DeviationChart final : public QChartView {
public:
    explicit DeviationChart(QWidget* parent = nullptr);
    void SetData(std::shared_ptr<const ProductionData> data);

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
