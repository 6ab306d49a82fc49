/*
 * Paints the bar empty when its range is empty by drawing the style's progress-bar control with
 * range 0 to 1 at 0; otherwise QProgressBar paints.
 */
#include "widgets/level_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

namespace widgets {

void LevelBar::paintEvent(QPaintEvent* event)
{
    if (!ShowsEmpty()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}

}  // namespace widgets
