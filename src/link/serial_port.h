#pragma once
// The serial port as the Host Link exchange sees it, without waiting: bytes are queued for
// sending, input is taken as it arrives, and the port tells its owner through the handlers. The
// real one wraps Qt SerialPort with the Host Link line settings; tests use it over a
// pseudo-terminal served by the simulator, or an in-process line on a virtual clock.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace plc {

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the port named "COM" + n (mapped to a device off Windows) with 57,600 bit/s, 7 data
    // bits, even parity, 2 stop bits, XON/XOFF both ways (only XON resumes output held by an
    // XOFF), DTR and RTS inactive. Opening does not wait for the line. Throws EPortError.
    virtual void Open(const QString& portName) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Drops the input that waits and the output not sent yet. Throws EPortError when the port
    // is not open.
    virtual void ClearBuffers() = 0;
    // Queues every byte for sending. Throws EPortError on a port error or when the port is not
    // open.
    virtual void Write(const QByteArray& bytes) = 0;
    // Bytes queued and not yet sent.
    virtual qint64 BytesToWrite() const = 0;
    // Drops the output not sent yet and resumes output held by an XOFF, as if an XON had come.
    virtual void DropOutput() = 0;
    // Takes up to maxBytes of the input that waits.
    virtual QByteArray ReadAvailable(qint64 maxBytes) = 0;
    virtual qint64 BytesAvailable() const = 0;

    // Called when input arrived, when queued output has left, and on a port error (its text).
    // Set by the port's owner; called on the owner's thread, never from inside a call above.
    std::function<void()> onReadyRead;
    std::function<void()> onBytesWritten;
    std::function<void(const QString& error)> onError;
};

}  // namespace plc
