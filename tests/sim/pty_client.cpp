/*
 * Frames Host Link text with a checksum and talks to one end of a pseudo-terminal through raw,
 * non-blocking POSIX calls, so the simulator tests can bypass the console's link code. The
 * constructor opens the device, makes it raw and drops anything already queued. Send writes a
 * whole buffer and resets the read counter. ReadReply or ReadFor then collect what comes back,
 * either until a carriage return or until a time window ends. reads_ counts the reads that
 * returned data since the last Send, so a test can see how many reads a reply took. The object
 * owns the descriptor and closes it in the destructor.
 */
#include "pty_client.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {
// Returns the XOR of every byte of text as two uppercase hex digits. For example, "AB" gives 0x41
// ^ 0x42 = 0x03, which is "03".
std::string Fcs(const std::string& text)
{
    unsigned x = 0;
    for (char c : text)
        x ^= static_cast<unsigned char>(c);
    // Holds the two digits and the NUL that snprintf writes after them.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", x & 0xFF);
    return digits;
}
}  // namespace

std::string ConsoleFrame(const std::string& body)
{
    // The checksum covers "@00" and the body, but not the "*" and CR after it. Only the console
    // frame ends in a NUL. It is built with std::string(1, '\0') because a "\0" literal would
    // append nothing.
    const std::string frame = "@00" + body;
    return frame + Fcs(frame) + "*\r" + std::string(1, '\0');
}

std::string PlcReply(const std::string& body)
{
    const std::string frame = "@00" + body;
    return frame + Fcs(frame) + "*\r";
}

PtyClient::PtyClient(const QString& path)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK makes read
    // return at once, so all waiting is done by poll under a deadline.
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + std::strerror(errno));
    termios tio{};
    // Raw mode turns off echo, line editing and CR/NL translation, so frames that hold CR and NUL
    // pass unchanged. If tcgetattr fails, the settings are left as they are and no error is
    // raised.
    if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ::tcflush(fd_, TCIOFLUSH);
}

PtyClient::~PtyClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void PtyClient::Send(const std::string& bytes)
{
    // Resetting here makes reads() count only the reads for the answer to this Send.
    reads_ = 0;
    std::size_t done = 0;
    // write may take only part of the buffer, so the loop continues from where it stopped. An
    // EINTR retries without counting anything; any other error throws.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("pty write: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
}

// Returns as soon as the buffer holds a CR plus extra more bytes after it. For example, extra = 1
// waits for the NUL that follows the CR in a console frame. Bytes from the same read after that
// point stay in the result. On timeout, poll failure, or a read of zero or less, it returns
// whatever has arrived so far, possibly empty, without throwing.
std::string PtyClient::ReadReply(int timeoutMs, std::size_t extra)
{
    std::string reply;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const std::size_t cr = reply.find('\r');
        if (cr != std::string::npos && reply.size() >= cr + 1 + extra)
            return reply;
        pollfd p{fd_, POLLIN, 0};
        // One deadline spans the whole loop, so timeoutMs bounds the total wait rather than each
        // poll.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        if (ready <= 0)
            return reply;
        char buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return reply;
        ++reads_;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
}

// Unlike ReadReply, this does not stop at a CR. It keeps collecting until the window ends or poll
// or read stops yielding data, so an empty result means nothing arrived in time.
std::string PtyClient::ReadFor(int windowMs)
{
    std::string got;
    QDeadlineTimer deadline(windowMs);
    while (!deadline.hasExpired()) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<qint64>(0, deadline.remainingTime()))) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}
