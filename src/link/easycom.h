#pragma once
// The vendor's serial communication library, as a station calls it. The vendor's library is
// loaded by name at run time from the program's directory. A built-in simulated machine that
// answers the same calls with the same object codes and indexes is used only when the settings
// store asks for it ([easycom] machine=builtin): a missing library never turns into a machine
// that is not there.
#include <QString>

#include <cstdint>
#include <memory>

namespace sim {
class Machine;
}

namespace plc {

class EasyCom {
public:
    virtual ~EasyCom() = default;
    virtual int32_t Open_ComPort(uint8_t port, int32_t baudRate) = 0;
    virtual int32_t Close_ComPort() = 0;
    virtual int32_t Read_Object_Value(int32_t zero, int32_t objectCode, int32_t index, void* buffer) = 0;
    virtual int32_t Write_Object_Value(int32_t zero, int32_t objectCode, int32_t index, int32_t length,
                                       void* data) = 0;
    // True for the built-in simulated machine: the station then says so to the operator.
    virtual bool IsSimulated() const = 0;
    // Whether a call may wait on a line (the vendor's library does): such calls are made on a
    // thread of their own, never on the window's. The built-in machine answers at once.
    virtual bool CallsMayWait() const { return !IsSimulated(); }
};

// Where the stations' vendor-library calls go: the library the program chose.
class EasyComSource {
public:
    virtual ~EasyComSource() = default;
    // The library for a connection about to be made; nullptr when there is none, and `whyNot`
    // then says why in the operator's language.
    virtual EasyCom* Library(QString& whyNot) = 0;
};

// The program's choice, made once from the settings store: the built-in machine when
// [easycom] machine=builtin, else the vendor's library (looked for at the first connection and
// kept for the program's life, or its absence with the reason).
class ChosenEasyCom final : public EasyComSource {
public:
    // builtIn: the built-in machine's library when the settings chose it, else nullptr.
    explicit ChosenEasyCom(EasyCom* builtIn) : builtIn_(builtIn) {}
    ~ChosenEasyCom() override;
    EasyCom* Library(QString& whyNot) override;

private:
    EasyCom* builtIn_;
    bool looked_ = false;
    std::unique_ptr<EasyCom> vendor_;
    QString missing_;
};

// Reads [easycom] machine from the settings store: true for "builtin". A store that cannot be
// read counts as no choice.
bool BuiltInMachineChosen();

// The 4-byte buffer through which every vendor-library object read and the reset write pass,
// for all stations alike. Used only by the thread that makes the library's calls.
extern uint8_t EasyComBuffer[4];

}  // namespace plc
