#include "link/easycom.h"

#include "console/settings.h"
#include "sim/machine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <cstring>
#include <memory>

uint8_t EasyComBuffer[4] = {0, 0, 0, 0};

// The vendor's exports use the Windows API convention on 32-bit Windows; elsewhere there is one.
#if defined(_WIN32) && !defined(_WIN64)
#define EASYCOM_CALL __stdcall
#else
#define EASYCOM_CALL
#endif

namespace {

using OpenComPortFn = int32_t(EASYCOM_CALL*)(uint8_t port, int32_t baudRate);
using CloseComPortFn = int32_t(EASYCOM_CALL*)();
using ReadObjectValueFn = int32_t(EASYCOM_CALL*)(int32_t zero, int32_t objectCode, int32_t index,
                                                 void* buffer);
using WriteObjectValueFn = int32_t(EASYCOM_CALL*)(int32_t zero, int32_t objectCode, int32_t index,
                                                  int32_t length, void* data);

// The vendor's library, loaded from the program's own directory only (never from the search
// path), with its four functions resolved by name.
class VendorEasyCom final : public EasyCom {
public:
    // The library's file name on this system.
    static QString FileName()
    {
#if defined(_WIN32)
        return QStringLiteral("EASY_COM.dll");
#elif defined(__APPLE__)
        return QStringLiteral("libEASY_COM.dylib");
#else
        return QStringLiteral("libEASY_COM.so");
#endif
    }

    // Loads the library and resolves its four functions; nullptr and the reason when that fails.
    static std::unique_ptr<VendorEasyCom> Load(QString& whyNot)
    {
        const QString programDir = QCoreApplication::instance() != nullptr
                                       ? QCoreApplication::applicationDirPath()
                                       : QString();
        const QString file = QDir(programDir).filePath(FileName());
        if (programDir.isEmpty() || !QFileInfo::exists(file)) {
            whyNot = QStringLiteral("falta la biblioteca %1 junto al programa").arg(FileName());
            return nullptr;
        }
        auto vendor = std::unique_ptr<VendorEasyCom>(
            new VendorEasyCom(QDir(programDir).filePath(QStringLiteral("EASY_COM"))));
        if (!vendor->library_.load()) {
            whyNot = QStringLiteral("no se puede cargar la biblioteca %1: %2")
                         .arg(FileName(), vendor->library_.errorString());
            return nullptr;
        }
        const auto resolve = [&](const char* name) {
            QFunctionPointer function = vendor->library_.resolve(name);
            if (function == nullptr && whyNot.isEmpty())
                whyNot = QStringLiteral("a la biblioteca %1 le falta la función %2")
                             .arg(FileName(), QString::fromLatin1(name));
            return function;
        };
        vendor->open_ = reinterpret_cast<OpenComPortFn>(resolve("Open_ComPort"));
        vendor->close_ = reinterpret_cast<CloseComPortFn>(resolve("Close_ComPort"));
        vendor->read_ = reinterpret_cast<ReadObjectValueFn>(resolve("Read_Object_Value"));
        vendor->write_ = reinterpret_cast<WriteObjectValueFn>(resolve("Write_Object_Value"));
        if (!whyNot.isEmpty())
            return nullptr;
        return vendor;
    }

    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override { return open_(port, baudRate); }
    int32_t Close_ComPort() override { return close_(); }
    int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) override
    {
        return read_(zero, objectCode, index, buffer);
    }
    int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override
    {
        return write_(zero, objectCode, index, length, data);
    }
    bool IsSimulated() const override { return false; }

private:
    explicit VendorEasyCom(const QString& path) : library_(path) {}

    QLibrary library_;
    OpenComPortFn open_ = nullptr;
    CloseComPortFn close_ = nullptr;
    ReadObjectValueFn read_ = nullptr;
    WriteObjectValueFn write_ = nullptr;
};

// Status codes of the built-in library.
constexpr int32_t kDone = 0;
constexpr int32_t kBadPort = 1;        // Open_ComPort: port 0
constexpr int32_t kBadSpeed = 2;       // Open_ComPort: speed 0 or negative
constexpr int32_t kNotOpen = 2;        // reads and writes before Open_ComPort (the "not read" status)
constexpr int32_t kUnknownObject = 3;  // object code and index not served
constexpr int32_t kBadLength = 4;      // write of the wrong number of bytes, or no buffer

// Machine words behind the state values, as the PLC program keeps them.
constexpr int kStateWord = 1205;
constexpr uint16_t kStoppedBit = 1u << 3;
constexpr uint16_t kGuardClosedBit = 1u << 10;

void PutLe16(void* buffer, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    std::memcpy(buffer, bytes, sizeof bytes);
}

void PutLe32(uint8_t* bytes, int32_t value)
{
    const auto raw = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
}

int32_t GetLe32(const void* buffer)
{
    uint8_t bytes[4];
    std::memcpy(bytes, buffer, sizeof bytes);
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return static_cast<int32_t>(raw);
}

