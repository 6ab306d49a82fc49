// Selecting the measuring station and the auxiliary station, and the poll that shows the
// counter and the preselection.

#include "console_fixture.h"

#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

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
    machine().SetCounter(c.value);
    machine().SetPreselection(c.value);

    window->TimerConnectedTimer();

    EXPECT_EQ(window->lcdContadorMts->Text(), QString::fromUtf8(c.metres));
    EXPECT_EQ(window->lcdContadorCts->Text(), QString::fromUtf8(c.centimetres));
    EXPECT_EQ(window->lcdPreseleccionMts->Text(), QString::fromUtf8(c.metres));
    EXPECT_EQ(window->lcdPreseleccionCts->Text(), QString::fromUtf8(c.centimetres));
    EXPECT_EQ(window->lcdContadorMts->Tag, c.value);
    EXPECT_EQ(window->lcdPreseleccionMts->Tag, c.value);
    EXPECT_EQ(window->ProgressBar1->maximum(), c.barMaximum);
    EXPECT_EQ(window->ProgressBar1->value(), c.barValue);
    EXPECT_TRUE(window->TimerConnected->isActive());
}

INSTANTIATE_TEST_SUITE_P(Lengths, PollDisplay,
                         ::testing::Values(MetricCase{12345, "123", ".45", 123, 123},
                                           MetricCase{57, "", ".57", 0, 0}, MetricCase{5, "", ".5", 0, 0},
                                           MetricCase{0, "", ".0", 0, 0},
                                           MetricCase{150000, "1500", ".00", 1500, 1500},
                                           MetricCase{-5, "", ".-5", 0, 0}, MetricCase{-57, "-", ".57", 0, 0},
                                           // a negative maximum is refused: the bar keeps 0..100
                                           MetricCase{-12345, "-123", ".45", 0, 100}));

TEST_F(ConsoleTest, ProgressBarShowsCounterAgainstPreselectionInWholeMetres)
{
    ConnectBuiltIn();
    // First a long preselection, then a shorter one that the counter has run past: the bar ends
    // at the new maximum, full, as the operator's old bar did.
    machine().SetPreselection(2500);
    machine().SetCounter(1899);
    window->TimerConnectedTimer();
    EXPECT_EQ(window->ProgressBar1->maximum(), 25);
    EXPECT_EQ(window->ProgressBar1->value(), 18);

    machine().SetPreselection(1495);
    machine().SetCounter(1502);
    window->TimerConnectedTimer();
    EXPECT_EQ(window->ProgressBar1->maximum(), 14);
    EXPECT_EQ(window->ProgressBar1->value(), 14);

    // A counter below a larger new preselection: the position is the counter, not the old clamp.
    machine().SetPreselection(10000);
    machine().SetCounter(4321);
    window->TimerConnectedTimer();
    EXPECT_EQ(window->ProgressBar1->maximum(), 100);
    EXPECT_EQ(window->ProgressBar1->value(), 43);
}

// The vendor library of the built-in machine, whose reads throw while `failing` is set.
class ThrowingEasyCom final : public EasyCom {
public:
    explicit ThrowingEasyCom(EasyCom& inner) : inner_(inner) {}
    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override
    {
        return inner_.Open_ComPort(port, baudRate);
    }
    int32_t Close_ComPort() override { return inner_.Close_ComPort(); }
    int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) override
    {
        if (failing)
            throw std::runtime_error("the library's read failed");
        return inner_.Read_Object_Value(zero, objectCode, index, buffer);
    }
    int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override
    {
        return inner_.Write_Object_Value(zero, objectCode, index, length, data);
    }
    bool IsSimulated() const override { return inner_.IsSimulated(); }

    bool failing = true;

private:
    EasyCom& inner_;
};

