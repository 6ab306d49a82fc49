/*
 * Paints a row of seven-segment digit positions from text and can show each change of text as a
 * step-by-step takeover of the old picture. SetText turns text into one segment byte per position
 * with CellsOf, keeps the picture that was on screen in from_, and starts stepTimer_. Each timer
 * tick advances step_ through Step until it reaches steps_. paintEvent draws ShownCells, which
 * mixes from_ and the new value by a mask that grows with step_. Once step_ reaches steps_,
 * ShownCells is just LitSegments.
 */
#include "widgets/seven_segment_display.h"

#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <algorithm>

namespace widgets {

namespace {

// Bit 7 of a cell byte, above the seven segment bits.
constexpr uint8_t kPoint = 0x80;

// Segments a-g in bits 0-6.
uint8_t patternOf(QChar c)
{
    static constexpr uint8_t digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    if (c >= u'0' && c <= u'9')
        return digits[c.unicode() - u'0'];
    if (c == u'-')
        return 0x40;
    // A blank or any character without a pattern lights nothing.
    return 0;
}

}  // namespace

SevenSegmentDisplay::SevenSegmentDisplay(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rectangle with background_, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&stepTimer_, &QTimer::timeout, this, [this] { Step(); });
}

void SevenSegmentDisplay::SetAnimation(Animation animation, int delayMs)
{
    animation_ = animation;
    // A negative delay is taken as 0, which makes the timer fire whenever the event loop is idle.
    delayMs_ = std::max(0, delayMs);
}

void SevenSegmentDisplay::SetDigitCount(int count)
{
    // At least one position, so the width division in paintEvent has a non-zero divisor.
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
    // The same text again neither repaints nor restarts a running change.
    if (text == text_)
        return;
    // Taken before text_ changes, so a change that arrives mid-animation starts from what is
    // painted at that moment, not from the old final value.
    const QVector<uint8_t> before = ShownCells();
    text_ = text;
    stepTimer_.stop();
    steps_ = step_ = 0;
    running_ = animation_;
    if (running_ == Animation::RandomStyle)
        running_ = static_cast<Animation>(1 + QRandomGenerator::global()->bounded(5));
    switch (running_) {
    case Animation::Spiral:
        steps_ = 7;
        break;
    case Animation::Up:
    case Animation::Down:
        steps_ = 3;
        break;
    case Animation::Left:
    case Animation::Right:
        // One step per position: with 6 digits, 6 ticks.
        steps_ = digitCount_;
        break;
    default:
        break;
    }
    // With no animation style, or no visible difference, steps_ stays 0, so Animating is false and
    // ShownCells returns the new value at once.
    if (steps_ > 0 && before != LitSegments()) {
        from_ = before;
        stepTimer_.start(delayMs_);
    } else {
        steps_ = 0;
    }
    update();
}

void SevenSegmentDisplay::Step()
{
    // The last tick stops the timer; step_ == steps_ then makes ShownCells return LitSegments.
    if (++step_ >= steps_)
        stepTimer_.stop();
    update();
}

