#pragma once
// Runs a program in a child process and measures it as the operating system saw it: exit
// status, wall time and peak resident memory (the child's own, from wait4), with its standard
// output and error kept. Used where memory is the point: a load of a hostile file must stay small.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace xls_test {

struct MeasuredRun {
    int exitCode = -1;  // -1: did not start or ended by a signal
    int signal = 0;     // the signal that ended it
    double seconds = 0;
    double peakMegabytes = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// `limitMegabytes`: the child's address space, so that a runaway load fails there instead of
// taking the machine's memory (0: no limit; the address sanitizer needs none).
inline MeasuredRun RunMeasured(const QString& program, const QStringList& arguments,
                               size_t limitMegabytes = 0)
{
    MeasuredRun run;
    QTemporaryDir dir;
    const QByteArray outPath = dir.filePath(QStringLiteral("stdout")).toLocal8Bit();
    const QByteArray errPath = dir.filePath(QStringLiteral("stderr")).toLocal8Bit();
    std::vector<QByteArray> args{program.toLocal8Bit()};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // fork, not posix_spawn: a child made with vfork shares the parent's memory until its exec,
    // and Linux then counts the parent's peak as the child's. A forked child starts from the
    // parent's present size (the test's, a few tens of MB), an upper bound that says too much,
    // never too little.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int out = ::open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        if (limitMegabytes > 0) {
            const rlimit limit{rlim_t(limitMegabytes) << 20, rlim_t(limitMegabytes) << 20};
            setrlimit(RLIMIT_AS, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    QFile out(QString::fromLocal8Bit(outPath));
    if (out.open(QIODevice::ReadOnly))
        run.standardOutput = out.readAll();
    QFile err(QString::fromLocal8Bit(errPath));
    if (err.open(QIODevice::ReadOnly))
        run.standardError = err.readAll();
    return run;
}

}  // namespace xls_test
