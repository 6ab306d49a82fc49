#include "link/easycom.h"

#include "common/settings.h"
#include "link/easycom_builtin.h"
#include "link/easycom_status.h"
#include "link/easycom_vendor.h"

#include <memory>

namespace plc {

uint8_t EasyComBuffer[4] = {0, 0, 0, 0};

namespace {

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
    static const std::unique_ptr<EasyCom> library = LoadVendorEasyCom(reason);
    whyNot = reason;
    return library.get();
}

}  // namespace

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

void SetEasyCom(EasyCom* easyCom) { installed = easyCom; }

}  // namespace plc
