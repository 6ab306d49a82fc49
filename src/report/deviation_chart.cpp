#include "report/deviation_chart.h"

#include "report/report_tables.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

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
    y_->setTickType(QValueAxis::TicksFixed);
    chart->addAxis(x_, Qt::AlignBottom);
    chart->addAxis(y_, Qt::AlignLeft);
    for (QAbstractSeries* series : std::initializer_list<QAbstractSeries*>{zero_, deviations_}) {
        series->attachAxis(x_);
        series->attachAxis(y_);
    }
    setBackgroundBrush(Qt::white);
    setRenderHint(QPainter::Antialiasing, false);  // 100,000 points draw fast without it
    SetData(nullptr);
}

namespace {

// The axis's round steps: 1, 2, 5, 10, 20, 50... cm, about five of them over `span`.
double RoundStep(double span)
{
    double step = 1;
    while (span / step > 6)
        step *= QString::number(step).startsWith(u'2') ? 2.5 : 2;
    return step;
}

// The deviation axis over the bulk of the pieces: the quartiles widened by twice their distance
// (10 cm at least, so a machine that cuts to the centimetre does not mark a piece 3 cm
// off as beyond), never past the lowest and highest piece, always with zero on it.
void FitAxis(const std::vector<int>& deviations, double tolerance, DeviationLine& line)
{
    double low = 0;
    double high = 0;
    if (!deviations.empty()) {
        std::vector<int> sorted = deviations;
        const auto quartile = [&](size_t at) {
            std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(at), sorted.end());
            return sorted[at];
        };
        const int q1 = quartile(sorted.size() / 4);
        const int q3 = quartile(sorted.size() * 3 / 4);
        const int fence = std::max(2 * (q3 - q1), 10);
        low = std::max(q1 - fence, line.low);
        high = std::min(q3 + fence, line.high);
    }
    // Zero and the widest tolerance band stay on the axis.
    low = std::min(low, -tolerance);
    high = std::max(high, tolerance);
    const double margin = std::max(1.0, (high - low) / 10);
    line.axisStep = RoundStep(high - low + 2 * margin);
    line.axisLow = std::floor((low - margin) / line.axisStep) * line.axisStep;
    line.axisHigh = std::ceil((high + margin) / line.axisStep) * line.axisStep;
}

}  // namespace

