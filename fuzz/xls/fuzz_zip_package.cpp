// Fuzzes the zip container and everything behind it with whole files (seeded with real .xlsx
// and .ods packages): damaged directories, headers and deflate streams.

#include "fuzz_package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!bytes.startsWith("PK"))
        bytes.prepend("PK\x03\x04");  // keep to the package readers
    ReadLikeTheCutList(bytes);
    return 0;
}
