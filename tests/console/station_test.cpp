// Selecting the measuring station and the auxiliary station with clicks on their panels, and the
// displays that show the polled counter and preselection.

#include "console_fixture.h"

#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

using namespace widgets;

namespace {

const QString kCreationTitle = QStringLiteral("Corvalen Lite - 0.60a");
const QString kDeselectedTitle = QStringLiteral("Corvalen - 1.60a");

struct MetricCase {
    int32_t value;
    const char* metres;
    const char* centimetres;
    int barValue;  // whole metres
    int barMaximum;
};

void PrintTo(const MetricCase& c, std::ostream* os) { *os << c.value; }

class PollDisplay : public ConsoleTest, public ::testing::WithParamInterface<MetricCase> {};

}  // namespace

TEST_P(PollDisplay, SplitsCounterAndPreselectionIntoMetresAndCentimetres)
{
    const MetricCase c = GetParam();
    ConnectBuiltIn();
    Show(c.value, c.value);

    EXPECT_EQ(window->lcdContadorMts->Text(), QString::fromUtf8(c.metres));
    EXPECT_EQ(window->lcdContadorCts->Text(), QString::fromUtf8(c.centimetres));
    EXPECT_EQ(window->lcdPreseleccionMts->Text(), QString::fromUtf8(c.metres));
    EXPECT_EQ(window->lcdPreseleccionCts->Text(), QString::fromUtf8(c.centimetres));
    EXPECT_EQ(window->ProgressBar1->maximum(), c.barMaximum);
    EXPECT_EQ(window->ProgressBar1->value(), c.barValue);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PollDisplay,
    ::testing::Values(MetricCase{12345, "123", ".45", 123, 123}, MetricCase{105, "1", ".05", 1, 1},
                      // below one metre the metres show their 0: 5 cm is 0.05
                      MetricCase{57, "0", ".57", 0, 0}, MetricCase{5, "0", ".05", 0, 0},
                      MetricCase{0, "0", ".00", 0, 0}, MetricCase{150000, "1500", ".00", 1500, 1500},
                      MetricCase{-5, "-0", ".05", 0, 0}, MetricCase{-57, "-0", ".57", 0, 0},
                      // a negative maximum is refused: the bar keeps 0..100
                      MetricCase{-12345, "-123", ".45", 0, 100}));

TEST_F(ConsoleTest, ProgressBarShowsCounterAgainstPreselectionInWholeMetres)
{
    ConnectBuiltIn();
    // First a long preselection, then a shorter one that the counter has run past: the bar ends
    // at the new maximum, full, as the operator's old bar did.
    Show(1899, 2500);
    EXPECT_EQ(window->ProgressBar1->maximum(), 25);
    EXPECT_EQ(window->ProgressBar1->value(), 18);

    Show(1502, 1495);
    EXPECT_EQ(window->ProgressBar1->maximum(), 14);
    EXPECT_EQ(window->ProgressBar1->value(), 14);

    // A counter below a larger new preselection: the position is the counter, not the old clamp.
    Show(4321, 10000);
    EXPECT_EQ(window->ProgressBar1->maximum(), 100);
    EXPECT_EQ(window->ProgressBar1->value(), 43);
}

// A read the library does not answer is no length: the displays keep the last values, and the
// next good poll shows the machine again.
TEST_F(ConsoleTest, PollWithoutAnAnswerKeepsWhatTheDisplaysShow)
{
    ConnectBuiltIn();
    Show(1234, 5000);
    easyCom->failReads = 1;
    Show(2345, 5000);
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("12"));
    Advance(plc::Station::kPollIntervalMs);
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("23"));
}

TEST_F(ConsoleTest, PollWithoutConnectedStationShowsNothing)
{
    machine().SetCounter(4321);
    Advance(5000);  // no station: the displays show what they start with
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("0"));
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral("0"));

    StationPanel* failing = AddPanel(QStringLiteral("name=\"Nueve\" PLC=\"9\""));  // a kind that never connects
    ClickPanel(failing);
    Advance(5000);
    EXPECT_EQ(window->MeasuringPanel(), failing);
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("0"));
}

