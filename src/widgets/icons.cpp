/*
 * Paints the console's icons, buttons and maker logo with QPainter at run time. Each picture is
 * drawn onto a transparent pixmap made by `blank`. Most figures use coordinates ending in .5, so
 * that one-pixel strokes fall on pixel centres. SmallIcons builds its list of twelve 16×16 icons
 * once and returns that same list on every later call, in a fixed order. The button, logo and row
 * functions paint a new pixmap on each call.
 */
#include "widgets/icons.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>

namespace widgets {

namespace {

QPixmap blank(int w, int h)
{
    // A new QPixmap's contents are undefined, so it is filled with transparency before anything is
    // drawn on it.
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// A network node: a monitor-like box on a stand with a cable to the side.
QPixmap networkNode(const QColor& body, bool question)
{
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(body.darker(160), 1));
    p.setBrush(body);
    // The screen outline. The lighter rectangle inside it is the screen itself, and the `?` is
    // centred in this same outline rectangle.
    p.drawRoundedRect(QRectF(2.5, 1.5, 11, 8), 1.5, 1.5);
    p.setBrush(body.lighter(150));
    p.drawRect(QRectF(4.5, 3.5, 7, 4));
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawLine(QPointF(8, 10), QPointF(8, 13));
    p.drawLine(QPointF(1, 13.5), QPointF(15, 13.5));
    p.setBrush(body);
    p.setPen(QPen(body.darker(160), 1));
    // The joint where the stand meets the cable, drawn last so that it covers the ends of both
    // lines.
    p.drawEllipse(QPointF(8, 13.5), 2, 2);
    if (question) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(2.5, 1.5, 11, 8), Qt::AlignCenter, QStringLiteral("?"));
    }
    return pm;
}

QPixmap ring(const QColor& color, qreal radius, qreal width)
{
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), radius, radius);
    p.setPen(QPen(color.lighter(160), 1));
    // Qt arc angles are counted in sixteenths of a degree, anticlockwise from three o'clock. So
    // 40*16 to (40+60)*16 puts a light highlight on the upper right of the ring.
    p.drawArc(QRectF(8 - radius, 8 - radius, 2 * radius, 2 * radius), 40 * 16, 60 * 16);
    return pm;
}

QPixmap padlock(bool closed)
{
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Shackle: closed sits in the body, open is lifted and swung to the right.
    p.setPen(QPen(QColor(120, 120, 130), 2));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    if (closed) {
        shackle.moveTo(4.5, 8);
        shackle.lineTo(4.5, 5);
        // The arc starts at 180° (the left end) and sweeps −180° clockwise over the top. Its
        // rectangle runs from x 4.5 to 11.5, so it joins both legs.
        shackle.arcTo(QRectF(4.5, 1, 7, 7), 180, -180);
        shackle.lineTo(11.5, 8);
    } else {
        shackle.moveTo(4.5, 8);
        shackle.lineTo(4.5, 4);
        shackle.arcTo(QRectF(4.5, 0.5, 7, 7), 180, -180);
        // The open shackle's right leg stops at y 5.5, above the body's top at 7.5. Shifting the
        // whole path 3.5 right and 0.5 up then lifts it free of the body.
        shackle.lineTo(11.5, 5.5);
        shackle.translate(3.5, -0.5);
    }
    p.drawPath(shackle);
    // The gradient runs from y 7 to 15, matching the body's span of 7.5–15.5, so the full range of
    // colour shows on the body.
    QLinearGradient g(0, 7, 0, 15);
    g.setColorAt(0, closed ? QColor(250, 210, 60) : QColor(250, 190, 60));
    g.setColorAt(1, closed ? QColor(190, 140, 10) : QColor(200, 110, 10));
    p.setPen(QPen(QColor(120, 80, 0), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 40, 0));
    // The keyhole: a round top with a slot below it.
    p.drawEllipse(QPointF(8, 10.5), 1.2, 1.2);
    p.drawRect(QRectF(7.5, 11, 1, 2.5));
    return pm;
}

