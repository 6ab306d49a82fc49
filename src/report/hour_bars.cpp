/*
 * Paints the hour bars in a widget that holds shared production data and redraws on every SetData.
 * Each paint draws the title, picks a round scale top from the busiest hour, and then draws grid
 * lines with their numbers. For each hour it then draws a stacked bar, a stopped-time strip and,
 * where there is room, a time label.
 */
#include "report/hour_bars.h"

#include "report/report_tables.h"

#include <QDateTime>
#include <QPainter>
#include <algorithm>

namespace report {

HourBars::HourBars(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void HourBars::SetData(std::shared_ptr<const ProductionData> data)
{
    data_ = std::move(data);
    update();
}

void HourBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    painter.setPen(QColor(60, 60, 60));
    const QRect title(0, 2, width(), metrics.height());
    painter.drawText(title, Qt::AlignHCenter,
                     QStringLiteral("Piezas por hora (en rojo, fuera de tolerancia; debajo, tiempo parado)"));
    if (data_ == nullptr || data_->hours.empty())
        return;
    const auto& hours = data_->hours;
    int most = 1;
    for (const HourFigures& h : hours)
        most = std::max(most, h.pieces);
    // A round top for the scale: 1, 2, 5, 10, 20, 50...
    int top = 1;
    // Steps 1, 2, 5, 10, 20, 50 by doubling or, after a leading 2, multiplying by 5/2. For
    // example, a busiest hour of 37 pieces gives 50.
    while (top < most)
        top = QString::number(top).startsWith(u'2') ? top * 5 / 2 : top * 2;
    const int left = metrics.horizontalAdvance(SpanishNumber(qint64(top))) + 10;
    const int strip = 6;
    const QRect plot(left, title.bottom() + 8, width() - left - 8,
                     height() - title.bottom() - 8 - strip - 4 - 2 * metrics.height() - 4);
    // Under 20 pixels either way only the title is drawn.
    if (plot.height() < 20 || plot.width() < 20)
        return;
    // Grid lines at whole numbers of pieces: 10 in 5, 20 in 4, 50 in 5...
    const int divisions = top <= 5 ? top : QString::number(top).startsWith(u'2') ? 4 : 5;
    painter.setPen(QColor(200, 200, 200));
    for (int k = 0; k <= divisions; ++k) {
        // Integer division; for a top of 50 with 5 divisions the labels read 0, 10, 20, 30, 40,
        // 50.
        const int y = plot.bottom() - plot.height() * k / divisions;
        painter.drawLine(plot.left(), y, plot.right(), y);
        // The pen turns dark for the number and back to grey for the next grid line.
        painter.setPen(QColor(80, 80, 80));
        painter.drawText(QRect(0, y - metrics.height() / 2, left - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, SpanishNumber(qint64(top) * k / divisions));
        painter.setPen(QColor(200, 200, 200));
    }
    const double slot = double(plot.width()) / double(hours.size());
    const double bar = std::max(1.0, slot * 0.8);
    // Hours labelled as often as they fit: every 1, 2, 3, 6, 12 or 24 hours.
    int every = 1;
    // The first step whose labels are at least a label's width plus 8 pixels apart wins. When none
    // does, 48 is kept.
    for (int step : {1, 2, 3, 6, 12, 24, 48}) {
        every = step;
        if (slot * step >= metrics.horizontalAdvance(QStringLiteral("00:00")) + 8)
            break;
    }
    for (size_t k = 0; k < hours.size(); ++k) {
        const HourFigures& h = hours[k];
        const double x = plot.left() + slot * double(k) + (slot - bar) / 2;
        const double all = double(plot.height()) * h.pieces / top;
        const double out = double(plot.height()) * h.outOfTolerance / top;
        // Blue from the base up to the in-tolerance count, then red above it up to the total.
        painter.fillRect(QRectF(x, plot.bottom() - (all - out), bar, all - out), QColor(70, 110, 170));
        painter.fillRect(QRectF(x, plot.bottom() - all, bar, out), QColor(200, 40, 30));
        // The share of the hour stopped, 0 to 1, makes the strip grey from white to 0.2. Thirty
        // minutes stopped gives 0.5, so 0.6 grey.
        const double stood = std::clamp(double(h.stoppedMs) / 3600000.0, 0.0, 1.0);
        painter.fillRect(QRectF(plot.left() + slot * double(k), plot.bottom() + 3, slot, strip),
                         QColor::fromRgbF(1 - stood * 0.8, 1 - stood * 0.8, 1 - stood * 0.8));
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(h.from).toLocalTime();
        // The strip is drawn for every hour, but a label only on hours that are a multiple of
        // `every`, and always on the first.
        if (local.time().hour() % every != 0 && k != 0)
            continue;
        painter.setPen(QColor(60, 60, 60));
        const double mid = plot.left() + slot * (double(k) + 0.5);
        const int y = plot.bottom() + 3 + strip + 2;
        painter.drawText(QRectF(mid - 40, y, 80, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         local.toString(QStringLiteral("HH:mm")));
        // The date goes under the first label and under the first labelled hour of each day. With
        // every 6 hours, that is 00:00.
        if (k == 0 || local.time().hour() < every)
            painter.drawText(QRectF(mid - 40, y + metrics.height(), 80, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, local.toString(QStringLiteral("dd/MM")));
    }
}

}  // namespace report