DeviationLine DeviationChart::Line(const ProductionData& data)
{
    const int count = int(data.pieces.size());
    DeviationLine line;
    std::vector<int> deviations(size_t(count), 0);
    int tolerance = 0;
    for (int k = 0; k < count; ++k) {
        deviations[size_t(k)] = data.pieces[size_t(k)].Deviation();
        line.low = std::min(line.low, deviations[size_t(k)]);
        line.high = std::max(line.high, deviations[size_t(k)]);
        tolerance = std::max(tolerance, data.pieces[size_t(k)].tolerance.value_or(0));
    }
    FitAxis(deviations, tolerance, line);
    const auto onAxis = [&](double deviation) { return std::clamp(deviation, line.axisLow, line.axisHigh); };
    const auto mark = [&](int k) {
        const int deviation = deviations[size_t(k)];
        if (deviation < line.axisLow || deviation > line.axisHigh)
            line.beyond.push_back({double(k + 1), deviation});
    };

    if (count <= kMaxPoints) {
        line.points.reserve(count);
        for (int k = 0; k < count; ++k) {
            line.points.append(QPointF(k + 1, onAxis(deviations[size_t(k)])));
            if (data.pieces[size_t(k)].OutOfTolerance())
                line.outside.append(line.points.back());
            mark(k);
        }
        return line;
    }
    // Groups no wider than a pixel: 100,000 pieces draw as fast as a few thousand.
    const int group = (count + kMaxPoints / 2 - 1) / (kMaxPoints / 2);
    std::vector<int> members;
    for (int first = 0; first < count; first += group) {
        const int last = std::min(count, first + group);
        members.assign(deviations.begin() + first, deviations.begin() + last);
        std::sort(members.begin(), members.end());
        const auto at = [&](double share) {
            return members[size_t(share * double(members.size() - 1) + 0.5)];
        };
        const double middle = first + (last - first + 1) / 2;  // the group's middle place
        line.points.append(QPointF(middle, onAxis(at(0.5))));
        line.spreadLow.append(QPointF(middle, onAxis(at(0.1))));
        line.spreadHigh.append(QPointF(middle, onAxis(at(0.9))));
        // The lowest and the highest piece at their own places, in the order they came.
        const int lowAt =
            int(std::min_element(deviations.begin() + first, deviations.begin() + last) - deviations.begin());
        const int highAt =
            int(std::max_element(deviations.begin() + first, deviations.begin() + last) - deviations.begin());
        for (int k : {std::min(lowAt, highAt), std::max(lowAt, highAt)}) {
            line.extremes.append(QPointF(k + 1, onAxis(deviations[size_t(k)])));
            if (data.pieces[size_t(k)].OutOfTolerance())
                line.outside.append(line.extremes.back());
            mark(k);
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
    beyond_ = line.beyond;
    const int count = data_ == nullptr ? 0 : int(data_->pieces.size());
    // The line's shape is worked out again at every change of the axes: the old line goes first,
    // the axes take the new range, and the new line is laid once.
    deviations_->clear();
    zero_->replace(QList<QPointF>{QPointF(0, 0), QPointF(std::max(count, 1) + 0.5, 0)});
    // The pieces' places on ticks at round steps (1, 2, 5, 10, 20, 50...), about six of them. The
    // ticks stay fixed while the range changes: the old step over the new range could be
    // thousands of ticks.
    const double step = RoundStep(count);
    x_->setTickType(QValueAxis::TicksFixed);
    x_->setRange(0, std::max(count, 1) + 0.5);
    x_->setTickAnchor(0);
    x_->setTickInterval(step);
    x_->setTickType(QValueAxis::TicksDynamic);
    y_->setRange(line.axisLow, line.axisHigh);
    y_->setTickCount(int(std::lround((line.axisHigh - line.axisLow) / line.axisStep)) + 1);
    // One call each: a point at a time redraws the chart each time.
    // The spread is drawn behind the line (drawBackground) as a bar a group: an area series of a
    // jagged 4,000-point outline takes the window's thread longer than a frame to fill.
    spreadLow_ = line.spreadLow;
    spreadHigh_ = line.spreadHigh;
    // The dots are drawn over the chart (drawForeground) in one pass: a scatter series of 4,000
    // points makes an item of each and holds the window's thread a tenth of a second.
    extremes_ = line.extremes;
    outside_ = line.outside;
    deviations_->replace(line.points);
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
    // Each group's middle 80 %: a bar from its tenth to its ninetieth percentile.
    if (!spreadLow_.isEmpty()) {
        const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
        const double width = std::max(1.0, plot.width() / spreadLow_.size() + 0.5);
        const QColor spread(240, 170, 160);
        for (qsizetype k = 0; k < spreadLow_.size(); ++k) {
            const QPointF high = At(plot, spreadHigh_[k]);
            const QPointF low = At(plot, spreadLow_[k]);
            painter->fillRect(
                QRectF(high.x() - width / 2, high.y(), width, std::max(1.0, low.y() - high.y())), spread);
        }
    }
    // Each row's tolerance band, green, from -tolerance to +tolerance.
    painter->setBrush(QColor(60, 170, 80, 60));
    for (const RowStretch& stretch : data_->stretches) {
        const std::optional<int> tolerance = data_->rows[size_t(stretch.row)].tolerance;
        if (!tolerance)
            continue;
        const QRectF band = Band(stretch);
        const qreal top =
            chart()->mapToScene(chart()->mapToPosition(QPointF(0, *tolerance), deviations_)).y();
        const qreal bottom =
            chart()->mapToScene(chart()->mapToPosition(QPointF(0, -*tolerance), deviations_)).y();
        painter->drawRect(QRectF(QPointF(band.left(), std::max(top, band.top())),
                                 QPointF(band.right(), std::min(bottom, band.bottom()))));
    }
    painter->restore();
}

void DeviationChart::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    DrawDots(painter);
    DrawBeyond(painter);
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

QPointF DeviationChart::At(const QRectF& plot, const QPointF& point) const
{
    // The axes map linearly onto the plot area: worked out here, not through the chart for each of
    // thousands of points (a frame's worth of the window's thread).
    const double xSpan = std::max(1e-9, x_->max() - x_->min());
    const double ySpan = std::max(1e-9, y_->max() - y_->min());
    return QPointF(plot.left() + (point.x() - x_->min()) / xSpan * plot.width(),
                   plot.bottom() - (point.y() - y_->min()) / ySpan * plot.height());
}

void DeviationChart::DrawDots(QPainter* painter) const
{
    if (extremes_.isEmpty() && outside_.isEmpty())
        return;
    const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
    const auto at = [&](const QPointF& p) { return At(plot, p); };
    painter->save();
    painter->setClipRect(plot.adjusted(-4, -4, 4, 4));
    // Each group's lowest and highest piece: a small dot.
    const QColor dot(200, 40, 30, 170);
    for (const QPointF& point : extremes_) {
        const QPointF p = at(point);
        painter->fillRect(QRectF(p.x() - 1, p.y() - 1, 3, 3), dot);
    }
    // A piece out of its tolerance: a red dot with a dark rim.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(QColor(120, 0, 0), 1));
    painter->setBrush(QColor(230, 30, 20));
    for (const QPointF& point : outside_)
        painter->drawEllipse(at(point), 3.5, 3.5);
    painter->restore();
}

void DeviationChart::DrawBeyond(QPainter* painter) const
{
    if (beyond_.empty())
        return;
    // The furthest pieces get their value written; each gets a triangle at the edge it is beyond,
    // pointing out of the chart.
    std::vector<size_t> order(beyond_.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::abs(beyond_[a].deviation) > std::abs(beyond_[b].deviation);
    });
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics metrics(painter->font());
    const QRectF plot = chart()->mapRectToScene(chart()->plotArea());
    std::vector<QRectF> written;
    for (size_t n = 0; n < order.size(); ++n) {
        const BeyondMark& mark = beyond_[order[n]];
        const bool above = mark.deviation > y_->max();
        const QPointF at = chart()->mapToScene(
            chart()->mapToPosition(QPointF(mark.x, above ? y_->max() : y_->min()), deviations_));
        const double tip = above ? -1 : 1;  // up above the chart, down below it
        QPainterPath triangle;
        triangle.moveTo(at.x(), at.y() + tip * 2);
        triangle.lineTo(at.x() - 5, at.y() - tip * 7);
        triangle.lineTo(at.x() + 5, at.y() - tip * 7);
        triangle.closeSubpath();
        painter->fillPath(triangle, QColor(150, 20, 20));
        if (int(n) >= kMaxBeyondLabels)
            continue;
        const QString text = SpanishNumber(qint64(mark.deviation));
        QRectF box(0, 0, metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
        box.moveCenter(QPointF(at.x(), at.y() - tip * (9 + box.height() / 2)));
        box.moveLeft(std::clamp(box.left(), plot.left(), std::max(plot.left(), plot.right() - box.width())));
        if (std::any_of(written.begin(), written.end(), [&](const QRectF& r) { return r.intersects(box); }))
            continue;
        written.push_back(box);
        painter->fillRect(box, QColor(255, 255, 255, 220));
        painter->setPen(QColor(150, 20, 20));
        painter->drawText(box, Qt::AlignCenter, text);
    }
    painter->restore();
}

}  // namespace report
