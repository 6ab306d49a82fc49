/*
 * Opens the line the Host Link slave serves: either a new pseudo-terminal set to raw mode, or an
 * existing serial device set to 7E2 at 57600 bit/s. Both factories report a failure by returning
 * nullptr and, when `error` is given, storing the failed step with the system's errno text. They
 * close every descriptor opened before the failing step. On success the endpoint owns its
 * descriptors and closes them in its destructor.
 */
#include "sim/serial_endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {
QString Reason(const char* what)
{
    // Reads errno when it is called, so it must come straight after the failing call, before
    // anything else can change errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
}  // namespace

std::unique_ptr<SerialEndpoint> SerialEndpoint::OpenPty(QString* error)
{
    // O_NONBLOCK keeps reads and writes on the master from blocking the simulator, and O_NOCTTY
    // keeps the master from becoming the process's controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        if (error)
            *error = Reason("posix_openpt");
        return nullptr;
    }
    char name[128];
    // The slave can only be opened after grantpt and unlockpt succeed. The || stops at the first
    // step that fails, and ptsname_r writes the slave's path into `name`.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        if (error)
            *error = Reason("preparing the pseudo-terminal");
        ::close(master);
        return nullptr;
    }
    // This descriptor becomes keepOpenFd_, the slave side the simulator holds open itself.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        if (error)
            *error = Reason("opening the pseudo-terminal slave");
        ::close(master);
        return nullptr;
    }
    termios tio{};
    // If tcgetattr fails, the slave keeps its default line settings and the open still succeeds.
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    return std::unique_ptr<SerialEndpoint>(new SerialEndpoint(master, slave, QString::fromLocal8Bit(name)));
}

std::unique_ptr<SerialEndpoint> SerialEndpoint::OpenDevice(const QString& device, QString* error)
{
    const QByteArray path = device.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = Reason(("opening " + path).constData());
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        if (error)
            *error = Reason(("reading the line settings of " + path).constData());
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    // This comes after cfmakeraw because that call sets 8 data bits with no parity. Clearing
    // PARODD while setting PARENB gives even parity, CSTOPB gives two stop bits, and CLOCAL
    // ignores the modem lines.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARODD | CRTSCTS);
    tio.c_cflag |= CS7 | PARENB | CSTOPB | CLOCAL | CREAD;
    tio.c_iflag |= IXON | IXOFF;
    ::cfsetispeed(&tio, B57600);
    ::cfsetospeed(&tio, B57600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        if (error)
            *error = Reason(("setting 57600 7E2 on " + path).constData());
        ::close(fd);
        return nullptr;
    }
    // With no kept slave descriptor (-1), ClientUnreadBytes always answers -1 for a device.
    return std::unique_ptr<SerialEndpoint>(new SerialEndpoint(fd, -1, device));
}

int SerialEndpoint::ClientUnreadBytes() const
{
    // The simulator's own descriptor of the slave side shares the terminal's input queue with
    // the client's.
    int bytes = 0;
    // FIONREAD on the slave descriptor counts the bytes still queued for reading on that side.
    if (keepOpenFd_ < 0 || ::ioctl(keepOpenFd_, FIONREAD, &bytes) != 0)
        return -1;
    return bytes;
}

SerialEndpoint::~SerialEndpoint()
{
    // A -1 marks a descriptor the endpoint does not hold.
    if (fd_ >= 0)
        ::close(fd_);
    if (keepOpenFd_ >= 0)
        ::close(keepOpenFd_);
}

}  // namespace sim
