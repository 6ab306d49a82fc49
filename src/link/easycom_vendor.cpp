/*
 * Looks for the vendor's library beside the program, loads it with QLibrary and resolves its four
 * exports by name into typed function pointers; after that each EasyCom call goes straight through
 * its pointer. Load stops at the first problem, puts the reason in the operator's language into
 * whyNot and returns nullptr, so a VendorEasyCom that reaches a caller has all four pointers set.
 */
#include "link/easycom_vendor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

// The vendor's exports use the Windows API convention on 32-bit Windows; elsewhere there is one.
#if defined(_WIN32) && !defined(_WIN64)
#define EASYCOM_CALL __stdcall
#else
#define EASYCOM_CALL
#endif

namespace plc {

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
        // Without an application object there is no program directory to ask for, and the empty
        // path is then reported as a missing library.
        const QString programDir =
            QCoreApplication::instance() != nullptr ? QCoreApplication::applicationDirPath() : QString();
        const QString file = QDir(programDir).filePath(FileName());
        // Checking the full file name first lets the reason name the expected file instead of a
        // loader message.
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
            // Only the first missing function is named; the remaining names are still resolved.
            if (function == nullptr && whyNot.isEmpty())
                whyNot = QStringLiteral("a la biblioteca %1 le falta la función %2")
                             .arg(FileName(), QString::fromLatin1(name));
            return function;
        };
        vendor->open_ = reinterpret_cast<OpenComPortFn>(resolve("Open_ComPort"));
        vendor->close_ = reinterpret_cast<CloseComPortFn>(resolve("Close_ComPort"));
        vendor->read_ = reinterpret_cast<ReadObjectValueFn>(resolve("Read_Object_Value"));
        vendor->write_ = reinterpret_cast<WriteObjectValueFn>(resolve("Write_Object_Value"));
        // A single missing function fails the whole load, and the partly resolved object is
        // destroyed here.
        if (!whyNot.isEmpty())
            return nullptr;
        return vendor;
    }

    // No null checks are needed here, because Load never hands out an object with a missing
    // pointer.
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
    // The constructor is private, so Load is the only way to make one.
    explicit VendorEasyCom(const QString& path) : library_(path) {}

    QLibrary library_;
    OpenComPortFn open_ = nullptr;
    CloseComPortFn close_ = nullptr;
    ReadObjectValueFn read_ = nullptr;
    WriteObjectValueFn write_ = nullptr;
};

}  // namespace

std::unique_ptr<EasyCom> LoadVendorEasyCom(QString& whyNot) { return VendorEasyCom::Load(whyNot); }

}  // namespace plc
