#pragma once
// Writing a compound file (version 3, 512-byte sectors) holding one stream below the root.
// Streams shorter than 4096 bytes are padded to 4096 so that they live in regular sectors and no
// mini stream is needed; BIFF readers stop at the last EOF record and ignore the padding.

#include <QString>
#include <string>

namespace xls {

std::string WriteCompoundFile(const QString& streamName, std::string stream);

}  // namespace xls
