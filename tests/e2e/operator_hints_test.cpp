// What the operator reads when resting the mouse on the window: the reason a connection failed
// shows whole, wrapped, inside the window.

#include "e2e_fixture.h"

#include "common/settings.h"
#include "support/wait_until.h"
#include "widgets/picture_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QToolTip>

using namespace widgets;

namespace {

// The tool tip label Qt shows, when one is visible.
QLabel* VisibleToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits("QTipLabel"))
            return qobject_cast<QLabel*>(widget);
    }
    return nullptr;
}

class OperatorHintsTest : public EndToEndTest {
protected:
    plc::LinkEnvironment link;  // the system's clock and serial ports
};

}  // namespace

// Run on a wide screen (1920 pixels): Qt wraps by itself only a tool tip wider than the screen.
// The station's serial device does not exist: the real serial port fails to open it.
TEST_F(OperatorHintsTest, ConnectionFailureHintFitsInTheWindow)
{
    WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), QStringLiteral("/dev/no-existe/ttyUSB7"));
    ASSERT_NO_FATAL_FAILURE(StartConsole(link, "<estaciones><estacion name=\"Linea 1\" PLC=\"4\" "
                                               "Serial=\"0\" Speed=\"4\" id=\"L1\"/></estaciones>"));
    ASSERT_NE(Panel(), nullptr);
    ClickPanel();
    ASSERT_TRUE(WaitUntil([this] { return Station().LinkAttempt() == plc::Station::Attempt::Failed; }, 5000));
    PictureBox* icon = Panel()->LinkIcon;
    ASSERT_TRUE(icon->Hint().startsWith(QStringLiteral("Fallo conexión; código de error = ")))
        << icon->Hint().toStdString();
    const QFontMetrics metrics(QToolTip::font());
    ASSERT_GT(metrics.horizontalAdvance(icon->Hint()), window->width()) << "a hint that fits on one line";

    const QPoint inside = icon->rect().center();
    QHelpEvent hover(QEvent::ToolTip, inside, icon->mapToGlobal(inside));
    QApplication::sendEvent(icon, &hover);
    QLabel* tip = VisibleToolTip();
    ASSERT_NE(tip, nullptr) << "no tool tip shown";
    EXPECT_TRUE(tip->text().contains(icon->Hint().toHtmlEscaped())) << tip->text().toStdString();
    EXPECT_LE(tip->width(), window->width()) << "the hint runs off the window: " << tip->width() << " px";
    EXPECT_TRUE(window->screen()->geometry().contains(tip->frameGeometry()))
        << "the hint runs off the screen";
    QToolTip::hideText();
}
