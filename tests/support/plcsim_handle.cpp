/*
 * Starts the PLC simulator as a child process, reads from its READY line the FINS address it
 * listens on, and then exchanges one command line for one reply line over the child's standard
 * input and output. The constructor must succeed before Command, Get or WaitFor are used. Every
 * failure throws std::runtime_error, with the child's standard error added where there is any. The
 * destructor asks the child to quit and kills it if it does not finish in time.
 */
#include "support/plcsim_handle.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <unistd.h>

namespace {

// Bounds the process start and the READY line separately, so a failing start can take up to twice
// this long.
constexpr int kStartTimeoutMs = 10000;
// On the kill path this is waited once for the quit and once more after the kill.
constexpr int kQuitTimeoutMs = 5000;

// Reads whatever the child has written to standard error, so that "no answer to \"get x\"" becomes
// "plcsim: no answer to \"get x\"; stderr: ..." and keeps the bare message when stderr is empty.
std::runtime_error Failure(const QString& what, QProcess& process)
{
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return std::runtime_error(
        QStringLiteral("plcsim: %1%2")
            .arg(what, errors.isEmpty() ? QString() : QStringLiteral("; stderr: ") + errors)
            .toStdString());
}

}  // namespace

PlcSimHandle::PlcSimHandle(const Options& options) : dir_(std::make_unique<QTemporaryDir>())
{
    if (!dir_->isValid())
        throw std::runtime_error("plcsim: cannot create a temporary folder for the line link");
    QStringList args;
    // The link path lies in dir_, a member, so the folder and the link inside it last exactly as
    // long as the handle.
    if (options.hostLink) {
        ptyPath_ = dir_->filePath(QStringLiteral("plc-line"));
        args << QStringLiteral("--pty") << QStringLiteral("--link") << ptyPath_;
    }
    if (!options.finsAddress.isEmpty())
        args << QStringLiteral("--fins") << options.finsAddress;
    args << options.extraArgs;

    // Standard error is kept apart so that it never mixes into the reply lines that ReadLine reads
    // from standard output.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setReadChannel(QProcess::StandardOutput);
    process_.start(QStringLiteral(PLCSIM_PATH), args);
    if (!process_.waitForStarted(kStartTimeoutMs))
        throw std::runtime_error(QStringLiteral("plcsim: cannot start %1: %2")
                                     .arg(QStringLiteral(PLCSIM_PATH), process_.errorString())
                                     .toStdString());

    const QString ready = ReadLine(kStartTimeoutMs);
    if (!ready.startsWith(QLatin1String("READY "))) {
        // A throwing constructor does not run the handle's destructor, so the child is stopped
        // here.
        process_.kill();
        process_.waitForFinished(kQuitTimeoutMs);
        throw Failure(ready.isEmpty() ? QStringLiteral("no READY line within 10 s")
                                      : QStringLiteral("unexpected first line: ") + ready,
                      process_);
    }
    for (const QString& field : ready.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!field.startsWith(QLatin1String("fins=")) || field == QLatin1String("fins=-"))
            continue;
        const QString value = field.mid(5);
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        finsHost_ = value.left(colon);
        finsPort_ = static_cast<quint16>(value.mid(colon + 1).toUInt());
    }
}

PlcSimHandle::~PlcSimHandle()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Closing the write channel after "quit" also gives the child end of input.
    process_.write("quit\n");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kQuitTimeoutMs)) {
        process_.kill();
        process_.waitForFinished(kQuitTimeoutMs);
    }
}

QString PlcSimHandle::PtyPath() const { return ptyPath_; }
QString PlcSimHandle::FinsHost() const { return finsHost_; }
quint16 PlcSimHandle::FinsPort() const { return finsPort_; }

// Waits for one whole line and returns it trimmed. It returns empty once the child has stopped or
// the deadline has passed with no complete line.
QString PlcSimHandle::ReadLine(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!process_.canReadLine()) {
        if (process_.state() == QProcess::NotRunning)
            return {};
        // Waits only as long as the deadline has left, and never less than 1 ms.
        if (!process_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
                // A last line may have come in together with the exit or the timeout, so it is
                // still taken.
                if (process_.canReadLine())
                    break;
                return {};
            }
        }
    }
    return QString::fromUtf8(process_.readLine()).trimmed();
}

QString PlcSimHandle::Command(const QString& line)
{
    if (process_.state() != QProcess::Running)
        throw Failure(QStringLiteral("not running for \"%1\"").arg(line), process_);
    process_.write(line.toUtf8() + '\n');
    if (!process_.waitForBytesWritten(kCommandTimeoutMs))
        throw Failure(QStringLiteral("cannot send \"%1\"").arg(line), process_);
    const QString reply = ReadLine(kCommandTimeoutMs);
    // A bare "OK" gives an empty text, and "OK 42" gives "42". An empty reply means the child
    // stopped or stayed silent. Any other reply is the simulator's refusal and is thrown together
    // with the command.
    if (reply == QLatin1String("OK"))
        return {};
    if (reply.startsWith(QLatin1String("OK ")))
        return reply.mid(3);
    if (reply.isEmpty())
        throw Failure(QStringLiteral("no answer to \"%1\"").arg(line), process_);
    throw std::runtime_error(QStringLiteral("plcsim refused \"%1\": %2").arg(line, reply).toStdString());
}

int32_t PlcSimHandle::Get(const QString& what)
{
    const QString text = Command(QStringLiteral("get ") + what);
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("plcsim: \"get %1\" gave no number: %2").arg(what, text).toStdString());
    return static_cast<int32_t>(value);
}

bool PlcSimHandle::WaitFor(const QString& what, int32_t value, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The value is asked before the deadline is looked at, so even a timeout of 0 gets one
        // look. Exceptions from Get pass straight through.
        if (Get(what) == value)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);  // a look per millisecond is plenty, and leaves the CPU to the others
    }
}

QString uniqueLoopbackAddress()
{
    // The whole of 127/8 is loopback. The process id picks the upper two bytes, a counter the
    // last one, so that test processes running side by side do not meet on one address.
    static const int process = static_cast<int>(::getpid() % 65521);
    // Atomic, so calls from several threads each get their own number.
    static std::atomic<int> counter{0};
    const int n = counter++ % 200;
    return QStringLiteral("127.%1.%2.%3").arg(process >> 8).arg(process & 0xFF).arg(2 + n);
}
