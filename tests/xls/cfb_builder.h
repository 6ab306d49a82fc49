#pragma once
// Builds compound files sector by sector for tests, with the layout choices a reader must cope
// with (512- or 4096-byte sectors, a stream in the mini stream, allocation-table sectors listed
// in DIFAT sectors) and the offsets a test needs to damage them. Written from the published
// format, apart from the module's own writer, so that each checks the other.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace xls_test {

struct CfbLayout {
    int sectorShift = 9;      // 9: 512-byte sectors (version 3); 12: 4096 (version 4)
    bool miniStream = false;  // put the stream in the mini stream (it must be < 4096 bytes);
                              // else one shorter than 4096 bytes is padded to 4096
    int extraFatSectors = 0;  // unused FAT sectors added so that more than 109 need DIFAT
    QString streamName = QStringLiteral("Workbook");
    // The mini stream's size given as the bytes the stream uses, not whole mini sectors (as a
    // Ruby writer does).
    bool exactMiniStreamSize = false;
};

struct BuiltCfb {
    QByteArray bytes;
    uint32_t sectorSize = 0;
    uint32_t firstStreamSector = 0;  // first sector of the stream (of the mini stream if mini)
    uint32_t streamSectors = 0;
    uint32_t firstFatSector = 0;
    uint32_t directorySector = 0;
    uint32_t difatSectors = 0;
    // Byte offset of sector s in the file, and of FAT entry e.
    qsizetype SectorOffset(uint32_t s) const { return qsizetype(s + 1) * sectorSize; }
    qsizetype FatEntryOffset(uint32_t e) const
    {
        return SectorOffset(firstFatSector + e / (sectorSize / 4)) + 4 * (e % (sectorSize / 4));
    }
    // Directory entry 1 is the stream.
    qsizetype StreamEntryOffset() const { return SectorOffset(directorySector) + 128; }
};

BuiltCfb BuildCfb(const QByteArray& stream, const CfbLayout& layout);

void PutLe32(QByteArray& bytes, qsizetype offset, uint32_t value);

}  // namespace xls_test
