#pragma once
// The vendor's serial communication library, as the station panel calls it. When the vendor's
// library is installed beside the program it is loaded by name at run time; otherwise a built-in
// simulated machine answers the same calls with the same object codes and indexes.

#include <cstdint>

namespace sim {
class Machine;
}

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

// The library in use: the vendor's when it loads, else the built-in machine.
EasyCom& CurrentEasyCom();
// Installs another implementation (not owned), for tests; nullptr returns to the default.
void SetEasyCom(EasyCom* easyCom);

// The 4-byte buffer through which every vendor-library object read and the reset write pass,
// for all stations alike.
extern uint8_t EasyComBuffer[4];

// The machine behind the built-in simulated library (one for the program), for tests and the
// demo: they set its counter, guard and run switch.
sim::Machine& BuiltInMachine();
