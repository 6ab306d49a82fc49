/*
 * Builds a version 3 compound file with 512-byte sectors that holds one stream below the root. The
 * layout is the header, the stream's sectors from sector 0, one directory sector, then the FAT
 * sectors and the DIFAT sectors. It has no mini stream or mini FAT.
 */
#include "xls/compound_file_writer.h"

#include "xls/byte_view.h"
#include "xls/compound_file.h"

namespace xls {

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kPerSector = kSector / 4;

// Writes one 128-byte entry with no siblings. Names are cut to 31 UTF-16 units, and the length
// field counts bytes with the terminating NUL, or 0 for an empty name.
void PutDirectoryEntry(std::string& out, const QString& name, uint8_t type, uint32_t child, uint32_t start,
                       uint32_t size)
{
    const size_t begin = out.size();
    out.append(128, '\0');
    const int chars = std::min<int>(int(name.size()), 31);
    for (int i = 0; i < chars; ++i)
        SetU16(out, begin + 2 * size_t(i), name[i].unicode());
    SetU16(out, begin + 64, uint16_t(chars ? 2 * chars + 2 : 0));
    out[begin + 66] = char(type);
    out[begin + 67] = char(type ? 1 : 0);  // black
    SetU32(out, begin + 68, cfb::kNoStream);
    SetU32(out, begin + 72, cfb::kNoStream);
    SetU32(out, begin + 76, child);
    SetU32(out, begin + 116, start);
    SetU32(out, begin + 120, size);
}

}  // namespace

std::string WriteCompoundFile(const QString& streamName, std::string stream)
{
    // Padding to 4096 keeps the stream at the mini cutoff or above, so readers take it from
    // regular sectors.
    if (stream.size() < 4096)
        stream.resize(4096, '\0');
    if (stream.size() > 0x7FFFF000)
        throw Error("workbook too large to save");
    const uint32_t streamSectors = uint32_t((stream.size() + kSector - 1) / kSector);
    stream.resize(size_t(streamSectors) * kSector, '\0');
    const uint32_t dirSectors = 1;

    // FAT sectors cover every sector, themselves and the DIFAT sectors included.
    uint32_t fatSectors = 1, difatSectors = 0;
    // The FAT must also cover its own sectors, so the counts are repeated until stable. 1000
    // stream sectors give total 1002, 8 FAT sectors, then total 1009, still 8. Each DIFAT sector
    // holds 127 FAT numbers beyond the header's 109.
    for (;;) {
        const uint32_t total = streamSectors + dirSectors + fatSectors + difatSectors;
        const uint32_t needFat = (total + kPerSector - 1) / kPerSector;
        const uint32_t needDifat = needFat > 109 ? (needFat - 109 + kPerSector - 2) / (kPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const uint32_t dirStart = streamSectors;
    const uint32_t fatStart = dirStart + dirSectors;
    const uint32_t difatStart = fatStart + fatSectors;
    const uint32_t total = difatStart + difatSectors;

    std::string out;
    out.reserve(size_t(total + 1) * kSector);
    out.append(reinterpret_cast<const char*>(cfb::kSignature), 8);
    out.append(16, '\0');  // class id
    PutU16(out, 0x003E);   // minor version
    PutU16(out, 0x0003);   // major version
    PutU16(out, 0xFFFE);   // byte order
    PutU16(out, 9);        // sector shift
    PutU16(out, 6);        // mini sector shift
    out.append(6, '\0');
    PutU32(out, 0);  // directory sectors (version 3: 0)
    PutU32(out, fatSectors);
    PutU32(out, dirStart);
    PutU32(out, 0);                 // transaction signature
    PutU32(out, 4096);              // mini stream cutoff
    PutU32(out, cfb::kEndOfChain);  // mini FAT
    PutU32(out, 0);
    PutU32(out, difatSectors ? difatStart : cfb::kEndOfChain);
    PutU32(out, difatSectors);
    for (uint32_t i = 0; i < 109; ++i)
        PutU32(out, i < fatSectors ? fatStart + i : cfb::kFreeSector);

    out.append(stream);

    // The root's child is entry 1, the stream; its end-of-chain start and zero size mean no mini
    // stream.
    PutDirectoryEntry(out, QStringLiteral("Root Entry"), 5, 1, cfb::kEndOfChain, 0);
    PutDirectoryEntry(out, streamName, 2, cfb::kNoStream, 0, uint32_t(stream.size()));
    // Two empty entries fill the directory sector's four slots.
    for (int i = 2; i < 4; ++i)
        PutDirectoryEntry(out, QString(), 0, cfb::kNoStream, 0, 0);

    // FAT entries not set below stay free, including those past the last sector.
    std::vector<uint32_t> fat(size_t(fatSectors) * kPerSector, cfb::kFreeSector);
    for (uint32_t s = 0; s < streamSectors; ++s)
        fat[s] = s + 1 < streamSectors ? s + 1 : cfb::kEndOfChain;
    fat[dirStart] = cfb::kEndOfChain;
    for (uint32_t s = 0; s < fatSectors; ++s)
        fat[fatStart + s] = cfb::kFatSector;
    for (uint32_t s = 0; s < difatSectors; ++s)
        fat[difatStart + s] = cfb::kDifatSector;
    for (uint32_t v : fat)
        PutU32(out, v);

    // DIFAT sectors continue the FAT sector list from number 109; each one's last slot links to
    // the next.
    uint32_t nextFat = 109;
    for (uint32_t d = 0; d < difatSectors; ++d) {
        for (uint32_t i = 0; i < kPerSector - 1; ++i, ++nextFat)
            PutU32(out, nextFat < fatSectors ? fatStart + nextFat : cfb::kFreeSector);
        PutU32(out, d + 1 < difatSectors ? difatStart + d + 1 : cfb::kEndOfChain);
    }
    return out;
}

}  // namespace xls
