// The operator's clicks on the station panel of the live window, against the simulated PLC over
// Host Link on virtual time.

#include "e2e_fixture.h"

#include "widgets/picture_box.h"

#include <QSignalSpy>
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

// A FINS (ZK) station reads no counter and writes no preselection: once it measures, load and RUN
// stay off with the reason in their tool tips (a double click on the logo does not open the load
// either), and a list that reaches the window all the same does not run on it. Deselected, the
// buttons' tool tips say only what they do again.
TEST_F(StationClickTest, FinsStationTakesNoListAndNoRun)
{
    ASSERT_NO_FATAL_FAILURE(StartZkConsole());
    const QString loadHint = window->btnLoad->toolTip();
    const QString runHint = window->btnRUN->toolTip();
    ClickPanel();
    ASSERT_TRUE(RunUntil([this] { return Station().Connected(); }, 2000))
        << Station().LinkHint().toStdString();
    ASSERT_TRUE(NextPoll());

    const QString why =
        QStringLiteral("No disponible con la estación «Z1»: se comunica por FINS, que no lee el "
                       "contador ni escribe la preselección, y no trabaja listas de corte.");
    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_FALSE(window->btnRUN->isEnabled());
    EXPECT_EQ(window->btnLoad->toolTip(), loadHint + u'\n' + why);
    EXPECT_EQ(window->btnRUN->toolTip(), runHint + u'\n' + why);
    DoubleClick(window->ImageVarnok, window->ImageVarnok->rect().center());
    EXPECT_FALSE(window->btnLoad->isEnabled());

    QSignalSpy loaded(window.get(), &MainWindow::cutListLoadEnded);
    window->LoadCutList(MakeList(QStringLiteral("pedido.xls"), Rows({QJsonArray{"P-1001", 1500, 3, 0, 0}})));
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_FALSE(window->btnRUN->isEnabled());
    EXPECT_EQ(theRun->Start(0).outcome, run::RunStart::Outcome::NoStation);
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());

    ClickPanel();
    RunFor(1000);
    EXPECT_EQ(window->btnLoad->toolTip(), loadHint);
    EXPECT_EQ(window->btnRUN->toolTip(), runHint);
}