TEST_F(ConsoleTest, SelectConnectAndDeselectMeasuringStation)
{
    EXPECT_EQ(window->windowTitle(), kCreationTitle);
    StationPanel* panel = AddBuiltInPanel(QStringLiteral("L7"));

    ClickPanel(panel);
    Advance(0);
    EXPECT_EQ(window->MeasuringPanel(), panel);
    EXPECT_TRUE(panel->Station()->Connected());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L7 ) - 0.60a"));
    EXPECT_TRUE(window->btnLoad->isEnabled());

    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    EXPECT_TRUE(window->btnSave->isEnabled());
    EXPECT_TRUE(window->btnRUN->isEnabled());
    Show(12345, 20000);

    ClickPanel(panel);
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_FALSE(panel->Station()->Connected());
    EXPECT_EQ(window->windowTitle(), kDeselectedTitle);
    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_FALSE(window->btnSave->isEnabled());
    EXPECT_FALSE(window->btnRUN->isEnabled());
    // The displays keep the last polled values; no more polls come.
    machine().SetCounter(99);
    Advance(5000);
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("123"));
}

TEST_F(ConsoleTest, ClickOnAnotherStationSwitchesTheMeasuringStation)
{
    StationPanel* first = AddBuiltInPanel(QStringLiteral("L1"));
    StationPanel* second = AddBuiltInPanel(QStringLiteral("L2"));
    ClickPanel(first);
    Advance(0);
    ClickPanel(second);
    Advance(0);
    EXPECT_EQ(window->MeasuringPanel(), second);
    EXPECT_FALSE(first->Station()->Connected());
    EXPECT_TRUE(second->Station()->Connected());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L2 ) - 0.60a"));
}

TEST_F(ConsoleTest, FailedConnectionKeepsStationSelectedUntilNextClick)
{
    StationPanel* panel = AddPanel(QStringLiteral("name=\"Nueve\" PLC=\"9\""));
    ClickPanel(panel);
    Advance(0);
    EXPECT_EQ(window->MeasuringPanel(), panel);
    EXPECT_FALSE(panel->Station()->Connected());
    EXPECT_EQ(window->windowTitle(), kCreationTitle);
    EXPECT_FALSE(window->btnLoad->isEnabled());

    ClickPanel(panel);  // deselects
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_EQ(window->windowTitle(), kDeselectedTitle);

    ClickPanel(panel);  // tries again
    EXPECT_EQ(window->MeasuringPanel(), panel);
}

TEST_F(ConsoleTest, AuxiliaryStationClicksToggleTheFirstOne)
{
    StationPanel* aux = AddBuiltInPanel(QStringLiteral("A1"), QStringLiteral("Q250-RX"));
    StationPanel* other = AddBuiltInPanel(QStringLiteral("A2"), QStringLiteral("Q250-RX"));

    ClickPanel(aux);
    Advance(0);
    EXPECT_EQ(window->AuxiliaryPanel(), aux);
    EXPECT_TRUE(aux->Station()->Connected());
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_EQ(window->windowTitle(), kCreationTitle);

    ClickPanel(other);  // toggles the first one, not the one clicked
    Advance(0);
    EXPECT_EQ(window->AuxiliaryPanel(), aux);
    EXPECT_FALSE(aux->Station()->Connected());
    EXPECT_FALSE(other->Station()->Connected());

    ClickPanel(aux);
    Advance(0);
    EXPECT_TRUE(aux->Station()->Connected());
}

TEST_F(ConsoleTest, AuxiliaryClickDisablesButtonsWhileMeasuringStationStaysConnected)
{
    StationPanel* measuring = ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    StationPanel* aux = AddPanel(QStringLiteral("name=\"Aux\" PLC=\"9\" id=\"A1\" type=\"Q250-RX\""));

    ClickPanel(aux);
    Advance(0);

    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_FALSE(window->btnSave->isEnabled());
    EXPECT_FALSE(window->btnRUN->isEnabled());
    EXPECT_EQ(window->MeasuringPanel(), measuring);
    EXPECT_TRUE(measuring->Station()->Connected());
    EXPECT_EQ(window->AuxiliaryPanel(), aux);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L1 ) - 0.60a"));
}