TEST_F(ConsoleTest, PollThatMeetsAnErrorSaysSoAndGoesOn)
{
    ConnectBuiltIn();
    machine().SetCounter(1234);
    ThrowingEasyCom library(*easyCom);
    SetEasyCom(&library);
    LoggedWarnings warnings;

    window->TimerConnectedTimer();
    EXPECT_EQ(window->lcdContadorMts->Tag, 0);
    EXPECT_TRUE(window->TimerConnected->isActive());
    ASSERT_EQ(warnings.texts().size(), 1);
    EXPECT_TRUE(warnings.texts()[0].contains(QStringLiteral("the library's read failed")))
        << warnings.texts()[0].toStdString();

    library.failing = false;
    window->TimerConnectedTimer();
    EXPECT_EQ(window->lcdContadorMts->Tag, 1234);
    EXPECT_EQ(warnings.texts().size(), 1);
    SetEasyCom(easyCom.get());
}

TEST_F(ConsoleTest, PollWithoutConnectedStationDoesNothing)
{
    machine().SetCounter(4321);
    window->TimerConnectedTimer();  // no station
    EXPECT_EQ(window->lcdContadorMts->Tag, 0);

    TEasyConnection* failing = AddPanel(9);  // a kind that never connects
    window->StationClick(failing);
    ASSERT_EQ(window->ActiveStation, failing);
    window->TimerConnectedTimer();
    EXPECT_EQ(window->lcdContadorMts->Tag, 0);
    EXPECT_TRUE(window->TimerConnected->isActive());
}

TEST_F(ConsoleTest, SelectConnectAndDeselectMeasuringStation)
{
    EXPECT_EQ(window->windowTitle(), kCreationTitle);
    TEasyConnection* panel = AddPanel(1, QStringLiteral("L7"));

    window->StationClick(panel);
    EXPECT_EQ(window->ActiveStation, panel);
    EXPECT_TRUE(panel->Connected);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L7 ) - 0.60a"));
    EXPECT_TRUE(window->btnLoad->isEnabled());

    machine().SetCounter(12345);
    window->TimerConnectedTimer();
    window->btnSave->setEnabled(true);
    window->btnRUN->setEnabled(true);

    window->StationClick(panel);
    EXPECT_EQ(window->ActiveStation, nullptr);
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(window->windowTitle(), kDeselectedTitle);
    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_FALSE(window->btnSave->isEnabled());
    EXPECT_FALSE(window->btnRUN->isEnabled());
    // The displays keep the last polled values.
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("123"));
    EXPECT_EQ(window->lcdContadorMts->Tag, 12345);
}

TEST_F(ConsoleTest, ClickOnAnotherStationSwitchesTheMeasuringStation)
{
    TEasyConnection* first = AddPanel(1, QStringLiteral("L1"));
    TEasyConnection* second = AddPanel(1, QStringLiteral("L2"));
    window->StationClick(first);
    window->StationClick(second);
    EXPECT_EQ(window->ActiveStation, second);
    EXPECT_FALSE(first->Connected);
    EXPECT_TRUE(second->Connected);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L2 ) - 0.60a"));
}

TEST_F(ConsoleTest, FailedConnectionKeepsStationSelectedUntilNextClick)
{
    TEasyConnection* panel = AddPanel(9);
    window->StationClick(panel);
    EXPECT_EQ(window->ActiveStation, panel);
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(window->windowTitle(), kCreationTitle);
    EXPECT_FALSE(window->btnLoad->isEnabled());

    window->StationClick(panel);  // deselects
    EXPECT_EQ(window->ActiveStation, nullptr);
    EXPECT_EQ(window->windowTitle(), kDeselectedTitle);

    window->StationClick(panel);  // tries again
    EXPECT_EQ(window->ActiveStation, panel);
}

TEST_F(ConsoleTest, AuxiliaryStationClicksToggleTheFirstOne)
{
    TEasyConnection* aux = AddPanel(1, QStringLiteral("A1"), QStringLiteral("Q250-RX"));
    TEasyConnection* other = AddPanel(1, QStringLiteral("A2"), QStringLiteral("Q250-RX"));

    window->StationClick(aux);
    EXPECT_EQ(window->AuxStation, aux);
    EXPECT_TRUE(aux->Connected);
    EXPECT_EQ(window->ActiveStation, nullptr);
    EXPECT_EQ(window->windowTitle(), kCreationTitle);

    window->StationClick(other);  // toggles the first one, not the one clicked
    EXPECT_EQ(window->AuxStation, aux);
    EXPECT_FALSE(aux->Connected);
    EXPECT_FALSE(other->Connected);

    window->StationClick(aux);
    EXPECT_TRUE(aux->Connected);
}

