#pragma once
// The built-in simulated machine behind the vendor library's four calls, with the vendor's object
// codes and indexes. The console uses it only when the settings store asks for it.
#include "link/easycom.h"

namespace sim {
class Machine;
}

namespace plc {

// The built-in simulated machine's library, whatever the setting (tests wrap it).
EasyCom& BuiltInEasyCom();

// The machine behind the built-in simulated library (one for the program), for tests and the
// demo: they set its counter, guard and run switch.
sim::Machine& BuiltInMachine();

}  // namespace plc