// The built-in simulated machine behind the library's calls, with the vendor's object codes:
//   10/50 counter (read, 4 bytes LE signed)       10/20 preselection (read and write, 4 bytes)
//   4/44  reset request (write 1 byte, value 1)    4/0   state block (read, 32 bytes)
//   0/1   16-bit value, bit 9 = guard closed       1/0   16-bit value, bit 0 = running
// Guard and running follow the machine's IR 1205, as a Host Link station sees them.
class SimulatedEasyCom final : public EasyCom {
public:
    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override
    {
        if (port == 0)
            return kBadPort;
        if (baudRate <= 0)
            return kBadSpeed;
        open_ = true;
        return kDone;
    }

    int32_t Close_ComPort() override
    {
        open_ = false;
        return kDone;
    }

    int32_t Read_Object_Value(int32_t, int32_t objectCode, int32_t index, void* buffer) override
    {
        if (!open_)
            return kNotOpen;
        if (buffer == nullptr)
            return kBadLength;
        sim::Machine& machine = BuiltInMachine();
        machine.AdvanceToNow();
        const uint16_t state = machine.ReadCio(kStateWord);
        if (objectCode == 10 && index == 50) {
            uint8_t bytes[4];
            PutLe32(bytes, machine.Counter());
            std::memcpy(buffer, bytes, sizeof bytes);
            return kDone;
        }
        if (objectCode == 10 && index == 20) {
            uint8_t bytes[4];
            PutLe32(bytes, machine.Preselection());
            std::memcpy(buffer, bytes, sizeof bytes);
            return kDone;
        }
        if (objectCode == 0 && index == 1) {
            PutLe16(buffer, (state & kGuardClosedBit) ? uint16_t(1u << 9) : uint16_t(0));
            return kDone;
        }
        if (objectCode == 1 && index == 0) {
            PutLe16(buffer, (state & kStoppedBit) ? uint16_t(0) : uint16_t(1));
            return kDone;
        }
        if (objectCode == 4 && index == 0) {
            // The state block: counter, preselection, then the PLC's status words.
            uint8_t block[32] = {};
            PutLe32(block, machine.Counter());
            PutLe32(block + 4, machine.Preselection());
            PutLe16(block + 8, state);
            PutLe16(block + 10, machine.ReadCio(0));
            PutLe16(block + 12, machine.ReadCio(1));
            std::memcpy(buffer, block, sizeof block);
            return kDone;
        }
        return kUnknownObject;
    }

    int32_t Write_Object_Value(int32_t, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override
    {
        if (!open_)
            return kNotOpen;
        if (data == nullptr)
            return kBadLength;
        sim::Machine& machine = BuiltInMachine();
        machine.AdvanceToNow();
        if (objectCode == 10 && index == 20) {
            if (length != 4)
                return kBadLength;
            machine.SetPreselection(GetLe32(data));
            return kDone;
        }
        if (objectCode == 4 && index == 44) {
            if (length != 1)
                return kBadLength;
            uint8_t value = 0;
            std::memcpy(&value, data, 1);
            if (value == 1)
                machine.RequestCounterReset();
            return kDone;
        }
        return kUnknownObject;
    }

    bool IsSimulated() const override { return true; }

private:
    bool open_ = false;
};

// No library to talk through: every call fails as on a port that is not open.
class NoEasyCom final : public EasyCom {
public:
    int32_t Open_ComPort(uint8_t, int32_t) override { return kNotOpen; }
    int32_t Close_ComPort() override { return kDone; }
    int32_t Read_Object_Value(int32_t, int32_t, int32_t, void*) override { return kNotOpen; }
    int32_t Write_Object_Value(int32_t, int32_t, int32_t, int32_t, void*) override { return kNotOpen; }
    bool IsSimulated() const override { return false; }
};

EasyCom* installed = nullptr;
EasyCom* chosen = nullptr;

// The vendor's library is looked for once; what was found (or why not) holds for the program's life.
EasyCom* VendorLibrary(QString& whyNot)
{
    static QString reason;
    static const std::unique_ptr<VendorEasyCom> library = VendorEasyCom::Load(reason);
    whyNot = reason;
    return library.get();
}

}  // namespace

sim::Machine& BuiltInMachine()
{
    static sim::Machine machine;
    return machine;
}

EasyCom& BuiltInEasyCom()
{
    static SimulatedEasyCom library;
    return library;
}

EasyCom* ChooseEasyCom(QString& whyNot)
{
    whyNot.clear();
    if (installed != nullptr)
        return installed;
    if (ReadSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QString()) ==
        QStringLiteral("builtin"))
        chosen = &BuiltInEasyCom();
    else
        chosen = VendorLibrary(whyNot);
    return chosen;
}

EasyCom& CurrentEasyCom()
{
    static NoEasyCom none;
    if (installed != nullptr)
        return *installed;
    return chosen != nullptr ? *chosen : none;
}

void SetEasyCom(EasyCom* easyCom)
{
    installed = easyCom;
}
