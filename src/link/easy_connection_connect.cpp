// Connect and Disconnect of the station panel: open the link of the station's kind, test the PLC,
// show the outcome on the link icon and, once connected, read the machine state.

#include "link/easy_connection.h"

#include "link/easycom.h"
#include "link/errors.h"
#include "widgets/picture_box.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>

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

// The two fixed Host Link frames, FCS already in the text, with CR and NUL.
const QByteArray kTestFrame("@00TS123443*\r\0", 14);
const QByteArray kMonitorModeFrame("@00SC0252*\r\0", 12);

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

    QString errorText;
    bool simulated = false;
    try {
        switch (PlcKind) {
        case 1: {
            // The library takes the port as one byte: a number that does not fit would open
            // another port, so it is not passed on.
            if (PortNumber >= 0 && PortNumber <= 255) {
                // No library, no machine: the built-in one stands in only when it was chosen.
                QString missing;
                EasyCom* library = ChooseEasyCom(missing);
                if (library == nullptr) {
                    errorText = missing;
                    break;
                }
                ConnectCode = library->Open_ComPort(static_cast<uint8_t>(PortNumber), BaudRate);
                simulated = library->IsSimulated();
            }
            break;
        }
        case 4: {
            if (!SerialPort)
                SerialPort = MakeSerialLink();
            // A port left open by a failed attempt is opened afresh with the line settings.
            if (SerialPort->IsOpen())
                SerialPort->Close();
            SerialPort->Open(QStringLiteral("COM") + QString::number(PortNumber));
            SerialPort->ClearBuffers();
            ConnectCode = 0;

            SerialSend(kTestFrame);
            if (!SerialPort->Read(13).startsWith("@00TS1234"))
                throw EConnection(QStringLiteral("Error al testear el PLC @00TS"));

            SerialSend(kMonitorModeFrame);
            if (!SerialPort->Read(11).startsWith("@00SC00"))
                throw EConnection(
                    QStringLiteral("Error al inicializar el PLC a modo Monitorización"));
            break;
        }
        case 6: {
            if (!UdpClient)
                UdpClient = MakeUdpLink();
            UdpClient->ConnectTo(NetAddress, 9600, 1000);
            QString identification;
            if (FinsRead(true, QStringLiteral("1004"), identification))
                ConnectCode = 0;
            break;
        }
        default:
            break;
        }
        FailCount = 0;
    } catch (const std::exception& e) {
        errorText = QStringLiteral("Error de comunicación: ") + ErrorText(e);
        ConnectCode = -1;
    }

    if (ConnectCode == 0) {
        Connected = true;
        MissedExchanges = 0;
        const QString hint =
            PlcKind == 6 ? QStringLiteral("Conectado TCP/IP:") + NetAddress
                         : QStringLiteral("Conectado COM:") + QString::number(PortNumber) +
                               QStringLiteral(" a ") + QString::number(BaudRate);
        if (LinkIcon != nullptr)
            SetIcon(kIconConnected, LinkIcon, LinkIcon->Tag, hint);
        ShowSimulationBanner(PlcKind == 1 && simulated);
        RefreshState();
    } else {
        const QString hint = QStringLiteral("Fallo conexión; código de error = ") +
                             QString::number(ConnectCode) + QStringLiteral(" para PLC:") +
                             QString::number(PlcKind) + QLatin1Char(' ') + errorText;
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

    switch (PlcKind) {
    case 1:
        CurrentEasyCom().Close_ComPort();
        break;
    case 4:
        if (SerialPort)
            SerialPort->Close();
        break;
    case 6:
        if (UdpClient)
            UdpClient->Disconnect();
        break;
    default:
        break;
    }
    Connected = false;
    MissedExchanges = 0;   // the operator's own disconnect: nothing is lost, nothing is retried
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
        return;   // no link to lose: the exchange was the operator's or a test's on a closed port
    const bool wasLost = LinkLost();
    if (answered) {
        MissedExchanges = 0;
    } else if (MissedExchanges < kLostAfterMissed) {
        ++MissedExchanges;
        if (LinkLost())
            sinceLostOrRetry_.start();   // the first reopen comes one retry interval later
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
        CaptionBar->setText(stationName_ + (lost ? QStringLiteral(" — SIN COMUNICACIÓN")
                                                 : QStringLiteral(" — SIMULACIÓN")));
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
