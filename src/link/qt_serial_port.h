#pragma once
// The Host Link serial port on Qt SerialPort, without waiting: input, written output and errors
// come through the port's signals on the thread that made it.

#include "link/serial_port.h"

#include <memory>

namespace plc {

std::unique_ptr<SerialPort> CreateQtSerialPort();

}  // namespace plc
