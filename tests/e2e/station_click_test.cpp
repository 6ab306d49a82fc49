// The operator's clicks on the station panel of the live window, against the PLC simulator.

#include "e2e_fixture.h"

#include "widgets/picture_box.h"

#include <QTest>

using namespace widgets;

namespace {

// A double click as the window system delivers it: a press and a release, then the second press
// as a double-click event and its release (QTest::mouseDClick sends only the second half).
void DoubleClick(QWidget* widget, const QPoint& at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

class StationClickTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        sim = std::make_unique<PlcSimHandle>(PlcSimHandle::Options{});
    }
    void TearDown() override
    {
        EndToEndTest::TearDown();
        sim.reset();
    }
    std::unique_ptr<PlcSimHandle> sim;
};

// A double click, on the panel's free area or on a picture that selects the station, is one
// station click: it connects (one link test on the line) or disconnects, and stays so.
TEST_F(StationClickTest, ADoubleClickIsOneClickWhereverOnThePanel)
{
    ASSERT_NO_FATAL_FAILURE(StartHostLinkConsole(*sim));
    TEasyConnection* panel = Panel();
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
        DoubleClick(target.widget, target.at);
        ++tests;
        EXPECT_TRUE(panel->Connected) << target.where;
        EXPECT_EQ(window->ActiveStation, panel) << target.where;
        EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests) << target.where;

        DoubleClick(target.widget, target.at);
        EXPECT_FALSE(panel->Connected) << target.where;
        EXPECT_EQ(window->ActiveStation, nullptr) << target.where;
        EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests) << target.where;
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen - 1.60a")) << target.where;
    }
}

}  // namespace
