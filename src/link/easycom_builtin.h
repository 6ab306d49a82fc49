#pragma once
// The built-in simulated machine behind the vendor library's four calls, with the vendor's object
// codes and indexes. The program uses it only when the settings store asks for it.
#include "link/easycom.h"

#include <memory>

namespace plc {

// The library of the given machine (not owned), on the machine's own clock.
std::unique_ptr<EasyCom> MakeBuiltInEasyCom(sim::Machine& machine);

}  // namespace plc
