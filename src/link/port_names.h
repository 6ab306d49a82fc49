#pragma once
// Serial port names. The station file numbers its port as on Windows ("COM" + n); elsewhere the
// settings store (section "ports", e.g. COM1=/dev/ttyUSB0) says which device that is, and
// without an entry COMn means /dev/ttyS(n-1).

#include <QString>

namespace plc {

// The device to open for comName. Names not of the form COM<digits> come back unchanged.
QString ResolvePortName(const QString& comName);

}  // namespace plc
