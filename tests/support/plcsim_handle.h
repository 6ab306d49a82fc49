#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

// Runs the PLC simulator (tools/plcsim) as a child process for one test and talks to it
// over its standard input.
class PlcSimHandle {
public:
    struct Options {
        bool hostLink = true;
        QString finsAddress;  // e.g. "127.0.0.7"; empty = no FINS
        QStringList extraArgs;
    };
    // Starts PLCSIM_PATH and waits (max 10 s) for READY; throws std::runtime_error with
    // plcsim's stderr if it fails.
    explicit PlcSimHandle(const Options& options);
    ~PlcSimHandle();  // "quit", then waits; kills if needed
    PlcSimHandle(const PlcSimHandle&) = delete;
    PlcSimHandle& operator=(const PlcSimHandle&) = delete;

    QString PtyPath() const;  // path to open as the serial device (the stable symlink in a temp folder)
    QString FinsHost() const;
    quint16 FinsPort() const;
    QString Command(const QString& line);  // text after "OK "; throws std::runtime_error on "ERR"
    int32_t Get(const QString& what);      // Command("get " + what) as a number
    // Asks "get " + what until it answers `value` (true) or timeoutMs has passed (false): for
    // a state the simulator reaches on its own, such as a reply held or bytes on the line.
    bool WaitFor(const QString& what, int32_t value, int timeoutMs = kCommandTimeoutMs);
    static constexpr int kCommandTimeoutMs = 10000;

private:
    QString ReadLine(int timeoutMs);

    std::unique_ptr<QTemporaryDir> dir_;
    QProcess process_;
    QString ptyPath_;
    QString finsHost_;
    quint16 finsPort_ = 0;
};

// A loopback address of its own for each call (127.a.b.x: a and b from the process id, x from
// a counter), so that tests running in parallel never share a FINS port.
QString uniqueLoopbackAddress();
