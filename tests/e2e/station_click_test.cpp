// The operator's clicks on the station panel of the live window, against the simulated PLC over
// Host Link on virtual time.

#include "e2e_fixture.h"

#include "widgets/picture_box.h"

#include <QTest>

namespace {

// A double click as the window system delivers it: a press and a release, then the second press
// as a double-click event and its release (QTest::mouseDClick sends only the second half).
void DoubleClick(QWidget* widget, const QPoint& at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

class StationClickTest : public SimulatedPlcTest {};

}  // namespace

// A double click, on the panel's free area or on a picture that selects the station, is one
// station click: it connects (one link test on the line) or disconnects, and stays so.
TEST_F(StationClickTest, ADoubleClickIsOneClickWhereverOnThePanel)
{
    ASSERT_NO_FATAL_FAILURE(StartHostLinkConsole());
    StationPanel* panel = Panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->childAt(panel->rect().center()), nullptr) << "the middle of the panel is not free";

    const struct {
        const char* where;
        QWidget* widget;
        QPoint at;
    } targets[] = {
        {"free area", panel, panel->rect().center()},
        {"run icon", panel->RunIcon, QPoint(4, 4)},
    };
    int tests = 0;
    for (const auto& target : targets) {
        SCOPED_TRACE(target.where);
        DoubleClick(target.widget, target.at);
        Advance(2000);
        ++tests;
        EXPECT_TRUE(Station().Connected());
        EXPECT_EQ(window->MeasuringPanel(), panel);
        EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests);

        DoubleClick(target.widget, target.at);
        Advance(2000);
        EXPECT_FALSE(Station().Connected());
        EXPECT_EQ(window->MeasuringPanel(), nullptr);
        EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen - 1.60a"));
    }
}
