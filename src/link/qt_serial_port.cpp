#include "link/qt_serial_port.h"

#include "link/errors.h"
#include "link/port_names.h"

#include <QSerialPort>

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

class QtSerialPort final : public SerialPort {
public:
    QtSerialPort()
    {
        // Qt reports some errors from inside the call that meets them; such a call throws
        // instead, and the handler hears only of what happens between calls.
        QObject::connect(&port_, &QSerialPort::readyRead, &port_, [this] { Tell(&SerialPort::onReadyRead); });
        QObject::connect(&port_, &QSerialPort::bytesWritten, &port_,
                         [this] { Tell(&SerialPort::onBytesWritten); });
        QObject::connect(
            &port_, &QSerialPort::errorOccurred, &port_, [this](QSerialPort::SerialPortError error) {
                if (inCall_ > 0 || error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
                    return;
                const QString text = describe(error);
                port_.clearError();
                if (onError)
                    onError(text);
            });
    }

    ~QtSerialPort() override
    {
        QObject::disconnect(&port_, nullptr, nullptr, nullptr);
        if (port_.isOpen())
            port_.close();
    }

    void Open(const QString& portName) override
    {
        const InCall call(*this);
        if (port_.isOpen())
            port_.close();
        name_ = portName;
        try {
            // The error texts name the device as the settings give it: Qt's own port name drops
            // the "/dev/" of a path, and "/dev/null" would read "null".
            device_ = ResolvePortName(portName);
            port_.setPortName(device_);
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
        const InCall call(*this);
        if (port_.isOpen())
            port_.close();
    }

    bool IsOpen() const override { return port_.isOpen(); }

    void ClearBuffers() override
    {
        const InCall call(*this);
        requireOpen();
        if (!port_.clear(QSerialPort::AllDirections))
            fail(QStringLiteral("no se pueden vaciar los búferes"));
    }

    // The bytes go to the driver at once when it takes them. Qt tells of written bytes only at
    // the next "writable" notification, which never comes while an XOFF holds the line: what the
    // driver took is told here, on the next turn of the event loop.
    void Write(const QByteArray& bytes) override
    {
        const InCall call(*this);
        requireOpen();
        if (port_.write(bytes) != bytes.size())
            fail(QStringLiteral("fallo de escritura"));
        port_.flush();
        if (port_.bytesToWrite() == 0)
            Tell(&SerialPort::onBytesWritten);
    }

    qint64 BytesToWrite() const override { return port_.isOpen() ? port_.bytesToWrite() : 0; }

    // Output held by an XOFF (a stray one, line noise) would stop every later frame too: what
    // did not leave is dropped and output resumed.
    void DropOutput() override
    {
        const InCall call(*this);
        if (!port_.isOpen())
            return;
        port_.clear(QSerialPort::Output);
        port_.clearError();
        resumeOutput();
    }

    QByteArray ReadAvailable(qint64 maxBytes) override
    {
        const InCall call(*this);
        if (!port_.isOpen() || maxBytes <= 0)
            return {};
        return port_.read(maxBytes);
    }

    qint64 BytesAvailable() const override { return port_.isOpen() ? port_.bytesAvailable() : 0; }

private:
    class InCall {
    public:
        explicit InCall(QtSerialPort& port) : port_(port) { ++port_.inCall_; }
        ~InCall() { --port_.inCall_; }
        InCall(const InCall&) = delete;
        InCall& operator=(const InCall&) = delete;

    private:
        QtSerialPort& port_;
    };

    // A handler is never called from inside one of the calls above: what Qt signals there is
    // passed on once the call has returned.
    void Tell(std::function<void()> SerialPort::*handler)
    {
        if (inCall_ == 0) {
            if (this->*handler)
                (this->*handler)();
            return;
        }
        QMetaObject::invokeMethod(
            &port_,
            [this, handler] {
                if (this->*handler)
                    (this->*handler)();
            },
            Qt::QueuedConnection);
    }

    void requireOpen() const
    {
        if (!port_.isOpen())
            throw EPortError(QStringLiteral("%1: el puerto no está abierto")
                                 .arg(name_.isEmpty() ? QStringLiteral("puerto serie") : name_));
    }

    QString describe(QSerialPort::SerialPortError error) const
    {
        QString what;
        switch (error) {
        case QSerialPort::ReadError:
            what = QStringLiteral("fallo de lectura");
            break;
        case QSerialPort::WriteError:
            what = QStringLiteral("fallo de escritura");
            break;
        case QSerialPort::ResourceError:
            what = QStringLiteral("el dispositivo ya no responde");
            break;
        default:
            what = QStringLiteral("fallo del puerto");
            break;
        }
        return QStringLiteral("%1 (%2): %3: %4").arg(name_, device_, what, port_.errorString());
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
            QStringLiteral("%1 (%2): %3: %4").arg(name_, device_, what, port_.errorString());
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
    QString device_;  // the device name_ resolves to
    int inCall_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> CreateQtSerialPort() { return std::make_unique<QtSerialPort>(); }

}  // namespace plc
