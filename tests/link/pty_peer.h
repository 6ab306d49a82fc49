#pragma once
// A pseudo-terminal whose master side the test holds, playing the device at the other end of
// the serial line; the link under test opens the slave by name.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

class PtyPeer {
public:
    PtyPeer()
    {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        ::close(slave);
        slaveName_ = QString::fromLocal8Bit(name);
    }
    ~PtyPeer() { ::close(master_); }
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
            const ssize_t n = ::read(master_, buffer, std::min<size_t>(sizeof buffer, size_t(count - all.size())));
            if (n <= 0)
                break;
            all.append(buffer, n);
        }
        return all;
    }

private:
    int master_ = -1;
    QString slaveName_;
};
