#pragma once
// The real serial port with a tap: it keeps every frame written and can run a step just before
// a write goes on the line (for example, to make the simulated PLC misbehave on the second frame
// only, or on the first counter read).

#include "link/easy_connection.h"
#include "link/qt_serial_link.h"

#include <QByteArrayList>
#include <QStringList>
#include <functional>

using namespace plc;

struct SerialTap {
    QByteArrayList writes;
    QByteArrayList reads;
    std::function<void(int writeNumber)> beforeWrite;           // writeNumber counts from 1
    std::function<void(const QString& command)> beforeCommand;  // the command text, as Commands()

    // The command text of a frame, without "@00", FCS, "*", CR and NUL: "RR12050001" ...
    static QString CommandOf(const QByteArray& frame)
    {
        if (frame.startsWith("@00") && frame.endsWith(QByteArray("*\r\0", 3)) && frame.size() >= 8)
            return QString::fromLatin1(frame.mid(3, frame.size() - 8));
        return QStringLiteral("<unframed>") + QString::fromLatin1(frame.toHex());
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

class TappedSerialLink final : public SerialLink {
public:
    explicit TappedSerialLink(SerialTap& tap) : real_(CreateQtSerialLink()), tap_(tap) {}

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
        real_->Write(bytes);
    }
    QByteArray Read(int maxChars) override
    {
        QByteArray bytes = real_->Read(maxChars);
        tap_.reads.append(bytes);
        return bytes;
    }
    QByteArray ReadUntil(int maxChars, const QByteArray& terminator) override
    {
        QByteArray bytes = real_->ReadUntil(maxChars, terminator);
        tap_.reads.append(bytes);
        return bytes;
    }
    qint64 DiscardUntilQuiet(int quietMs, qint64 quietSoFarMs, int capMs) override
    {
        return real_->DiscardUntilQuiet(quietMs, quietSoFarMs, capMs);
    }

private:
    std::unique_ptr<SerialLink> real_;
    SerialTap& tap_;
};

// Installs the tapped port for the life of the object.
class SerialTapInstaller {
public:
    explicit SerialTapInstaller(SerialTap& tap)
    {
        TEasyConnection::SetSerialLinkFactory([&tap] { return std::make_unique<TappedSerialLink>(tap); });
    }
    ~SerialTapInstaller() { TEasyConnection::SetSerialLinkFactory({}); }
    SerialTapInstaller(const SerialTapInstaller&) = delete;
    SerialTapInstaller& operator=(const SerialTapInstaller&) = delete;
};
