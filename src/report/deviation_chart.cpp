#include "report/deviation_chart.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>

namespace report {

// The view is made with its chart: a view made without one makes a chart of its own, which a later
// setChart lets go of without deleting it.
DeviationChart::DeviationChart(QWidget* parent) : QChartView(new QChart, parent)
{
    QChart* chart = this->chart();
    chart->setTitle(
        QStringLiteral("Desviación de cada pieza (cm): por encima de 0, más larga que el objetivo"));
    chart->legend()->hide();
    // The view paints the white ground and the rows' bands; the chart draws on top of them.
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));

    zero_ = new QLineSeries(chart);
    zero_->setName(QStringLiteral("Objetivo"));
    zero_->setPen(QPen(QColor(60, 60, 60), 1.5, Qt::DashLine));
    deviations_ = new QLineSeries(chart);
    deviations_->setName(QStringLiteral("Desviación (cm)"));
    deviations_->setPen(QPen(QColor(200, 40, 30), 1));
    chart->addSeries(zero_);
    chart->addSeries(deviations_);

    x_ = new QValueAxis(chart);
    x_->setTitleText(QStringLiteral("Pieza (orden en el rango)"));
    x_->setLabelFormat(QStringLiteral("%d"));
    y_ = new QValueAxis(chart);
    y_->setTitleText(QStringLiteral("Desviación (cm)"));
    y_->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(x_, Qt::AlignBottom);
    chart->addAxis(y_, Qt::AlignLeft);
    for (QLineSeries* series : {zero_, deviations_}) {
        series->attachAxis(x_);
        series->attachAxis(y_);
    }
    setBackgroundBrush(Qt::white);
    setRenderHint(QPainter::Antialiasing, false);  // 100,000 points draw fast without it
    SetData(nullptr);
}

DeviationLine DeviationChart::Line(const ProductionData& data)
{
    const int count = int(data.pieces.size());
    // Groups no wider than a pixel: 100,000 pieces draw as fast as a few thousand.
    const int group = count <= kMaxPoints ? 1 : (count + kMaxPoints / 2 - 1) / (kMaxPoints / 2);
    DeviationLine line;
    line.points.reserve(group == 1 ? count : 2 * (count / group + 1));
    for (int first = 0; first < count; first += group) {
        const int last = std::min(count, first + group);
        int lowAt = first;
        int highAt = first;
        for (int k = first; k < last; ++k) {
            const int deviation = data.pieces[size_t(k)].Deviation();
            if (deviation < data.pieces[size_t(lowAt)].Deviation())
                lowAt = k;
            if (deviation > data.pieces[size_t(highAt)].Deviation())
                highAt = k;
        }
        line.low = std::min(line.low, data.pieces[size_t(lowAt)].Deviation());
        line.high = std::max(line.high, data.pieces[size_t(highAt)].Deviation());
        for (int k : {std::min(lowAt, highAt), std::max(lowAt, highAt)}) {
            line.points.append(QPointF(k + 1, data.pieces[size_t(k)].Deviation()));
            if (lowAt == highAt)
                break;
        }
    }
    return line;
}

void DeviationChart::SetData(std::shared_ptr<const ProductionData> data)
{
    const DeviationLine line = data == nullptr ? DeviationLine() : Line(*data);
    SetData(std::move(data), line);
}

void DeviationChart::SetData(std::shared_ptr<const ProductionData> data, const DeviationLine& line)
{
    data_ = std::move(data);
    const int count = data_ == nullptr ? 0 : int(data_->pieces.size());
    // The line's shape is worked out again at every change of the axes: the old line goes first,
    // the axes take the new range, and the new line is laid once.
    deviations_->clear();
    zero_->replace(QList<QPointF>{QPointF(0, 0), QPointF(std::max(count, 1) + 0.5, 0)});
    // The pieces' places on ticks at round steps (1, 2, 5, 10, 20, 50...), about six of them. The
    // ticks stay fixed while the range changes: the old step over the new range could be
    // thousands of ticks.
    double step = 1;
    while (count / step > 6)
        step *= QString::number(step).startsWith(u'2') ? 2.5 : 2;
    x_->setTickType(QValueAxis::TicksFixed);
    x_->setRange(0, std::max(count, 1) + 0.5);
    x_->setTickAnchor(0);
    x_->setTickInterval(step);
    x_->setTickType(QValueAxis::TicksDynamic);
    const int margin = std::max(1, (line.high - line.low) / 10);
    y_->setRange(line.low - margin, line.high + margin);
    y_->applyNiceNumbers();
    deviations_->replace(line.points);  // one call: a point at a time redraws the chart each time
    viewport()->update();
}

QRectF DeviationChart::Band(const RowStretch& stretch) const
{
    const QRectF plot = chart()->plotArea();
    const qreal left = chart()->mapToPosition(QPointF(stretch.firstPiece + 0.5, 0), deviations_).x();
    const qreal right =
        chart()->mapToPosition(QPointF(stretch.firstPiece + stretch.count + 0.5, 0), deviations_).x();
    const QRectF band = QRectF(QPointF(left, plot.top()), QPointF(right, plot.bottom())).intersected(plot);
    return chart()->mapRectToScene(band);
}

void DeviationChart::drawBackground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawBackground(painter, rect);
    if (data_ == nullptr)
        return;
    // Every other row's stretch shaded; a band narrower than a pixel merges with its neighbours.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(225, 233, 245));
    for (size_t s = 1; s < data_->stretches.size(); s += 2)
        painter->drawRect(Band(data_->stretches[s]));
    painter->restore();
}

void DeviationChart::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    if (data_ == nullptr || data_->stretches.empty() || int(data_->stretches.size()) > kMaxLabelledStretches)
        return;
    painter->save();
    painter->setPen(QColor(40, 60, 110));
    const QFontMetrics metrics(painter->font());
    for (const RowStretch& stretch : data_->stretches) {
        const QRectF band = Band(stretch);
        const QString reference = data_->rows[size_t(stretch.row)].reference;
        const QString text = metrics.elidedText(reference, Qt::ElideRight, int(band.width()) - 4);
        if (text.isEmpty() || text == QStringLiteral("…"))
            continue;
        painter->drawText(band.adjusted(2, 2, -2, 0), Qt::AlignHCenter | Qt::AlignTop, text);
    }
    painter->restore();
}

}  // namespace report