TEST_F(ConsoleTest, AuxiliaryClickDisablesButtonsWhileMeasuringStationStaysConnected)
{
    TEasyConnection* measuring = ConnectBuiltIn();
    window->btnSave->setEnabled(true);
    window->btnRUN->setEnabled(true);
    TEasyConnection* aux = AddPanel(9, QStringLiteral("A1"), QStringLiteral("Q250-RX"));

    window->StationClick(aux);

    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_FALSE(window->btnSave->isEnabled());
    EXPECT_FALSE(window->btnRUN->isEnabled());
    EXPECT_EQ(window->ActiveStation, measuring);
    EXPECT_TRUE(measuring->Connected);
    EXPECT_EQ(window->AuxStation, aux);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L1 ) - 0.60a"));
}

TEST_F(ConsoleTest, ClickFromSomethingElseOnlyDisablesTheButtons)
{
    TEasyConnection* measuring = ConnectBuiltIn();
    window->StationClick(window->btnLoad);
    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_EQ(window->ActiveStation, measuring);
    EXPECT_TRUE(measuring->Connected);
}

TEST_F(ConsoleTest, LogoDoubleClickEnablesLoadAndMenuItemsDoNothing)
{
    window->mnuPLCInfoClick();
    window->mnuPLCOpcionesClick();
    EXPECT_FALSE(window->btnLoad->isEnabled());
    EXPECT_EQ(window->windowTitle(), kCreationTitle);

    window->ImageVarnokDblClick();
    EXPECT_TRUE(window->btnLoad->isEnabled());
    EXPECT_EQ(window->ActiveStation, nullptr);
}

TEST_F(ConsoleTest, EndOfMeasureCheckDuringPollDoesNothing)
{
    ConnectBuiltIn();
    // Kept values that would signal the end of a measure if the check ran.
    window->lcdPreseleccionMts->Tag = 100;
    window->lcdContadorMts->Tag = 200;
    machine().SetCounter(50);
    machine().SetPreselection(1000);

    bool ran = false;
    bool pollWasRunning = false;
    QTimer::singleShot(0, window.get(), [&] {
        ran = true;
        pollWasRunning = !window->TimerConnected->isActive();
        window->Timer2Timer();
    });
    window->TimerConnectedTimer();

    ASSERT_TRUE(ran) << "the station did not process pending events during the poll";
    EXPECT_TRUE(pollWasRunning);
    EXPECT_FALSE(window->EndReached);
    EXPECT_EQ(window->MeasuredLength, 0);
    EXPECT_TRUE(window->lblFinMedicion->isHidden());
    EXPECT_EQ(window->lcdContadorMts->Tag, 50);
    EXPECT_TRUE(window->TimerConnected->isActive());
}

TEST_F(ConsoleTest, DeselectDuringPollEndsThePoll)
{
    TEasyConnection* panel = ConnectBuiltIn();
    machine().SetCounter(4321);
    machine().SetPreselection(5000);
    window->TimerConnectedTimer();
    machine().SetCounter(4400);

    bool ran = false;
    QTimer::singleShot(0, window.get(), [&] {
        ran = true;
        window->StationClick(panel);
    });
    window->TimerConnectedTimer();

    ASSERT_TRUE(ran);
    EXPECT_EQ(window->ActiveStation, nullptr);
    EXPECT_EQ(window->windowTitle(), kDeselectedTitle);
    // The poll ended at the deselection: the displays and the kept values are the last ones
    // read from the connected station, not zeros from a disconnected one.
    EXPECT_EQ(window->lcdContadorMts->Tag, 4321);
    EXPECT_EQ(window->lcdContadorMts->Text(), QStringLiteral("43"));
    EXPECT_EQ(window->lcdPreseleccionMts->Tag, 5000);
    EXPECT_EQ(window->lcdPreseleccionMts->Text(), QStringLiteral("50"));
    EXPECT_TRUE(window->TimerConnected->isActive());
}
