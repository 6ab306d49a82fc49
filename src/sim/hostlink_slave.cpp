#include "sim/hostlink_slave.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sim {

using hostlink::FaultKind;

HostLinkSlave::HostLinkSlave(Machine& machine, int fd, QObject* parent)
    : QObject(parent), machine_(machine), fd_(fd)
{
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &HostLinkSlave::OnReadable);
    delay_.setSingleShot(true);
    connect(&delay_, &QTimer::timeout, this, &HostLinkSlave::Pump);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    paceTimer_.setInterval(1);
    connect(&paceTimer_, &QTimer::timeout, this, &HostLinkSlave::PaceOut);
    clock_.start();
}

void HostLinkSlave::SetLineRate(int bitsPerSecond)
{
    characterNs_ = bitsPerSecond > 0 ? 11'000'000'000LL / bitsPerSecond : 0;
}

HostLinkSlave::~HostLinkSlave() = default;

void HostLinkSlave::Detach()
{
    notifier_.reset();
    delay_.stop();
    paceTimer_.stop();
    out_.clear();
    held_.clear();
    paced_.clear();
    pacedSent_ = 0;
    fd_ = -1;
}

void HostLinkSlave::OnReadable()
{
    char buffer[512];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;
        const QString message =
            QStringLiteral("host link read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        notifier_->setEnabled(false);
        emit ioError(message);
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (auto frame = assembler_.Feed(buffer[i]))
            Answer(*frame);
    }
}

void HostLinkSlave::Answer(const std::string& frame)
{
    machine_.AdvanceToNow();
    // The command and its CR arrived at once on the descriptor; on the line they take their time.
    if (characterNs_ > 0)
        commandInNs_ = clock_.nsecsElapsed() + static_cast<qint64>(frame.size() + 1) * characterNs_;
    std::string reply = hostlink::Respond(frame, machine_, mode_);
    if (reply.empty())
        return;  // not for us: no reply, and no fault used up
    const HostLinkFault fault = fault_;
    std::vector<Chunk> chunks;
    if (fault.kind != FaultKind::None && fault_.count != 0) {
        if (fault_.count > 0 && --fault_.count == 0)
            fault_ = HostLinkFault{};
        reply = hostlink::ApplyFault(reply, fault.kind, fault.code, fault.extra);
        if (reply.empty())
            return;
        if (fault.kind == FaultKind::Late) {
            chunks.push_back({reply, fault.delayMs});
        } else if (fault.kind == FaultKind::Slow) {
            for (std::size_t i = 0; i < reply.size(); ++i)
                chunks.push_back({std::string(1, reply[i]), i == 0 ? 0 : fault.delayMs});
        } else {
            chunks.push_back({reply, 0});
        }
    } else {
        chunks.push_back({reply, 0});
    }
    if (holding_) {
        held_.push_back(std::move(chunks));
        return;
    }
    out_.insert(out_.end(), chunks.begin(), chunks.end());
    Pump();
}

int HostLinkSlave::Release()
{
    const int released = Held();
    holding_ = false;
    for (const std::vector<Chunk>& reply : held_)
        out_.insert(out_.end(), reply.begin(), reply.end());
    held_.clear();
    Pump();
    return released;
}

void HostLinkSlave::Pump()
{
    while (!out_.empty() && !delay_.isActive() && fd_ >= 0) {
        Chunk& chunk = out_.front();
        if (chunk.delayMs > 0) {
            delay_.start(chunk.delayMs);
            chunk.delayMs = 0;
            return;
        }
        WriteNow(chunk.bytes);
        out_.pop_front();
    }
}

void HostLinkSlave::WriteNow(const std::string& bytes)
{
    if (characterNs_ <= 0) {
        WriteRaw(bytes.data(), bytes.size());
        return;
    }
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
    if (fd_ < 0)
        return;
    const qint64 elapsed = clock_.nsecsElapsed() - pacedStartNs_;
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
