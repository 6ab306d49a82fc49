#pragma once
// A serial port with a tap: it keeps every frame written and can run a step just before a write
// goes on the line (for example, to make the simulated PLC misbehave on the second frame only, or
// on the first counter read). It wraps the port the station would have had: Qt SerialPort, or
// a simulated one.

#include "link/plc_protocol.h"
#include "link/qt_serial_port.h"
#include "link/serial_port.h"

#include <QByteArrayList>
#include <QStringList>
#include <functional>
#include <memory>

struct SerialTap {
    QByteArrayList writes;
    std::function<void(int writeNumber)> beforeWrite;           // writeNumber counts from 1
    std::function<void(const QString& command)> beforeCommand;  // the command text, as Commands()
    // True for a frame lost on its way: it is kept here, and the PLC never gets it.
    std::function<bool(const QString& command)> loseCommand;

    // The command text of a frame, without "@00", FCS, "*", CR and NUL: "RR12050001" ...
    static QString CommandOf(const QByteArray& frame)
    {
        if (frame.startsWith("@00") && frame.endsWith(QByteArray("*\r\0", 3)) && frame.size() >= 8)
            return QString::fromLatin1(frame.mid(3, frame.size() - 8));
        return QStringLiteral("<unframed>") + QString::fromLatin1(frame.toHex());
    }

    // The command texts of the frames in bytes as they went on the line, one after another.
    static QStringList CommandsIn(const QByteArray& bytes)
    {
        QStringList texts;
        const QByteArray end("\r\0", 2);
        qsizetype from = 0;
        while (from < bytes.size()) {
            const qsizetype at = bytes.indexOf(end, from);
            const qsizetype next = at < 0 ? bytes.size() : at + end.size();
            texts.append(CommandOf(bytes.mid(from, next - from)));
            from = next;
        }
        return texts;
    }

    // The command texts written, in order.
    QStringList Commands() const
    {
        QStringList texts;
        for (const QByteArray& frame : writes)
            texts.append(CommandOf(frame));
        return texts;
    }
};

class TappedSerialPort final : public plc::SerialPort {
public:
    TappedSerialPort(SerialTap& tap, std::unique_ptr<plc::SerialPort> real)
        : real_(std::move(real)), tap_(tap)
    {
        real_->onReadyRead = [this] {
            if (onReadyRead)
                onReadyRead();
        };
        real_->onBytesWritten = [this] {
            if (onBytesWritten)
                onBytesWritten();
        };
        real_->onError = [this](const QString& error) {
            if (onError)
                onError(error);
        };
    }

    void Open(const QString& portName) override { real_->Open(portName); }
    void Close() override { real_->Close(); }
    bool IsOpen() const override { return real_->IsOpen(); }
    void ClearBuffers() override { real_->ClearBuffers(); }
    void Write(const QByteArray& bytes) override
    {
        tap_.writes.append(bytes);
        if (tap_.beforeWrite)
            tap_.beforeWrite(static_cast<int>(tap_.writes.size()));
        if (tap_.beforeCommand)
            tap_.beforeCommand(SerialTap::CommandOf(bytes));
        if (tap_.loseCommand && tap_.loseCommand(SerialTap::CommandOf(bytes)))
            return;
        real_->Write(bytes);
    }
    qint64 BytesToWrite() const override { return real_->BytesToWrite(); }
    void DropOutput() override { real_->DropOutput(); }
    QByteArray ReadAvailable(qint64 maxBytes) override { return real_->ReadAvailable(maxBytes); }
    qint64 BytesAvailable() const override { return real_->BytesAvailable(); }

private:
    std::unique_ptr<plc::SerialPort> real_;
    SerialTap& tap_;
};

// Tapped ports for a station's environment, each wrapping one `makeReal` makes (Qt SerialPort
// without it). The tap outlives the ports.
inline plc::SerialPortFactory TappedSerialPorts(SerialTap& tap, plc::SerialPortFactory makeReal = {})
{
    return [&tap, makeReal] {
        return std::make_unique<TappedSerialPort>(tap, makeReal ? makeReal() : plc::CreateQtSerialPort());
    };
}