QPixmap stopSign()
{
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 0, 0), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 8), 7.3, 7.3);
    QPolygonF octagon;
    for (int k = 0; k < 8; ++k) {
        // Vertices sit at 22.5° + 45°·k, which puts flat edges at the top, bottom and sides. For k
        // = 0, a = 22.5°, giving the point (8 + 5.54, 8 + 2.30).
        const double a = (22.5 + 45.0 * k) * M_PI / 180.0;
        octagon << QPointF(8 + 6 * std::cos(a), 8 + 6 * std::sin(a));
    }
    p.setPen(QPen(Qt::white, 0.8));
    p.setBrush(QColor(210, 20, 20));
    p.drawPolygon(octagon);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(5);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("STOP"));
    return pm;
}

QPixmap boltRing()
{
    // Paints on top of the ring's pixmap. The painter inside `ring` ended when that function
    // returned, so a new painter can open the pixmap here.
    QPixmap pm = ring(QColor(210, 30, 30), 6.5, 2);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF bolt;
    bolt << QPointF(9, 3) << QPointF(5, 9) << QPointF(8, 9) << QPointF(7, 13) << QPointF(11, 7)
         << QPointF(8, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 200, 0));
    p.drawPolygon(bolt);
    return pm;
}

QPixmap counterDigit()
{
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.fillRect(QRect(2, 0, 12, 16), Qt::black);
    p.setPen(Qt::NoPen);
    const QColor lit(0, 230, 0);
    const QColor unlit(28, 55, 23);
    // An "8" with the segments of a "3" lit.
    const QRect segs[7] = {QRect(5, 2, 6, 2), QRect(11, 3, 2, 5), QRect(11, 8, 2, 5), QRect(5, 12, 6, 2),
                           QRect(3, 8, 2, 5), QRect(3, 3, 2, 5),  QRect(5, 7, 6, 2)};
    // The flags follow `segs`, ordered top, upper right, lower right, bottom, lower left, upper
    // left, middle. Only the two left segments stay unlit.
    const bool on[7] = {true, true, true, true, false, false, true};
    for (int s = 0; s < 7; ++s)
        p.fillRect(segs[s], on[s] ? lit : unlit);
    return pm;
}

QPixmap redDot()
{
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre is set up and left of the dot's centre (8, 8), which gives the dot a
    // highlight.
    QRadialGradient g(QPointF(6.5, 6.5), 6);
    g.setColorAt(0, QColor(255, 140, 140));
    g.setColorAt(1, QColor(200, 0, 0));
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 5, 5);
    return pm;
}

}  // namespace

const QList<QPixmap>& SmallIcons()
{
    // The list is built on the first call, and that must happen after the application object
    // exists, because QPixmap needs it. Its order is fixed, and the icons cannot be changed
    // afterwards.
    static const QList<QPixmap> icons = {
        networkNode(QColor(160, 160, 160), true),
        networkNode(QColor(40, 180, 40), false),
        networkNode(QColor(220, 40, 40), false),
        ring(QColor(0, 170, 0), 3.5, 2),
        ring(QColor(20, 80, 220), 3.5, 2),
        padlock(true),
        padlock(false),
        ring(QColor(20, 80, 220), 6.5, 2.5),
        stopSign(),
        boltRing(),
        counterDigit(),
        redDot(),
    };
    return icons;
}

QPixmap ResetButtonIcon()
{
    // A rubber: clears the value.
    QPixmap pm = blank(21, 21);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing is rotated −40° about the pixmap's centre to tilt the rubber. resetTransform further
    // down keeps the baseline level.
    p.translate(10.5, 10.5);
    p.rotate(-40);
    p.setPen(QPen(QColor(90, 40, 40), 1));
    p.setBrush(QColor(230, 90, 90));
    p.drawRoundedRect(QRectF(-8, -4.5, 9, 9), 1.5, 1.5);
    p.setBrush(QColor(240, 240, 250));
    p.drawRoundedRect(QRectF(1, -4.5, 7, 9), 1.5, 1.5);
    p.resetTransform();
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawLine(QPointF(3, 19.5), QPointF(18, 19.5));
    return pm;
}

