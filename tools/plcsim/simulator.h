#pragma once

// The simulator program's parts put together: the machine, its Host Link line, its FINS server,
// and the operator's commands read from standard input.

#include "sim/fins_server.h"
#include "sim/hostlink_slave.h"
#include "sim/machine.h"
#include "sim/serial_endpoint.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

struct SimulatorOptions {
    sim::MachineConfig machine;
    bool pty = false;
    QString linkPath;      // stable symlink to the pty slave; empty = none
    QString serialDevice;  // serve on this device instead of a pty
    bool fins = false;
    QHostAddress finsAddress;
    quint16 finsPort = 9600;
    int lineRate = 0;  // Host Link replies paced at this many bit/s; 0 = unpaced
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(const SimulatorOptions& options, QObject* parent = nullptr);
    ~Simulator() override;

    bool Start(QString* error);
    QString ReadyLine() const;
    // One command line -> "OK ..." or "ERR reason". Sets `quit` for "quit".
    QString Execute(const QString& line, bool* quit);

private:
    bool OpenHostLink(QString* error);
    void CloseHostLink();
    bool UpdateLink(QString* error);
    QString Fault(const QStringList& words);
    QString HoldReplies(bool hold, const QString& link);
    QString GetLinkState(const QString& what, const QString& link);

    SimulatorOptions options_;
    sim::Machine machine_;
    QTimer tick_;
    std::unique_ptr<sim::SerialEndpoint> endpoint_;
    std::unique_ptr<sim::HostLinkSlave> slave_;
    sim::HostLinkFault hostLinkFault_;
    bool holdHostLink_ = false;  // kept over "hostlink reopen"; held replies of the old line are lost
    sim::hostlink::PlcMode mode_ = sim::hostlink::PlcMode::Run;
    std::unique_ptr<sim::FinsServer> fins_;
};
