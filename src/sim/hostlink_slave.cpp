/*
 * Reads the descriptor whenever it is readable and feeds the bytes to the peer, which returns
 * replies through WriteNow. Without a line rate, replies are written at once. With a line rate,
 * they are appended to paced_, and PaceOut writes as many characters as the elapsed time allows,
 * re-checked by a 1 ms precise timer until everything is out. Detach stops reading, pacing and
 * held replies, and sets fd_ to -1.
 */
#include "sim/hostlink_slave.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sim {

HostLinkSlave::HostLinkSlave(Machine& machine, int fd, QObject* parent)
    : QObject(parent), fd_(fd),
      peer_(machine, SystemClock(), [this](const std::string& bytes) { WriteNow(bytes); })
{
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &HostLinkSlave::OnReadable);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    paceTimer_.setInterval(1);
    connect(&paceTimer_, &QTimer::timeout, this, &HostLinkSlave::PaceOut);
    clock_.start();
    // The command and its CR arrived at once on the descriptor; on the line they take their time.
    peer_.onCommand = [this](std::size_t characters) {
        // At 9600 bit/s, characterNs_ is 1,145,833. A 16-character command therefore finishes
        // arriving about 18.3 ms from now.
        if (characterNs_ > 0)
            commandInNs_ = clock_.nsecsElapsed() + static_cast<qint64>(characters) * characterNs_;
    };
}

void HostLinkSlave::SetLineRate(int bitsPerSecond)
{
    // Eleven bits per character, e.g. 11e9 / 9600 = 1,145,833 ns.
    characterNs_ = bitsPerSecond > 0 ? 11'000'000'000LL / bitsPerSecond : 0;
}

HostLinkSlave::~HostLinkSlave() = default;

void HostLinkSlave::Detach()
{
    notifier_.reset();
    peer_.Drop();
    paceTimer_.stop();
    paced_.clear();
    pacedSent_ = 0;
    fd_ = -1;
}

void HostLinkSlave::OnReadable()
{
    char buffer[512];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    // EAGAIN and EINTR are retried on the next notification. Any other error stops reading and
    // emits ioError.
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;
        const QString message =
            QStringLiteral("host link read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        notifier_->setEnabled(false);
        emit ioError(message);
        return;
    }
    peer_.Receive(std::string_view(buffer, static_cast<std::size_t>(n)));
}

void HostLinkSlave::WriteNow(const std::string& bytes)
{
    if (characterNs_ <= 0) {
        WriteRaw(bytes.data(), bytes.size());
        return;
    }
    // Once the previous reply has fully left, timing restarts at the later of now and the
    // command's arrival. Otherwise the new bytes queue behind the old ones and share their start
    // time.
    if (pacedSent_ >= paced_.size()) {  // the line is idle
        paced_.clear();
        pacedSent_ = 0;
        pacedStartNs_ = std::max(clock_.nsecsElapsed(), commandInNs_);
    }
    paced_ += bytes;
    PaceOut();
}

void HostLinkSlave::PaceOut()
{
    // After Detach a pending timer tick writes nothing.
    if (fd_ < 0)
        return;
    const qint64 elapsed = clock_.nsecsElapsed() - pacedStartNs_;
    // Counts only characters wholly sent: 3.5 character times gives 3.
    const std::size_t onTheLine = elapsed <= 0 ? 0 : static_cast<std::size_t>(elapsed / characterNs_);
    const std::size_t upTo = std::min(paced_.size(), onTheLine);
    if (upTo > pacedSent_) {
        WriteRaw(paced_.data() + pacedSent_, upTo - pacedSent_);
        pacedSent_ = upTo;
    }
    if (pacedSent_ < paced_.size()) {
        if (!paceTimer_.isActive())
            paceTimer_.start();
    } else {
        paceTimer_.stop();
    }
}

// Loops over partial writes and retries EINTR. Any other error, EAGAIN included, drops the rest of
// the bytes.
void HostLinkSlave::WriteRaw(const char* bytes, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Nobody reads the line (buffer full) or it went away: the reply is lost, as on a wire.
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace sim
