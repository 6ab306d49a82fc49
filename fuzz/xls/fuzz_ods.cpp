// Fuzzes the .ods reader: the input is content.xml of a spreadsheet package.

#include "fuzz_package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReadLikeTheCutList(StoredZip({
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
        {"content.xml", QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))},
    }));
    return 0;
}