QPixmap RunButtonIcon()
{
    QPixmap pm = blank(21, 21);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient is centred at (8, 8), up and left of the circle's centre at 10.5, so the light
    // falls on the upper left.
    QRadialGradient g(QPointF(8, 8), 11);
    g.setColorAt(0, QColor(120, 230, 120));
    g.setColorAt(1, QColor(0, 130, 0));
    p.setPen(QPen(QColor(0, 80, 0), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(10.5, 10.5), 9.5, 9.5);
    QPolygonF play;
    play << QPointF(8, 5.5) << QPointF(15.5, 10.5) << QPointF(8, 15.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(play);
    return pm;
}

QPixmap LoadButtonIcon()
{
    // An opening folder.
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(230, 190, 70));
    QPolygonF back;
    // The folder's back has a tab on the left. The front flap is a parallelogram drawn over it, so
    // the folder looks open.
    back << QPointF(1.5, 3.5) << QPointF(6, 3.5) << QPointF(7.5, 5) << QPointF(13.5, 5) << QPointF(13.5, 13.5)
         << QPointF(1.5, 13.5);
    p.drawPolygon(back);
    p.setBrush(QColor(250, 220, 110));
    QPolygonF front;
    front << QPointF(3.5, 7.5) << QPointF(15.5, 7.5) << QPointF(13.5, 13.5) << QPointF(1.5, 13.5);
    p.drawPolygon(front);
    return pm;
}

QPixmap SaveButtonIcon()
{
    // A diskette.
    QPixmap pm = blank(16, 16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 40, 90), 1));
    p.setBrush(QColor(50, 90, 180));
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1, 1);
    p.setBrush(QColor(230, 230, 235));
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(50, 90, 180));
    // The slot in the label area at the top of the diskette.
    p.drawRect(QRectF(9.5, 2.5, 1.5, 3));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 9, 9, 5.5));
    return pm;
}

QPixmap MakerLogo()
{
    QPixmap pm = blank(300, 81);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // A stylised cable reel beside the maker's name.
    p.setPen(QPen(QColor(0, 90, 45), 5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(40, 40), 28, 28);
    p.setPen(QPen(QColor(200, 30, 30), 3));
    p.drawEllipse(QPointF(40, 40), 17, 17);
    p.setBrush(QColor(0, 90, 45));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(40, 40), 6, 6);
    QPainterPath cable;
    cable.moveTo(60, 60);
    cable.cubicTo(80, 78, 110, 74, 292, 72);
    p.setPen(QPen(QColor(200, 30, 30), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cable);
    QFont f(QStringLiteral("Verdana"));
    f.setBold(true);
    f.setItalic(true);
    // The name fills the space beside the reel in whatever face the system gives.
    for (int px = 40; px > 12; --px) {
        f.setPixelSize(px);
        if (QFontMetrics(f).horizontalAdvance(QStringLiteral("CORVALEN")) <= 210)
            break;
    }
    p.setFont(f);
    p.setPen(QColor(0, 90, 45));
    // The 220 px box starting at x 78 ends at 298, inside the 300 px pixmap.
    p.drawText(QRectF(78, 4, 220, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("CORVALEN"));
    QFont small(QStringLiteral("Verdana"));
    small.setPixelSize(11);
    small.setBold(true);
    p.setFont(small);
    p.setPen(QColor(90, 60, 20));
    p.drawText(QRectF(82, 50, 210, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("MEDICIÓN Y CORTE DE CABLE"));
    return pm;
}

QPixmap CutsIcon()
{
    // Scissors over a cable.
    QPixmap pm = blank(15, 24);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4, 18), 2.5, 2.5);
    p.drawEllipse(QPointF(11, 18), 2.5, 2.5);
    p.setPen(QPen(QColor(130, 130, 140), 1.6));
    p.drawLine(QPointF(5.5, 16), QPointF(11, 3));
    p.drawLine(QPointF(9.5, 16), QPointF(4, 3));
    p.setPen(QPen(QColor(200, 30, 30), 2));
    // The red line across the open blades is the cable.
    p.drawLine(QPointF(0, 8), QPointF(15, 8));
    return pm;
}

QPixmap RunningRowIcon()
{
    // The run button's green play triangle, small: the row the machine measures for now.
    QPixmap pm = blank(12, 12);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 90, 30), 1));
    p.setBrush(QColor(0, 170, 60));
    const QPointF triangle[] = {QPointF(2, 1), QPointF(11, 6), QPointF(2, 11)};
    // Draws the three points of `triangle` as one closed, filled shape.
    p.drawPolygon(triangle, 3);
    return pm;
}

}  // namespace widgets
