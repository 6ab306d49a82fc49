// Connect and Disconnect of the station panel: open the link of the station's kind (its protocol
// tests the PLC), show the outcome on the link icon and, once connected, read the machine state.
// The lost link: the count of missed exchanges, the retry, and the caption strip that shows it.

#include "link/easy_connection.h"

#include "link/errors.h"
#include "widgets/picture_box.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>

namespace plc {

namespace {

// The hourglass for the length of the attempt, whatever way it ends.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

constexpr int kIconConnecting = 0;
constexpr int kIconConnected = 1;
constexpr int kIconFailed = 2;

const char* const kPlainStyleProperty = "corvalenPlainCaptionStyle";

}  // namespace

void TEasyConnection::Connect()
{
    BusyCursor busy;
    ConnectCode = -1;
    Connected = false;

    if (LinkIcon != nullptr)
        SetIcon(kIconConnecting, LinkIcon, LinkIcon->Tag, QStringLiteral("Conectando...."));
    QCoreApplication::processEvents();

    PlcProtocol& protocol = Protocol();
    PlcOpened opened;
    try {
        opened = protocol.Open();
        FailCount = 0;
    } catch (const std::exception& e) {
        opened = PlcOpened{-1, false, QStringLiteral("Error de comunicación: ") + ErrorText(e)};
    }
    ConnectCode = opened.code;

    if (ConnectCode == 0) {
        Connected = true;
        MissedExchanges = 0;
        if (LinkIcon != nullptr)
            SetIcon(kIconConnected, LinkIcon, LinkIcon->Tag, protocol.ConnectedHint());
        ShowSimulationBanner(opened.simulated);
        RefreshState();
    } else {
        const QString hint = QStringLiteral("Fallo conexión; código de error = ") +
                             QString::number(ConnectCode) + QStringLiteral(" para PLC:") +
                             QString::number(PlcKind) + QLatin1Char(' ') + opened.whyNot;
        if (LinkIcon != nullptr)
            SetIcon(kIconFailed, LinkIcon, LinkIcon->Tag, hint);
        ShowSimulationBanner(false);
    }
}

void TEasyConnection::Disconnect()
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    Protocol().Close();
    Connected = false;
    MissedExchanges = 0;  // the operator's own disconnect: nothing is lost, nothing is retried
    failedReset_ = false;
    failedPreselection_.reset();
    ShowSimulationBanner(false);
    DrawState();
}

bool TEasyConnection::RetryLostLink()
{
    if (!LinkLost())
        return false;
    if (sinceLostOrRetry_.isValid() && !sinceLostOrRetry_.hasExpired(kRetryIntervalMs))
        return false;
    sinceLostOrRetry_.start();
    Connect();
    return true;
}

void TEasyConnection::NoteExchange(bool answered)
{
    if (!Connected)
        return;  // no link to lose: the exchange was the operator's or a test's on a closed port
    const bool wasLost = LinkLost();
    if (answered) {
        MissedExchanges = 0;
    } else if (MissedExchanges < kLostAfterMissed) {
        ++MissedExchanges;
        if (LinkLost())
            sinceLostOrRetry_.start();  // the first reopen comes one retry interval later
    }
    if (wasLost != LinkLost())
        ShowCaption();
}

void TEasyConnection::ShowSimulationBanner(bool on)
{
    simulated_ = on;
    ShowCaption();
}

// The caption strip: the station name; in red with "SIN COMUNICACIÓN" while the link is lost,
// in amber with "SIMULACIÓN" while the built-in machine answers.
void TEasyConnection::ShowCaption()
{
    if (CaptionBar == nullptr)
        return;
    const bool lost = LinkLost();
    if (lost || simulated_) {
        if (!CaptionBar->property(kPlainStyleProperty).isValid())
            CaptionBar->setProperty(kPlainStyleProperty, CaptionBar->styleSheet());
        CaptionBar->setText(stationName_ +
                            (lost ? QStringLiteral(" — SIN COMUNICACIÓN") : QStringLiteral(" — SIMULACIÓN")));
        CaptionBar->setStyleSheet(
            lost ? QStringLiteral("background-color: #d00000; color: white; font-weight: bold;")
                 : QStringLiteral("background-color: #f0c000; color: black; font-weight: bold;"));
    } else {
        const QVariant before = CaptionBar->property(kPlainStyleProperty);
        if (before.isValid()) {
            CaptionBar->setStyleSheet(before.toString());
            CaptionBar->setProperty(kPlainStyleProperty, QVariant());
        }
        CaptionBar->setText(stationName_);
    }
}

}  // namespace plc