TEST_F(ConsoleTest, LogoDoubleClickEnablesLoadAndMenuItemsDoNothing)
{
    window->mnuPLCInfo->trigger();
    window->mnuPLCOpciones->trigger();
    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_EQ(window->windowTitle(), kCreationTitle);

    QTest::mouseDClick(window->ImageVarnok, Qt::LeftButton);
    EXPECT_TRUE(window->btnLoad->isEnabled());
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
}

// The operator deselects the station while its poll is under way: the poll's answers are never
// shown, the displays keep the last values of the connected station.
TEST_F(ConsoleTest, DeselectDuringPollDropsItsValues)
{
    StationPanel* panel = ConnectBuiltIn();
    Show(4321, 5000);
    machine().SetCounter(4400);
    // The next poll's counter read is on its way when the click comes.
    bool clicked = false;
    QObject::connect(panel->Station(), &plc::Station::activityChanged, panel, [&] {
        if (!clicked && panel->Station()->Reading() && panel->Station()->Polling()) {
            clicked = true;
            ClickPanel(panel);
        }
    });
    Advance(5000);
    ASSERT_TRUE(clicked);

    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_EQ(window->windowTitle(), kDeselectedTitle);
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("43"));
    EXPECT_EQ(window->lcdPreseleccionMts->Text(), QStringLiteral("50"));
}

// While connecting the hourglass shows; the panel's icons tell the attempt and its outcome.
TEST_F(ConsoleTest, PanelShowsTheConnectionAndTheMachineState)
{
    StationPanel* panel = AddBuiltInPanel();
    ClickPanel(panel);
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectando...."));
    Advance(0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a 57600"));
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Linea L1 — SIMULACIÓN"));
    EXPECT_EQ(panel->GuardIcon->Hint(), QStringLiteral("Protección cerrada"));
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Parada"));

    machine().SetRunning(true);
    machine().SetGuardClosed(false);
    Advance(plc::Station::kPollIntervalMs);
    EXPECT_EQ(panel->GuardIcon->Hint(), QStringLiteral("Protección abierta"));
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Parada"));  // a machine with the guard open stands
    machine().SetGuardClosed(true);
    Advance(plc::Station::kPollIntervalMs);
    EXPECT_EQ(panel->RunIcon->Hint(), QStringLiteral("Funcionando"));

    ClickPanel(panel);
    EXPECT_FALSE(panel->GuardIcon->HasPicture());
    EXPECT_FALSE(panel->LinkIcon->HasPicture());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Linea L1"));
}

// The operator deselects the station while a row runs and connects it again: the run ended with
// the deselection, the list stays with its progress, and Save and RUN come back with the station
// so that it can go on (or be saved with its progress) without a new load.
TEST_F(ConsoleTest, AListOnScreenGoesOnOnceItsStationIsConnectedAgain)
{
    StationPanel* panel = ConnectBuiltIn();
    LoadRows(QStringLiteral("one.xls"), {Header(), QJsonArray{"P1", 1500, 3, 0, 0}});
    Select(0);
    ClickRun();
    Advance(plc::Station::kPollIntervalMs);
    Show(1502, 1500);
    Show(0, 1500);
    ASSERT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "1", "1502"}));

    ClickPanel(panel);
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_FALSE(window->btnRUN->isEnabled());
    ClickPanel(panel);
    Advance(0);
    ASSERT_TRUE(panel->Station()->Connected());
    EXPECT_TRUE(window->btnSave->isEnabled());
    EXPECT_TRUE(window->btnRUN->isEnabled());

    Select(0);
    ClickRun();
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 3"));
    Advance(plc::Station::kPollIntervalMs);
    Show(1501, 1500);
    Show(0, 1500);
    EXPECT_EQ(RowTexts(Row(0)), (QStringList{"P1", "1500", "3", "2", "3003"}));
}
