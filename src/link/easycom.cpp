#include "link/easycom.h"

#include "common/settings.h"
#include "link/easycom_vendor.h"

namespace plc {

uint8_t EasyComBuffer[4] = {0, 0, 0, 0};

ChosenEasyCom::~ChosenEasyCom() = default;

EasyCom* ChosenEasyCom::Library(QString& whyNot)
{
    whyNot.clear();
    if (builtIn_ != nullptr)
        return builtIn_;
    // The vendor's library is looked for once; what was found (or why not) holds for the
    // program's life.
    if (!looked_) {
        looked_ = true;
        vendor_ = LoadVendorEasyCom(missing_);
    }
    if (!vendor_)
        whyNot = missing_;
    return vendor_.get();
}

bool BuiltInMachineChosen()
{
    try {
        return ReadSetting(QStringLiteral("easycom"), QStringLiteral("machine"), QString()) ==
               QStringLiteral("builtin");
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace plc
