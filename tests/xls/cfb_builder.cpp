/*
 * Lays out a compound file in sector order: header, then the stream or mini stream, mini FAT, a
 * single directory sector, FAT and DIFAT. BuiltCfb records where each part starts, so that tests
 * can find bytes to damage. BuildCfb first sizes every region, repeating until the FAT and DIFAT
 * counts cover all sectors including their own. It then appends each region in turn. Entry and the
 * Append helpers write little-endian fields, and PutLe32 overwrites a value in place.
 */
#include "cfb_builder.h"

#include <algorithm>
#include <vector>

namespace xls_test {

namespace {

// Compound-file sector markers: free, end of chain, FAT sector and DIFAT sector.
constexpr uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFat = 0xFFFFFFFD, kDifat = 0xFFFFFFFC;

void Append16(QByteArray& b, uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void Append32(QByteArray& b, uint32_t v)
{
    Append16(b, uint16_t(v & 0xFFFF));
    Append16(b, uint16_t(v >> 16));
}

// Builds a 128-byte directory entry: the UTF-16LE name, its byte length including the terminator,
// the type, no siblings, the child, the start sector and a 64-bit size.
QByteArray Entry(const QString& name, uint8_t type, uint32_t child, uint32_t start, uint64_t size)
{
    QByteArray e(128, '\0');
    for (int i = 0; i < name.size(); ++i) {
        e[2 * i] = char(name[i].unicode() & 0xFF);
        e[2 * i + 1] = char(name[i].unicode() >> 8);
    }
    e[64] = char(name.isEmpty() ? 0 : 2 * name.size() + 2);
    e[66] = char(type);
    // Colour 1 (black) for every entry, so the tree needs no balancing.
    e[67] = 1;
    PutLe32(e, 68, 0xFFFFFFFF);
    PutLe32(e, 72, 0xFFFFFFFF);
    PutLe32(e, 76, child);
    PutLe32(e, 116, start);
    PutLe32(e, 120, uint32_t(size));
    PutLe32(e, 124, uint32_t(size >> 32));
    return e;
}

}  // namespace

void PutLe32(QByteArray& bytes, qsizetype offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

BuiltCfb BuildCfb(const QByteArray& stream, const CfbLayout& layout)
{
    BuiltCfb out;
    // A shift of 9 gives 512-byte sectors; each FAT sector holds ss / 4 entries, for example 128.
    const uint32_t ss = 1u << layout.sectorShift;
    const uint32_t perSector = ss / 4;
    out.sectorSize = ss;

    // Sector plan: stream (or mini stream) | mini FAT | directory | FAT | DIFAT
    QByteArray payload = stream;
    // Outside the mini stream a stream must not be shorter than the mini stream cutoff.
    if (!layout.miniStream && payload.size() < 4096)
        payload.resize(4096, '\0');
    QByteArray miniFat;
    if (layout.miniStream) {
        // Mini sectors are 64 bytes, and their chain runs 0, 1, … and ends with kEnd.
        const uint32_t miniSectors = uint32_t((stream.size() + 63) / 64);
        payload.resize(qsizetype(miniSectors) * 64, '\0');
        for (uint32_t i = 0; i < miniSectors; ++i)
            Append32(miniFat, i + 1 < miniSectors ? i + 1 : kEnd);
        while (miniFat.size() % ss)
            Append32(miniFat, kFree);
    }
    const uint32_t payloadSectors = uint32_t((payload.size() + ss - 1) / ss);
    payload.resize(qsizetype(payloadSectors) * ss, '\0');
    const uint32_t miniFatSectors = uint32_t(miniFat.size() / ss);
    const uint32_t dirSectors = 1;
    uint32_t fatSectors = 1, difatSectors = 0;
    // FAT and DIFAT sectors need entries of their own, so the counts are recomputed until they
    // stop changing. A 4096-byte stream in 512-byte sectors gives 8 + 1 + 1 = 10 sectors, which
    // fit in one FAT sector.
    for (;;) {
        const uint32_t total = payloadSectors + miniFatSectors + dirSectors + fatSectors + difatSectors;
        const uint32_t needFat = (total + perSector - 1) / perSector + uint32_t(layout.extraFatSectors);
        // The header lists 109 FAT sectors, and each DIFAT sector lists perSector − 1 more plus a
        // link to the next.
        const uint32_t needDifat = needFat > 109 ? (needFat - 109 + perSector - 2) / (perSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const uint32_t miniFatStart = payloadSectors;
    const uint32_t dirStart = miniFatStart + miniFatSectors;
    const uint32_t fatStart = dirStart + dirSectors;
    const uint32_t difatStart = fatStart + fatSectors;
    out.firstStreamSector = 0;
    out.streamSectors = payloadSectors;
    out.firstFatSector = fatStart;
    out.directorySector = dirStart;
    out.difatSectors = difatSectors;

    QByteArray header;
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    header.append(reinterpret_cast<const char*>(sig), 8);
    header.append(16, '\0');
    Append16(header, 0x3E);
    // Major version 4 goes with 4096-byte sectors, and 3 with 512.
    Append16(header, layout.sectorShift == 12 ? 4 : 3);
    Append16(header, 0xFFFE);
    Append16(header, uint16_t(layout.sectorShift));
    Append16(header, 6);
    header.append(6, '\0');
    // Version 3 requires the directory sector count to be 0.
    Append32(header, layout.sectorShift == 12 ? dirSectors : 0);
    Append32(header, fatSectors);
    Append32(header, dirStart);
    Append32(header, 0);
    Append32(header, 4096);
    Append32(header, miniFatSectors ? miniFatStart : kEnd);
    Append32(header, miniFatSectors);
    Append32(header, difatSectors ? difatStart : kEnd);
    Append32(header, difatSectors);
    for (uint32_t i = 0; i < 109; ++i)
        Append32(header, i < fatSectors ? fatStart + i : kFree);
    // For 4096-byte sectors, the header is padded to a full sector, which keeps sector s at byte
    // offset (s + 1) × ss.
    header.resize(ss, '\0');

    QByteArray dir;
    if (layout.miniStream) {
        const uint64_t miniStreamSize =
            layout.exactMiniStreamSize ? uint64_t(stream.size()) : uint64_t(payloadSectors) * ss;
        dir += Entry(QStringLiteral("Root Entry"), 5, 1, 0, miniStreamSize);
        dir += Entry(layout.streamName, 2, 0xFFFFFFFF, 0, uint64_t(stream.size()));
    } else {
        dir += Entry(QStringLiteral("Root Entry"), 5, 1, kEnd, 0);
        // The declared size includes the padding up to 4096, which a reader will see as trailing
        // zero bytes.
        dir += Entry(layout.streamName, 2, 0xFFFFFFFF, 0, uint64_t(std::max<qsizetype>(stream.size(), 4096)));
    }
    // Empty entries fill the rest of the single directory sector.
    while (dir.size() < qsizetype(ss))
        dir += Entry(QString(), 0, 0xFFFFFFFF, 0, 0);

    std::vector<uint32_t> fat(size_t(fatSectors) * perSector, kFree);
    for (uint32_t s = 0; s < payloadSectors; ++s)
        fat[s] = s + 1 < payloadSectors ? s + 1 : kEnd;
    for (uint32_t s = 0; s < miniFatSectors; ++s)
        fat[miniFatStart + s] = s + 1 < miniFatSectors ? miniFatStart + s + 1 : kEnd;
    fat[dirStart] = kEnd;
    for (uint32_t s = 0; s < fatSectors; ++s)
        fat[fatStart + s] = kFat;
    for (uint32_t s = 0; s < difatSectors; ++s)
        fat[difatStart + s] = kDifat;
    QByteArray fatBytes;
    for (uint32_t v : fat)
        Append32(fatBytes, v);

    QByteArray difat;
    // DIFAT sectors continue the FAT sector list where the header's 109 entries stop.
    uint32_t next = 109;
    for (uint32_t d = 0; d < difatSectors; ++d) {
        for (uint32_t i = 0; i < perSector - 1; ++i, ++next)
            Append32(difat, next < fatSectors ? fatStart + next : kFree);
        Append32(difat, d + 1 < difatSectors ? difatStart + d + 1 : kEnd);
    }

    out.bytes = header + payload + miniFat + dir + fatBytes + difat;
    return out;
}

}  // namespace xls_test