QVector<uint8_t> SevenSegmentDisplay::CellsOf(const QString& text) const
{
    QVector<uint8_t> cells;
    // For example, with 6 digits "12.5" gives the patterns of 1, 2 with the point bit, and 5, then
    // three blank cells in front. ".5" puts the point on a blank cell, and "1..2" gives the second
    // point a blank cell of its own.
    for (const QChar c : text) {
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
    // Pads on the left to exactly digitCount_ cells; an overlong text such as "1234567" on 6
    // digits loses its leftmost "1".
    QVector<uint8_t> result(digitCount_ - cells.size(), 0);
    result += cells;
    return result;
}

QVector<uint8_t> SevenSegmentDisplay::LitSegments() const { return CellsOf(text_); }

QVector<uint8_t> SevenSegmentDisplay::ShownCells() const
{
    const QVector<uint8_t> to = LitSegments();
    // from_ of another size (the digit count changed mid-animation) shows the new value outright.
    if (step_ >= steps_ || from_.size() != to.size())
        return to;
    // Segment rows: top a, b, f; middle g; bottom c, d, e (the point goes with the bottom row).
    static constexpr uint8_t rowsTopDown[3] = {0x23, 0x40, 0x9C};
    // Round the digit: a, b, c, d, e, f, then g.
    static constexpr uint8_t spiral[7] = {0x01, 0x02, 0x04 | kPoint, 0x08, 0x10, 0x20, 0x40};
    // At step_ 0 one part is already taken over, so the first paint after SetText already differs
    // from the old picture.
    const int done = step_ + 1;  // steps already taken over by the new value
    QVector<uint8_t> shown = from_;
    for (int i = 0; i < to.size(); ++i) {
        uint8_t mask = 0;
        switch (running_) {
        case Animation::Spiral:
            for (int k = 0; k < done; ++k)
                mask |= spiral[k];
            break;
        case Animation::Down:
            for (int k = 0; k < done; ++k)
                mask |= rowsTopDown[k];
            break;
        case Animation::Up:
            for (int k = 0; k < done; ++k)
                mask |= rowsTopDown[2 - k];
            break;
        case Animation::Left:
            // Left uncovers positions from the left: at step_ 1 of 6, positions 0 and 1 show the
            // new value.
            mask = i < done ? 0xFF : 0;
            break;
        case Animation::Right:
            mask = i >= to.size() - done ? 0xFF : 0;
            break;
        default:
            mask = 0xFF;
            break;
        }
        // Bits in the mask come from the new value and the rest from the old one.
        shown[i] = static_cast<uint8_t>((from_[i] & ~mask) | (to[i] & mask));
    }
    return shown;
}

void SevenSegmentDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background_);
    p.setPen(Qt::NoPen);

    const QVector<uint8_t> cells = ShownCells();
    // For example, 120 x 50 pixels with 6 digits gives cellW 20, marginY 4, digitH 42, digitW
    // min(14.4, 23.1) = 14.4 and t = max(2, 2.304) = 2.304.
    const qreal cellW = qreal(width()) / digitCount_;
    const qreal h = height();
    const qreal marginY = h * 0.08;
    const qreal digitH = h - 2 * marginY;
    const qreal digitW = std::min(cellW * 0.72, digitH * 0.55);
    const qreal t = std::max<qreal>(2.0, std::min(digitW, digitH) * 0.16);  // segment thickness
    const qreal half = t / 2;

    // A segment is a stretched hexagon from (x1,y1) to (x2,y2), horizontal or vertical.
    auto segment = [&](QPointF a, QPointF b) {
        QPolygonF poly;
        const qreal gap = t * 0.15;
        // Both ends at the same height mean a horizontal segment. The gap shortens each end so
        // that neighbouring segments do not touch.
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
        // Centres the digit in its cell and shifts it left by 0.3 t to leave room for the point
        // drawn to its right.
        const qreal left = i * cellW + (cellW - digitW) / 2 - t * 0.3;
        const qreal x0 = left + half, x1 = left + digitW - half;
        const qreal y0 = marginY + half, ym = marginY + digitH / 2, y1 = marginY + digitH - half;
        const QPolygonF segs[7] = {
            segment({x0, y0}, {x1, y0}),  // a
            segment({x1, y0}, {x1, ym}),  // b
            segment({x1, ym}, {x1, y1}),  // c
            segment({x0, y1}, {x1, y1}),  // d
            segment({x0, ym}, {x0, y1}),  // e
            segment({x0, y0}, {x0, ym}),  // f
            segment({x0, ym}, {x1, ym}),  // g
        };
        for (int s = 0; s < 7; ++s) {
            // Bit s of the cell lights segment s, in the order a to g of segs.
            p.setBrush((cells[i] >> s) & 1 ? lit_ : unlit_);
            p.drawPolygon(segs[s]);
        }
        p.setBrush(cells[i] & kPoint ? lit_ : unlit_);
        // The point sits right of the bottom-right corner, a little larger than half a segment's
        // thickness.
        p.drawEllipse(QPointF(x1 + t * 1.1, y1), half * 1.1, half * 1.1);
    }
}

}  // namespace widgets
