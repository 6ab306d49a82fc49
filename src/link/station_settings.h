#pragma once
// A station as the station file describes it, and the link settings the program reads once at
// start-up from the settings store.

#include <QString>
#include <cstdint>

namespace plc {

struct StationSettings {
    QString id = QStringLiteral("KX_Unk_0");  // the window title names it while the station measures
    QString name;                             // shown under the station's picture
    QString machineType;                      // "ZK" and "Q250-RX" are drawn their own way
    int32_t plcKind = 1;                      // 1 vendor library, 4 Host Link, 6 FINS; others never connect
    int32_t portNumber = 0;                   // COM1 = 1; 0 when the station file gives no port
    int32_t baudRate = 0;                     // what the vendor library is told; 0 when not given
    QString netAddress;                       // a FINS PLC's address

    // The port index (from 0) and the vendor library's speed code of the station file: the port
    // number is the index + 1; codes 0-4 are 4800, 9600, 19200, 38400 and 57600 bit/s, any other
    // code leaves the speed as it was. Throws std::runtime_error for an index that has no port
    // number.
    void SetSerial(int32_t portIndex, int32_t speedCode);
};

// Link settings from the settings store, read once by the program.
struct LinkOptions {
    // [hostlink] fast_read=1: a Host Link read ends as soon as the reply's terminator has come,
    // instead of at the end of its time-out.
    bool fastRead = false;
    // The pause between the end of one poll and the beginning of the next. The console polls once
    // a second; test programs that run a machine at many times its speed poll faster.
    int pollIntervalMs = 1000;
};

}  // namespace plc
