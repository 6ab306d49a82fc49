#include "link/qt_serial_link.h"

#include "link/errors.h"
#include "link/port_names.h"

#include <QDeadlineTimer>
#include <QSerialPort>

#include <algorithm>
#include <climits>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#endif
#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#include <windows.h>
#endif

namespace plc {

namespace {

// Write time-out as the port component had it: 100 ms per character plus 1000 ms.
int writeTimeoutMs(qint64 characters)
{
    return static_cast<int>(std::min<qint64>(characters, 100000) * 100 + 1000);
}

class QtSerialLink final : public SerialLink {
public:
    void Open(const QString& portName) override
    {
        if (port_.isOpen())
            port_.close();
        name_ = portName;
        try {
            port_.setPortName(ResolvePortName(portName));
        } catch (const std::exception& e) {
            throw EPortError(
                QStringLiteral("%1: no se puede resolver el dispositivo: %2").arg(portName, ErrorText(e)));
        }
        port_.setBaudRate(QSerialPort::Baud57600);
        port_.setParity(QSerialPort::EvenParity);
        port_.setDataBits(QSerialPort::Data7);
        port_.setStopBits(QSerialPort::TwoStop);
        port_.setFlowControl(QSerialPort::SoftwareControl);
        if (!port_.open(QIODevice::ReadWrite))
            fail(QStringLiteral("no se puede abrir"));
        onlyXonResumesOutput();
        if (!port_.setDataTerminalReady(false))
            failUnlessNoModemLines(QStringLiteral("no se puede desactivar DTR"));
        if (!port_.setRequestToSend(false))
            failUnlessNoModemLines(QStringLiteral("no se puede desactivar RTS"));
        port_.clearError();
    }

    void Close() override
    {
        if (port_.isOpen())
            port_.close();
    }

    bool IsOpen() const override { return port_.isOpen(); }

    void ClearBuffers() override
    {
        requireOpen();
        if (!port_.clear(QSerialPort::AllDirections))
            fail(QStringLiteral("no se pueden vaciar los búferes"));
    }

    void Write(const QByteArray& bytes) override
    {
        requireOpen();
        if (port_.write(bytes) != bytes.size())
            fail(QStringLiteral("fallo de escritura"));
        const QDeadlineTimer deadline(writeTimeoutMs(bytes.size()));
        while (port_.bytesToWrite() > 0) {
            if (!port_.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
                if (port_.error() == QSerialPort::TimeoutError || deadline.hasExpired()) {
                    const qint64 unsent = port_.bytesToWrite();
                    // Output held by an XOFF (a stray one, line noise) would stop every later
                    // frame too: drop what did not leave and resume output.
                    port_.clearError();
                    port_.clear(QSerialPort::Output);
                    resumeOutput();
                    throw EPortError(QStringLiteral("%1: tiempo de escritura agotado (%2 bytes sin enviar)")
                                         .arg(name_)
                                         .arg(unsent));
                }
                fail(QStringLiteral("fallo de escritura"));
            }
        }
    }

    QByteArray Read(int maxChars) override { return ReadUntil(maxChars, QByteArray()); }

    QByteArray ReadUntil(int maxChars, const QByteArray& terminator) override
    {
        requireOpen();
        if (maxChars <= 0)
            return {};
        const QDeadlineTimer deadline(10 * qint64(maxChars) + 10);
        QByteArray received;
        for (;;) {
            received += port_.read(maxChars - received.size());
            if (received.size() >= maxChars)
                break;
            if (!terminator.isEmpty() && received.contains(terminator))
                break;
            const qint64 remaining = deadline.remainingTime();
            if (remaining <= 0)
                break;
            waitForInput(remaining);
        }
        return received;
    }

    qint64 DiscardUntilQuiet(int quietMs, qint64 quietSoFarMs, int capMs) override
    {
        requireOpen();
        const QDeadlineTimer cap(std::max(capMs, 0));
        QDeadlineTimer quiet(std::max<qint64>(quietMs - quietSoFarMs, 0));
        qint64 dropped = 0;
        for (;;) {
            const QByteArray junk = port_.readAll();
            if (!junk.isEmpty()) {
                dropped += junk.size();
                quiet.setRemainingTime(quietMs);
            }
            if (cap.hasExpired())
                break;
            // Once the quiet time is over, one last look for input still in the driver.
            const qint64 wait = std::min(quiet.remainingTime(), cap.remainingTime());
            if (!waitForInput(std::max<qint64>(wait, 0)) && quiet.hasExpired())
                break;
        }
        return dropped;
    }

private:
    void requireOpen() const
    {
        if (!port_.isOpen())
            throw EPortError(QStringLiteral("%1: el puerto no está abierto")
                                 .arg(name_.isEmpty() ? QStringLiteral("puerto serie") : name_));
    }

    // Waits up to ms for input; true when some arrived. Throws on a port error.
    bool waitForInput(qint64 ms)
    {
        if (port_.waitForReadyRead(static_cast<int>(std::min<qint64>(ms, INT_MAX))))
            return true;
        if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError)
            fail(QStringLiteral("fallo de lectura"));
        port_.clearError();
        return false;
    }

    // Qt's software flow control also lets any received character resume output held by an
    // XOFF (IXANY): a PLC's reply would then undo its own XOFF. Only XON resumes.
    void onlyXonResumesOutput()
    {
#ifdef Q_OS_UNIX
        termios settings{};
        const int fd = static_cast<int>(port_.handle());
        if (::tcgetattr(fd, &settings) != 0)
            fail(QStringLiteral("no se puede leer la configuración de la línea"));
        if (settings.c_iflag & IXANY) {
            settings.c_iflag &= ~static_cast<tcflag_t>(IXANY);
            if (::tcsetattr(fd, TCSANOW, &settings) != 0)
                fail(QStringLiteral("no se puede configurar el control de flujo"));
        }
#endif
    }

    // Output goes on as if an XON had arrived. Linux's TCOON restarts only output that TCOOFF
    // stopped, so the stop is first taken over by TCOOFF.
    void resumeOutput()
    {
#ifdef Q_OS_UNIX
        const int fd = static_cast<int>(port_.handle());
        ::tcflow(fd, TCOOFF);
        ::tcflow(fd, TCOON);
#elif defined(Q_OS_WIN)
        ::EscapeCommFunction(port_.handle(), SETXON);
#endif
    }

    [[noreturn]] void fail(const QString& what)
    {
        const QString text =
            QStringLiteral("%1 (%2): %3: %4").arg(name_, port_.portName(), what, port_.errorString());
        port_.clearError();
        throw EPortError(text);
    }

    // Devices without modem lines (pseudo-terminals, some USB adapters) refuse DTR and RTS;
    // the line works without them.
    void failUnlessNoModemLines(const QString& what)
    {
        if (port_.error() == QSerialPort::UnsupportedOperationError || lacksModemLines()) {
            port_.clearError();
            return;
        }
        fail(what);
    }

    // Qt reports the refused modem-line request of a pseudo-terminal without a usable error
    // code, so ask the device itself.
    bool lacksModemLines() const
    {
#ifdef Q_OS_UNIX
        int status = 0;
        return ::ioctl(static_cast<int>(port_.handle()), TIOCMGET, &status) == -1 &&
               (errno == ENOTTY || errno == EINVAL);
#else
        return false;
#endif
    }

    QSerialPort port_;
    QString name_;
};

}  // namespace

std::unique_ptr<SerialLink> CreateQtSerialLink() { return std::make_unique<QtSerialLink>(); }

}  // namespace plc
