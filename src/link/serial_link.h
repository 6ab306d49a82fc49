#pragma once
// The serial port as the Host Link exchange sees it. The real one wraps Qt SerialPort with the
// Host Link line settings; tests use it against a pseudo-terminal served by the simulator.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace plc {

class SerialLink {
public:
    virtual ~SerialLink() = default;
    // Opens the port named "COM" + n (mapped to a device off Windows) with 57,600 bit/s, 7 data
    // bits, even parity, 2 stop bits, XON/XOFF both ways (only XON resumes output held by an
    // XOFF), DTR and RTS inactive. Throws EPortError.
    virtual void Open(const QString& portName) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Empties the input and output buffers. Throws EPortError when the port is not open.
    virtual void ClearBuffers() = 0;
    // Writes every byte. Throws EPortError on a port error or when the port is not open, and
    // when the bytes cannot leave within the write time-out (100 ms per byte plus 1000 ms; for
    // example output held by an XOFF): the unsent bytes are then dropped and output resumed, so
    // the next write goes out.
    virtual void Write(const QByteArray& bytes) = 0;
    // Reads up to maxChars characters: returns when that many have arrived or when the total
    // time-out of 10 ms per character plus 10 ms has passed, with exactly what arrived (possibly
    // nothing). Throws EPortError on a port error or when the port is not open.
    virtual QByteArray Read(int maxChars) = 0;
    // Reads as Read does, and also returns as soon as what has arrived holds `terminator`.
    // A port that cannot tell reads for the whole time-out.
    virtual QByteArray ReadUntil(int maxChars, const QByteArray& terminator)
    {
        (void)terminator;
        return Read(maxChars);
    }
    // Reads and drops input until none has arrived for quietMs, at most capMs in all. The line
    // counts as quiet already for quietSoFarMs, unless input is waiting: that counts as just
    // arrived. Returns how many bytes were dropped. Throws EPortError as Read does.
    // A port that cannot wait only empties its buffers.
    virtual qint64 DiscardUntilQuiet(int quietMs, qint64 quietSoFarMs, int capMs)
    {
        (void)quietMs;
        (void)quietSoFarMs;
        (void)capMs;
        ClearBuffers();
        return 0;
    }
};

using SerialLinkFactory = std::function<std::unique_ptr<SerialLink>()>;

}  // namespace plc
