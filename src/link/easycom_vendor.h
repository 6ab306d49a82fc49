#pragma once
// The vendor's serial communication library, loaded by name at run time from the program's own
// directory (never from the search path).
#include "link/easycom.h"

#include <QString>
#include <memory>

namespace plc {

// Loads the library and resolves its four functions; nullptr when the library is missing, cannot
// be loaded or lacks a function, and `whyNot` then says which, in the operator's language.
std::unique_ptr<EasyCom> LoadVendorEasyCom(QString& whyNot);

}  // namespace plc
