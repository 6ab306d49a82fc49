/*
 * Implements the serial line and its ports. A port's Write collects output, and a zero-delay timer
 * hands all of it to the line, which delivers it after the transit time to the far end and to
 * received_. SendToPort delivers the other way to whichever port has the line open at arrival;
 * Arrived filters XON and XOFF out of the bytes. The line keeps the living ports so that its
 * destructor can detach them, and Unplug reports through a timer, so that onError runs from the
 * clock.
 */
#include "support/simulated_serial_port.h"

#include "link/errors.h"

#include <algorithm>
#include <utility>

using plc::EPortError;

namespace {

constexpr char kXon = '\x11';
constexpr char kXoff = '\x13';

}  // namespace

SimulatedSerialLine::SimulatedSerialLine(Clock& clock) : clock_(clock), inTransit_(clock) {}

SimulatedSerialLine::~SimulatedSerialLine()
{
    // Ports outliving the line lose their pointer, so their later Close and destructor leave the
    // line alone.
    for (SimulatedSerialPort* port : ports_)
        port->line_ = nullptr;
}

void SimulatedSerialLine::Carry(std::function<void()> arrive)
{
    inTransit_.Carry(transitMs_, std::move(arrive));
}

void SimulatedSerialLine::SendToPort(const QByteArray& bytes)
{
    // The receiving port is looked up on arrival rather than on sending, so bytes still in transit
    // when the port closes are dropped.
    Carry([this, bytes] {
        if (open_ != nullptr)
            open_->Arrived(bytes);
    });
}

QByteArray SimulatedSerialLine::TakeReceived()
{
    QByteArray taken = received_;
    received_.clear();
    return taken;
}

void SimulatedSerialLine::Unplug()
{
    plugged_ = false;
    // Failed only stores the error, and onError runs on a later clock turn.
    if (open_ != nullptr)
        open_->Failed(QStringLiteral("%1 (simulado): el dispositivo ya no responde").arg(open_->Name()));
}

plc::SerialPortFactory SimulatedSerialLine::PortFactory()
{
    return [this] {
        // Counts every port made, so a test can tell how often a station made a new one.
        ++portsMade_;
        return std::make_unique<SimulatedSerialPort>(*this);
    };
}

SimulatedSerialPort::SimulatedSerialPort(SimulatedSerialLine& line)
    : line_(&line), outputTimer_(line.clock_.MakeTimer([this] { SendOutput(); })),
      notify_(line.clock_.MakeTimer([this] {
          // The error is cleared before the handler runs, so each error is told once.
          const QString error = std::exchange(errorToTell_, QString());
          if (!error.isEmpty() && onError)
              onError(error);
      }))
{
    line.ports_.push_back(this);
}

SimulatedSerialPort::~SimulatedSerialPort()
{
    Close();
    if (line_ != nullptr)
        std::erase(line_->ports_, this);
}

void SimulatedSerialPort::Open(const QString& portName)
{
    Close();
    name_ = portName;
    if (line_ == nullptr || !line_->plugged_)
        throw EPortError(
            QStringLiteral("%1 (simulado): no se puede abrir: el dispositivo no está").arg(portName));
    // Only one port has the line open: opening a second port closes the first, with its buffers
    // and any untold error.
    if (line_->open_ != nullptr)
        line_->open_->Close();
    line_->open_ = this;
    open_ = true;
}

void SimulatedSerialPort::Close()
{
    // Clears the line's open port only when it is this port.
    if (line_ != nullptr && line_->open_ == this)
        line_->open_ = nullptr;
    open_ = false;
    held_ = false;
    input_.clear();
    output_.clear();
    outputTimer_->Stop();
    notify_->Stop();
    errorToTell_.clear();
}

void SimulatedSerialPort::RequireOpen(const QString& what) const
{
    if (!open_)
        throw EPortError(QStringLiteral("%1 (simulado): %2: el puerto no está abierto").arg(name_, what));
    if (line_ == nullptr || !line_->plugged_)
        throw EPortError(QStringLiteral("%1 (simulado): %2: el dispositivo ya no responde").arg(name_, what));
}

void SimulatedSerialPort::ClearBuffers()
{
    RequireOpen(QStringLiteral("no se pueden vaciar los búferes"));
    input_.clear();
    output_.clear();
}

void SimulatedSerialPort::Write(const QByteArray& bytes)
{
    RequireOpen(QStringLiteral("fallo de escritura"));
    output_ += bytes;
    // The timer is started only when nothing holds the output and no send is already waiting, so
    // Write("ab") then Write("cd") within one turn leave together as "abcd".
    if (!held_ && !outputTimer_->IsActive())
        outputTimer_->Start(0);
}

void SimulatedSerialPort::DropOutput()
{
    output_.clear();
    held_ = false;
}

QByteArray SimulatedSerialPort::ReadAvailable(qint64 maxBytes)
{
    const QByteArray taken = input_.left(std::max<qint64>(maxBytes, 0));
    input_.remove(0, taken.size());
    return taken;
}

// The output waiting leaves the port for the line, unless an XOFF holds it.
void SimulatedSerialPort::SendOutput()
{
    if (!open_ || held_ || output_.isEmpty() || line_ == nullptr)
        return;
    // All waiting output leaves as one piece.
    const QByteArray bytes = std::exchange(output_, QByteArray());
    SimulatedSerialLine* line = line_;
    // The line is captured by pointer. InTransit is the line's last member and is destroyed first,
    // and this arrival's timer goes with it.
    line->Carry([line, bytes] {
        line->received_ += bytes;
        if (line->farEnd)
            line->farEnd(bytes);
    });
    // Reports the bytes as gone from the port before they reach the far end.
    if (onBytesWritten)
        onBytesWritten();
}

void SimulatedSerialPort::Arrived(const QByteArray& bytes)
{
    bool input = false;
    for (const char byte : bytes) {
        // Bytes are taken in order: "A\x13B" puts "AB" into the input and holds the output.
        if (byte == kXoff) {
            held_ = true;
        } else if (byte == kXon) {
            held_ = false;
            if (!output_.isEmpty() && !outputTimer_->IsActive())
                outputTimer_->Start(0);
        } else {
            input_ += byte;
            input = true;
        }
    }
    // A piece made only of XON and XOFF bytes does not call onReadyRead.
    if (input && onReadyRead)
        onReadyRead();
}

void SimulatedSerialPort::Failed(const QString& error)
{
    // Only the latest error is kept until the timer tells it.
    errorToTell_ = error;
    notify_->Start(0);
}
