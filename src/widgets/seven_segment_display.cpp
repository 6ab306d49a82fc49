#include "widgets/seven_segment_display.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace {

constexpr uint8_t kPoint = 0x80;

// Segments a-g in bits 0-6.
uint8_t patternOf(QChar c)
{
    static constexpr uint8_t digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= u'0' && c <= u'9')
        return digits[c.unicode() - u'0'];
    if (c == u'-')
        return 0x40;
    return 0;
}

}  // namespace

SevenSegmentDisplay::SevenSegmentDisplay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SevenSegmentDisplay::SetDigitCount(int count)
{
    digitCount_ = std::max(1, count);
    update();
}

void SevenSegmentDisplay::SetLitColor(const QColor& color)
{
    lit_ = color;
    update();
}

void SevenSegmentDisplay::SetUnlitColor(const QColor& color)
{
    unlit_ = color;
    update();
}

void SevenSegmentDisplay::SetBackgroundColor(const QColor& color)
{
    background_ = color;
    update();
}

void SevenSegmentDisplay::SetText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    update();
}

QVector<uint8_t> SevenSegmentDisplay::LitSegments() const
{
    QVector<uint8_t> cells;
    for (const QChar c : text_) {
        if (c == u'.') {
            // The point belongs to the position before it; a leading point (or a second one)
            // stands on a blank position.
            if (cells.isEmpty() || (cells.last() & kPoint))
                cells.append(0);
            cells.last() |= kPoint;
        } else {
            cells.append(patternOf(c));
        }
    }
    // Right-aligned: the rightmost positions show, blanks fill the left.
    if (cells.size() > digitCount_)
        cells.remove(0, cells.size() - digitCount_);
    QVector<uint8_t> result(digitCount_ - cells.size(), 0);
    result += cells;
    return result;
}

void SevenSegmentDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background_);
    p.setPen(Qt::NoPen);

    const QVector<uint8_t> cells = LitSegments();
    const qreal cellW = qreal(width()) / digitCount_;
    const qreal h = height();
    const qreal marginY = h * 0.08;
    const qreal digitH = h - 2 * marginY;
    const qreal digitW = std::min(cellW * 0.72, digitH * 0.55);
    const qreal t = std::max<qreal>(2.0, std::min(digitW, digitH) * 0.16);   // segment thickness
    const qreal half = t / 2;

    // A segment is a stretched hexagon from (x1,y1) to (x2,y2), horizontal or vertical.
    auto segment = [&](QPointF a, QPointF b) {
        QPolygonF poly;
        const qreal gap = t * 0.15;
        if (qFuzzyCompare(a.y(), b.y())) {
            const qreal x1 = a.x() + gap, x2 = b.x() - gap, y = a.y();
            poly << QPointF(x1, y) << QPointF(x1 + half, y - half) << QPointF(x2 - half, y - half)
                 << QPointF(x2, y) << QPointF(x2 - half, y + half) << QPointF(x1 + half, y + half);
        } else {
            const qreal y1 = a.y() + gap, y2 = b.y() - gap, x = a.x();
            poly << QPointF(x, y1) << QPointF(x + half, y1 + half) << QPointF(x + half, y2 - half)
                 << QPointF(x, y2) << QPointF(x - half, y2 - half) << QPointF(x - half, y1 + half);
        }
        return poly;
    };

    for (int i = 0; i < cells.size(); ++i) {
        const qreal left = i * cellW + (cellW - digitW) / 2 - t * 0.3;
        const qreal x0 = left + half, x1 = left + digitW - half;
        const qreal y0 = marginY + half, ym = marginY + digitH / 2, y1 = marginY + digitH - half;
        const QPolygonF segs[7] = {
            segment({x0, y0}, {x1, y0}),   // a
            segment({x1, y0}, {x1, ym}),   // b
            segment({x1, ym}, {x1, y1}),   // c
            segment({x0, y1}, {x1, y1}),   // d
            segment({x0, ym}, {x0, y1}),   // e
            segment({x0, y0}, {x0, ym}),   // f
            segment({x0, ym}, {x1, ym}),   // g
        };
        for (int s = 0; s < 7; ++s) {
            p.setBrush((cells[i] >> s) & 1 ? lit_ : unlit_);
            p.drawPolygon(segs[s]);
        }
        p.setBrush(cells[i] & kPoint ? lit_ : unlit_);
        p.drawEllipse(QPointF(x1 + t * 1.1, y1), half * 1.1, half * 1.1);
    }
}
