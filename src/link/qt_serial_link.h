#pragma once
// The Host Link serial port on Qt SerialPort, used blocking (no event loop needed).

#include "link/serial_link.h"

#include <memory>

namespace plc {

std::unique_ptr<SerialLink> CreateQtSerialLink();

}  // namespace plc
