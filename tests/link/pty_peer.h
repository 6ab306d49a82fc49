#pragma once
// A pseudo-terminal whose master side the test holds, playing the device at the other end of
// the serial line; the link under test opens the slave by name. The peer keeps a descriptor of
// the slave side too (it never reads it), to see what waits on the link's side of the line.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <algorithm>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

class PtyPeer {
public:
    PtyPeer()
    {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        slaveName_ = QString::fromLocal8Bit(name);
    }
    ~PtyPeer()
    {
        ::close(master_);  // first: the link sees the device side hang up
        ::close(slave_);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    QString SlaveName() const { return slaveName_; }
    int Master() const { return master_; }

    bool Send(const QByteArray& bytes) const
    {
        const bool sent = ::write(master_, bytes.constData(), bytes.size()) == bytes.size();
        ::tcdrain(master_);
        return sent;
    }

    // Everything the link has written so far (waits up to 1 s for the first byte).
    QByteArray Received() const
    {
        QByteArray all;
        int waitMs = 1000;
        for (;;) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0)
                return all;
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return all;
            all.append(buffer, n);
            waitMs = 50;
        }
    }

    // Waits up to 1 s for count bytes from the link and returns what came.
    QByteArray Receive(qsizetype count) const
    {
        QByteArray all;
        while (all.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0)
                break;
            char buffer[256];
            const ssize_t n =
                ::read(master_, buffer, std::min<size_t>(sizeof buffer, size_t(count - all.size())));
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }

    // Waits up to timeoutMs until at least count bytes sent by the peer wait on the link's side,
    // not read yet (the line takes a moment to carry them over).
    bool WaitForLinkInput(int count, int timeoutMs = 5000) const
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            int waiting = 0;
            if (::ioctl(slave_, FIONREAD, &waiting) != 0)
                return false;
            if (waiting >= count)
                return true;
            if (deadline.hasExpired())
                return false;
            ::usleep(1000);
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slaveName_;
};
