#pragma once
// Reading the compound file (OLE2 structured storage) that holds an Excel 97-2003 workbook:
// header, sector allocation table with its extension sectors, mini stream, directory. Every
// chain is checked for loops and sectors outside the file; stream sizes are capped by the file.

#include "xls/byte_view.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xls {

struct DirectoryEntry {
    QString name;
    uint8_t type = 0;  // 0 unused, 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0;
    uint32_t start = 0;
    uint64_t size = 0;
};

// A stream's bytes: a view into the file when its sectors follow one another, else a copy.
class StreamBytes {
public:
    explicit StreamBytes(ByteView inFile) : view_(inFile) {}
    explicit StreamBytes(std::string copy) : copy_(std::move(copy)), copied_(true) {}
    ByteView Bytes() const { return copied_ ? ByteView(copy_.data(), copy_.size()) : view_; }

private:
    ByteView view_;
    std::string copy_;
    bool copied_ = false;
};

class CompoundFile {
public:
    // Parses the header, the allocation tables and the directory. Throws Error.
    explicit CompoundFile(ByteView file);

    // The stream of that name directly below the root storage (names compare without case),
    // or nothing when there is none.
    // The bytes may point into the file given to the constructor.
    std::optional<StreamBytes> ReadRootStream(const QString& name) const;

    const std::vector<DirectoryEntry>& Directory() const { return directory_; }
    uint32_t SectorSize() const { return sectorSize_; }

private:
    // size: the stream's length; without one the chain is read to its end-of-chain mark.
    std::string ReadChain(uint32_t start, std::optional<uint64_t> size, const char* what) const;
    StreamBytes ReadStream(uint32_t start, uint64_t size, const char* what) const;
    std::string ReadMiniChain(uint32_t start, uint64_t size) const;
    std::vector<uint32_t> FollowChain(uint32_t start, const std::vector<uint32_t>& table, uint64_t count,
                                      uint64_t limit, const char* what) const;
    ByteView Sector(uint32_t sector, const char* what) const;

    ByteView file_;
    uint32_t sectorSize_ = 512;
    uint32_t miniSectorSize_ = 64;
    uint32_t miniCutoff_ = 4096;
    uint16_t majorVersion_ = 3;
    uint64_t sectorCount_ = 0;  // sectors present in the file (a short last one counts)
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<DirectoryEntry> directory_;
    std::string miniStream_;
};

namespace cfb {
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
}  // namespace cfb

}  // namespace xls
