#pragma once
// The vendor's serial communication library, as the station panel calls it. The vendor's library
// is loaded by name at run time from the program's directory. A built-in simulated machine that
// answers the same calls with the same object codes and indexes is used only when the settings
// store asks for it ([easycom] machine=builtin): a missing library never turns into a machine
// that is not there.
#include <QString>

#include <cstdint>

namespace plc {

class EasyCom {
public:
    virtual ~EasyCom() = default;
    virtual int32_t Open_ComPort(uint8_t port, int32_t baudRate) = 0;
    virtual int32_t Close_ComPort() = 0;
    virtual int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) = 0;
    virtual int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                                       void* data) = 0;
    // True for the built-in simulated machine: the panel then says so to the operator.
    virtual bool IsSimulated() const = 0;
};

// Chooses the library for the connections to come (a station's Connect calls it): one installed
// by SetEasyCom, else the built-in machine when the settings store says [easycom] machine=builtin,
// else the vendor's library. nullptr when the vendor's library is missing or lacks one of its
// four functions; `whyNot` then says which, in the operator's language. May throw when the
// settings store cannot be read.
EasyCom* ChooseEasyCom(QString& whyNot);
// The library in use: one installed by SetEasyCom, else the last one ChooseEasyCom chose, else a
// library that refuses every call as a port that is not open.
EasyCom& CurrentEasyCom();
// Installs another implementation (not owned), for tests; nullptr returns to the default.
void SetEasyCom(EasyCom* easyCom);

// The 4-byte buffer through which every vendor-library object read and the reset write pass,
// for all stations alike.
extern uint8_t EasyComBuffer[4];

}  // namespace plc
