#pragma once
// The real serial port with a tap: it keeps every frame written and can run a step just before
// a given write (for example, to make the simulated PLC misbehave on the second frame only).

#include "link/easy_connection.h"
#include "link/qt_serial_link.h"

#include <QByteArrayList>
#include <functional>

struct SerialTap {
    QByteArrayList writes;
    QByteArrayList reads;
    std::function<void(int writeNumber)> beforeWrite;   // writeNumber counts from 1

    // The command texts written, without "@00", FCS, "*", CR and NUL: "RR12050001" ...
    QStringList Commands() const
    {
        QStringList texts;
        for (const QByteArray& frame : writes) {
            if (frame.startsWith("@00") && frame.endsWith(QByteArray("*\r\0", 3)) && frame.size() >= 8)
                texts.append(QString::fromLatin1(frame.mid(3, frame.size() - 8)));
            else
                texts.append(QStringLiteral("<unframed>") + QString::fromLatin1(frame.toHex()));
        }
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
        real_->Write(bytes);
    }
    QByteArray Read(int maxChars) override
    {
        QByteArray bytes = real_->Read(maxChars);
        tap_.reads.append(bytes);
        return bytes;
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
