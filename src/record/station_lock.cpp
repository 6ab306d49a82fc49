#include "record/station_lock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace record {

namespace {

// What the lock file says of the console that holds it (read by the one that finds it held).
QByteArray HolderText(const QString& stationId)
{
    return QStringLiteral("station=%1\npid=%2\nhost=%3\nsince=%4\n")
        .arg(stationId)
        .arg(QCoreApplication::applicationPid())
        .arg(QSysInfo::machineHostName(),
             QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")))
        .toUtf8();
}

// "La estación «L1» ya está abierta en otra consola (proceso 1234 en el equipo linea1, desde
// el 13/12/2026 09:14:02). ..." from the holder's text.
QString HolderMessage(const QString& stationId, const QByteArray& text)
{
    QString pid, host, since;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        const QString value = QString::fromUtf8(line.mid(eq + 1)).trimmed();
        if (key == "pid")
            pid = value;
        else if (key == "host")
            host = value;
        else if (key == "since")
            since = value;
    }
    const QString which = pid.isEmpty()
                              ? QStringLiteral("otra consola")
                              : QStringLiteral("otra consola (proceso %1 en el equipo %2, desde el %3)")
                                    .arg(pid, host.isEmpty() ? QStringLiteral("?") : host,
                                         since.isEmpty() ? QStringLiteral("?") : since);
    return QStringLiteral(
               "La estación «%1» ya está abierta en %2.\nUna estación trabaja en una sola consola a la "
               "vez: esta consola no abre nada. Siga en la que ya está abierta.")
        .arg(stationId, which);
}

}  // namespace

StationLock::~StationLock() { Release(); }

QString StationLock::LockPath(const QString& journalPath, const QString& stationId)
{
    // The id as a file name: letters, digits and -._~ as they are, anything else %-encoded.
    return journalPath + u'.' + QString::fromLatin1(QUrl::toPercentEncoding(stationId)) +
           QStringLiteral(".lock");
}

#ifdef Q_OS_WIN

// The lock is a byte range far past the text, so that the text stays readable to the console that
// finds the station held.
constexpr DWORD kLockOffsetHigh = 1;

bool StationLock::Acquire(const QString& journalPath, const QString& stationId)
{
    Release();
    holder_.clear();
    const QString path = LockPath(journalPath, stationId);
    QDir().mkpath(QFileInfo(path).absolutePath());
    HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path).utf16()),
                                GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        qWarning("station lock %s: cannot be made (error %lu)", qUtf8Printable(path), GetLastError());
        return true;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        char text[1024];
        DWORD read = 0;
        ReadFile(handle, text, sizeof text, &read, nullptr);
        CloseHandle(handle);
        holder_ = HolderMessage(stationId, QByteArray(text, int(read)));
        return false;
    }
    const QByteArray text = HolderText(stationId);
    DWORD written = 0;
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    WriteFile(handle, text.constData(), DWORD(text.size()), &written, nullptr);
    SetEndOfFile(handle);
    handle_ = handle;
    return true;
}

void StationLock::Release()
{
    if (handle_ != nullptr)
        CloseHandle(static_cast<HANDLE>(handle_));  // the system lets go of the range with the handle
    handle_ = nullptr;
}

#else

bool StationLock::Acquire(const QString& journalPath, const QString& stationId)
{
    Release();
    holder_.clear();
    const QString path = LockPath(journalPath, stationId);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("station lock %s: cannot be made: %s", qUtf8Printable(path), std::strerror(errno));
        return true;
    }
    // flock belongs to the open file: the system lets go of it when the process ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        QByteArray text(1024, '\0');
        const ssize_t read = ::pread(fd, text.data(), size_t(text.size()), 0);
        ::close(fd);
        if (error != EWOULDBLOCK) {
            qWarning("station lock %s: %s", qUtf8Printable(path), std::strerror(error));
            return true;
        }
        holder_ = HolderMessage(stationId, text.left(read > 0 ? qsizetype(read) : 0));
        return false;
    }
    const QByteArray text = HolderText(stationId);
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, text.constData(), size_t(text.size()), 0) != ssize_t(text.size()))
        qWarning("station lock %s: the holder could not be written: %s", qUtf8Printable(path),
                 std::strerror(errno));
    fd_ = fd;
    return true;
}

void StationLock::Release()
{
    if (fd_ >= 0)
        ::close(fd_);  // the lock goes with the file
    fd_ = -1;
}

#endif

}  // namespace record
