#include "widgets/level_bar.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace widgets;

namespace {

QImage Render(int maximum, int value)
{
    LevelBar bar;
    bar.setOrientation(Qt::Vertical);
    bar.setTextVisible(false);
    bar.resize(17, 209);
    bar.setRange(0, maximum);
    bar.setValue(value);
    return bar.grab().toImage();
}

}  // namespace

// With a preselection under one metre the bar's range is empty: it must look like an empty bar,
// not like Qt's moving "busy" indicator.
TEST(LevelBar, AnEmptyRangeLooksLikeAnEmptyBar)
{
    const QImage emptyRange = Render(0, 0);
    EXPECT_EQ(emptyRange, Render(1, 0));
    EXPECT_NE(emptyRange, Render(1, 1));
}
