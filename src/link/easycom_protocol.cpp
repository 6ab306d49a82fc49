#include "link/easycom_protocol.h"

#include "common/helpers.h"
#include "link/easycom.h"

namespace plc {

namespace {

// Read results of the vendor library.
constexpr int32_t kEasyComDone = 0;
constexpr int32_t kEasyComNotRead = 2;  // the one status that voids the running value

int32_t EasyComBufferAsInt32()
{
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32_t>(EasyComBuffer[i]) << (8 * i);
    return static_cast<int32_t>(raw);
}

uint16_t EasyComBufferAsUInt16() { return static_cast<uint16_t>(EasyComBuffer[0] | (EasyComBuffer[1] << 8)); }

}  // namespace

PlcOpened EasyComProtocol::Open()
{
    PlcOpened opened;
    // The library takes the port as one byte: a number that does not fit would open another
    // port, so it is not passed on.
    if (station_.portNumber < 0 || station_.portNumber > 255)
        return opened;
    // No library, no machine: the built-in one stands in only when it was chosen.
    QString missing;
    EasyCom* library = ChooseEasyCom(missing);
    if (library == nullptr) {
        opened.whyNot = missing;
        return opened;
    }
    opened.code = library->Open_ComPort(static_cast<uint8_t>(station_.portNumber), station_.baudRate);
    opened.simulated = library->IsSimulated();
    return opened;
}

void EasyComProtocol::Close() { CurrentEasyCom().Close_ComPort(); }

std::optional<int32_t> EasyComProtocol::ReadLength(PlcLength which)
{
    const int32_t index = which == PlcLength::Counter ? 50 : 20;
    // A failed read leaves no length: the buffer may hold another read's value.
    std::optional<int32_t> length;
    if (CurrentEasyCom().Read_Object_Value(0, 10, index, EasyComBuffer) == kEasyComDone)
        length = EasyComBufferAsInt32();
    station_.noteExchange(length.has_value());
    return length;
}

PlcWrite EasyComProtocol::WritePreselection(int32_t value)
{
    int32_t copy = value;
    const int32_t r = CurrentEasyCom().Write_Object_Value(0, 10, 20, 4, &copy);
    station_.noteExchange(r == kEasyComDone);
    if (r == kEasyComDone)
        return PlcWrite{true, true, QString()};
    const QString notice = QStringLiteral("Error en PLC para SetPreselection Write_Object_Value = ");
    return PlcWrite{true, false, notice + QString::number(r)};
}

PlcWrite EasyComProtocol::RequestCounterReset()
{
    EasyComBuffer[0] = 1;
    const int32_t r = CurrentEasyCom().Write_Object_Value(0, 4, 44, 1, EasyComBuffer);
    station_.noteExchange(r == kEasyComDone);
    if (r == kEasyComDone)
        return PlcWrite{true, true, QString()};
    return PlcWrite{true, false, QStringLiteral("Error en Write_Object_Value = ") + QString::number(r)};
}

bool EasyComProtocol::ReadState()
{
    EasyCom& library = CurrentEasyCom();
    station_.showActivity(true, false);
    uint8_t block[32] = {};
    library.Read_Object_Value(0, 4, 0, block);
    const bool guardRead = library.Read_Object_Value(0, 0, 1, EasyComBuffer) == kEasyComDone;
    if (guardRead)
        station_.guardClosed = IsBitSet(EasyComBufferAsUInt16(), 9);
    station_.noteExchange(guardRead);
    station_.showActivity(true, false);
    if (library.Read_Object_Value(0, 1, 0, EasyComBuffer) != kEasyComNotRead)
        station_.running = IsBitSet(EasyComBufferAsUInt16(), 0);
    return true;
}

}  // namespace plc
