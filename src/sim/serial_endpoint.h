#pragma once

// The line the Host Link slave serves: a new pseudo-terminal, or a real serial device.

#include <QString>

#include <memory>

namespace sim {

class SerialEndpoint {
public:
    // A pseudo-terminal in raw mode. The simulator keeps a descriptor of the slave side open
    // itself, so that a client closing the line never makes the master side fail.
    static std::unique_ptr<SerialEndpoint> OpenPty(QString* error);
    // A serial device at 57600 bit/s, 7 data bits, even parity, 2 stop bits, XON/XOFF, raw.
    static std::unique_ptr<SerialEndpoint> OpenDevice(const QString& device, QString* error);
    ~SerialEndpoint();
    SerialEndpoint(const SerialEndpoint&) = delete;
    SerialEndpoint& operator=(const SerialEndpoint&) = delete;

    int Fd() const { return fd_; }                      // the side the slave reads and writes
    QString ClientPath() const { return clientPath_; }  // the side a client opens
    // Bytes written to the line that wait on the client's side, not read yet; -1 when that
    // cannot be seen (a serial device: they are on the wire or in the other machine).
    int ClientUnreadBytes() const;

private:
    SerialEndpoint(int fd, int keepOpenFd, QString clientPath)
        : fd_(fd), keepOpenFd_(keepOpenFd), clientPath_(std::move(clientPath))
    {}
    int fd_;
    int keepOpenFd_;
    QString clientPath_;
};

}  // namespace sim
