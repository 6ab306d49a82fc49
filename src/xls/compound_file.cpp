/*
 * Reads a compound file held in memory and hands out the streams directly below its root. The
 * constructor checks the header, gathers the FAT sector numbers from the header and the DIFAT
 * chain, and builds the FAT. It then reads the directory chain into entries and, when the root has
 * a size, loads the mini stream and the mini FAT. ReadRootStream walks the root's children and
 * reads a match through ReadMiniChain or ReadStream. All chain walks go through FollowChain, which
 * throws Error on loops, marks or sectors outside the table.
 */
#include "xls/compound_file.h"

#include <algorithm>

namespace xls {

namespace {

// Eight upper-case hex digits behind "0x", so the end-of-chain mark prints as "0xFFFFFFFE".
std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

}  // namespace

CompoundFile::CompoundFile(ByteView file) : file_(file)
{
    // The header block is 512 bytes whatever the sector size, so a shorter file cannot hold one.
    if (file.size() < 512)
        throw Error("not an Excel workbook: file of " + std::to_string(file.size()) +
                        " bytes is shorter than a compound file header",
                    Error::Kind::NotAWorkbook);
    if (std::memcmp(file.data(), cfb::kSignature, 8) != 0)
        throw Error("not an Excel workbook: no compound file signature", Error::Kind::NotAWorkbook);
    const ByteView header = file.Sub(0, 512, "compound file header");
    majorVersion_ = header.U16(26, "major version");
    const uint16_t byteOrder = header.U16(28, "byte order");
    const uint16_t sectorShift = header.U16(30, "sector shift");
    const uint16_t miniShift = header.U16(32, "mini sector shift");
    if (byteOrder != 0xFFFE)
        throw Error("compound file header: byte order mark " + Hex(byteOrder) + " is not 0xFFFE");
    // Only version 3 with 512-byte sectors and version 4 with 4096-byte sectors are taken.
    if (!((majorVersion_ == 3 && sectorShift == 9) || (majorVersion_ == 4 && sectorShift == 12)))
        throw Error("compound file header: version " + std::to_string(majorVersion_) + " with sector shift " +
                    std::to_string(sectorShift) + " is not supported");
    if (miniShift != 6)
        throw Error("compound file header: mini sector shift " + std::to_string(miniShift) + " is not 6");
    sectorSize_ = 1u << sectorShift;
    miniSectorSize_ = 1u << miniShift;
    miniCutoff_ = header.U32(56, "mini stream cutoff");
    if (miniCutoff_ != 4096)
        throw Error("compound file header: mini stream cutoff " + std::to_string(miniCutoff_) +
                    " is not 4096");
    // The header fills the whole first sector (4096 bytes in version 4), so sector 0 starts at
    // sectorSize_.
    if (file.size() <= sectorSize_)
        throw Error("compound file truncated: no sector after the header");
    // Rounds up, so a short last sector counts: 1512 bytes with 512-byte sectors gives (1000 +
    // 511) / 512 = 2 sectors, the second holding 488 bytes.
    sectorCount_ = (file.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;

    const uint32_t fatSectorCount = header.U32(44, "FAT sector count");
    const uint32_t firstDirectory = header.U32(48, "first directory sector");
    const uint32_t firstMiniFat = header.U32(60, "first mini FAT sector");
    const uint32_t miniFatCount = header.U32(64, "mini FAT sector count");
    uint32_t difatSector = header.U32(68, "first DIFAT sector");
    const uint32_t difatCount = header.U32(72, "DIFAT sector count");
    // Bounding the counts by the file's sectors keeps a damaged header from reserving huge vectors
    // or looping long.
    if (fatSectorCount == 0 || fatSectorCount > sectorCount_)
        throw Error("compound file header: " + std::to_string(fatSectorCount) + " FAT sectors in a file of " +
                    std::to_string(sectorCount_) + " sectors");
    if (difatCount > sectorCount_)
        throw Error("compound file header: " + std::to_string(difatCount) + " DIFAT sectors in a file of " +
                    std::to_string(sectorCount_) + " sectors");

    // The sectors of the allocation table: 109 in the header, the rest in DIFAT sectors.
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(fatSectorCount);
    // The header holds up to 109 FAT sector numbers from offset 76; unused slots beyond
    // fatSectorCount are not read.
    for (uint32_t i = 0; i < 109 && fatSectors.size() < fatSectorCount; ++i)
        fatSectors.push_back(header.U32(76 + 4 * i, "header DIFAT"));
    std::vector<bool> seenDifat(sectorCount_, false);
    // The last four bytes of each DIFAT sector link to the next one, so a 512-byte sector gives
    // 127 entries.
    const uint32_t perDifat = sectorSize_ / 4 - 1;
    uint32_t difatRead = 0;
    while (fatSectors.size() < fatSectorCount) {
        if (difatSector >= sectorCount_)
            throw Error("compound file: DIFAT sector " + Hex(difatSector) +
                        " outside the file (needed for FAT sector " + std::to_string(fatSectors.size()) +
                        ")");
        // Both the seen set and the header's DIFAT count stop a looping or overlong chain.
        if (seenDifat[difatSector] || difatRead >= difatCount)
            throw Error("compound file: DIFAT chain loops or exceeds its count at sector " +
                        std::to_string(difatSector));
        seenDifat[difatSector] = true;
        ++difatRead;
        const ByteView s = Sector(difatSector, "DIFAT sector");
        for (uint32_t i = 0; i < perDifat && fatSectors.size() < fatSectorCount; ++i)
            fatSectors.push_back(s.U32(4 * size_t(i), "DIFAT entry"));
        difatSector = s.U32(4 * size_t(perDifat), "next DIFAT sector");
    }

    const uint32_t perSector = sectorSize_ / 4;
    // The FAT is indexed by sector number, 128 entries per 512-byte FAT sector; Sector rejects FAT
    // sector numbers outside the file.
    fat_.reserve(size_t(fatSectorCount) * perSector);
    for (uint32_t i = 0; i < fatSectorCount; ++i) {
        const ByteView s = Sector(fatSectors[i], "FAT sector");
        for (uint32_t j = 0; j < perSector; ++j)
            fat_.push_back(s.U32(4 * size_t(j), "FAT entry"));
    }

    // The directory has no size of its own (version 3): follow its chain to the end.
    const std::string dir = ReadChain(firstDirectory, std::nullopt, "directory");
    const ByteView dv(dir.data(), dir.size());
    // Entries are 128 bytes each; a partial entry at the end is ignored.
    for (size_t off = 0; off + 128 <= dir.size(); off += 128) {
        const ByteView e = dv.Sub(off, 128, "directory entry");
        DirectoryEntry entry;
        // The stored length counts bytes including the terminating NUL: "Workbook" is stored as
        // 18, giving 18 / 2 - 1 = 8 characters; a length of 0 or 1 gives no name.
        const uint16_t nameBytes = std::min<uint16_t>(e.U16(64, "name length"), 64);
        const int nameChars = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
        for (int i = 0; i < nameChars; ++i) {
            const char16_t c = char16_t(e.U16(2 * size_t(i), "name"));
            if (c == 0)
                break;
            entry.name.append(QChar(c));
        }
        entry.type = e.U8(66, "object type");
        entry.left = e.U32(68, "left sibling");
        entry.right = e.U32(72, "right sibling");
        entry.child = e.U32(76, "child");
        entry.start = e.U32(116, "starting sector");
        // Version 3 sizes are 32 bits; the upper half of the field is not read.
        entry.size = majorVersion_ == 3 ? e.U32(120, "stream size") : e.U64(120, "stream size");
        directory_.push_back(entry);
    }
    // ReadRootStream starts from directory_[0], so it must be the root storage.
    if (directory_.empty() || directory_[0].type != 5)
        throw Error("compound file: the first directory entry is not the root storage");

    // Small streams live in the mini stream, which is the root entry's own stream.
    const DirectoryEntry& root = directory_[0];
    // Without a root stream there are no mini sectors, and miniFat_ stays empty.
    if (root.size > 0) {
        miniStream_ = ReadChain(root.start, root.size, "mini stream");
        if (miniFatCount > sectorCount_)
            throw Error("compound file header: " + std::to_string(miniFatCount) +
                        " mini FAT sectors in a file of " + std::to_string(sectorCount_) + " sectors");
        // The mini FAT chain is read to its end mark; its header count is only bounded, not
        // matched.
        const std::string mf = ReadChain(firstMiniFat, std::nullopt, "mini FAT");
        const ByteView mv(mf.data(), mf.size());
        miniFat_.reserve(mf.size() / 4);
        for (size_t off = 0; off + 4 <= mf.size(); off += 4)
            miniFat_.push_back(mv.U32(off, "mini FAT entry"));
    }
}

ByteView CompoundFile::Sector(uint32_t sector, const char* what) const
{
    if (sector >= sectorCount_)
        throw Error(std::string("compound file: ") + what + " " + Hex(sector) + " is outside the file of " +
                    std::to_string(sectorCount_) + " sectors");
    // Sector n starts at (n + 1) * sectorSize_ because the header takes the first sector's room.
    const size_t offset = size_t(sector + 1) * sectorSize_;
    // sector < sectorCount_ puts offset inside the file, so only the last sector can come out
    // shorter than sectorSize_.
    const size_t length = std::min<size_t>(sectorSize_, file_.size() - offset);
    return file_.Sub(offset, length, what);
}

// The chain from start in table: count entries when count > 0, else up to the end-of-chain mark.
// limit caps its length (a longer chain means a loop or a damaged table).
std::vector<uint32_t> CompoundFile::FollowChain(uint32_t start, const std::vector<uint32_t>& table,
                                                uint64_t count, uint64_t limit, const char* what) const
{
    std::vector<uint32_t> chain;
    std::vector<bool> seen(table.size(), false);
    uint32_t s = start;
    // With table {1, end-of-chain} and start 0, count 0 yields {0, 1}; count 3 throws at the end
    // mark after two.
    while (count == 0 || chain.size() < count) {
        if (s == cfb::kEndOfChain) {
            if (count == 0)
                break;
            throw Error(std::string("compound file: ") + what + " chain ends after " +
                        std::to_string(chain.size()) + " sectors, " + std::to_string(count) + " needed");
        }
        // Values above kMaxRegularSector are the free, FAT and DIFAT marks, never part of a chain.
        if (s >= table.size() || s > cfb::kMaxRegularSector)
            throw Error(std::string("compound file: ") + what + " chain points to sector " + Hex(s) +
                        " outside the allocation table");
        if (seen[s] || chain.size() >= limit)
            throw Error(std::string("compound file: ") + what + " chain loops at sector " +
                        std::to_string(s));
        seen[s] = true;
        chain.push_back(s);
        s = table[s];
    }
    return chain;
}

std::string CompoundFile::ReadChain(uint32_t start, std::optional<uint64_t> size, const char* what) const
{
    // No stream can be longer than all the sectors the file has.
    const uint64_t capacity = sectorCount_ * sectorSize_;
    if (size && *size > capacity)
        throw Error(std::string("compound file: ") + what + " of " + std::to_string(*size) +
                    " bytes is larger than the file");
    if (size && *size == 0)
        return {};
    // A 1000-byte stream needs (1000 + 511) / 512 = 2 sectors; no size means follow to the end
    // mark.
    const uint64_t count = size ? (*size + sectorSize_ - 1) / sectorSize_ : 0;
    const std::vector<uint32_t> chain = FollowChain(start, fat_, count, sectorCount_, what);
    std::string out(chain.size() * sectorSize_, '\0');
    char* dst = out.data();
    for (uint32_t s : chain) {
        const ByteView v = Sector(s, what);
        std::memcpy(dst, v.data(), v.size());  // a short last sector leaves zeros
        // The write position moves by a full sector even for a short one, keeping each sector at
        // its place in the output.
        dst += sectorSize_;
    }
    if (size)
        out.resize(*size);
    return out;
}

std::string CompoundFile::ReadMiniChain(uint32_t start, uint64_t size) const
{
    if (size == 0)
        return {};
    const uint64_t count = (size + miniSectorSize_ - 1) / miniSectorSize_;
    // The mini stream may end inside its last mini sector: some writers give its exact length.
    // What counts is that every byte a stream needs is there.
    const uint64_t available = (miniStream_.size() + miniSectorSize_ - 1) / miniSectorSize_;
    if (count > available)
        throw Error("compound file: stream of " + std::to_string(size) +
                    " bytes is larger than the mini stream");
    const std::vector<uint32_t> chain = FollowChain(start, miniFat_, count, available, "mini stream");
    std::string out;
    out.reserve(size);
    for (uint32_t s : chain) {
        // The last piece may be short: a 100-byte stream takes 64 bytes, then 36.
        const size_t need = size_t(std::min<uint64_t>(miniSectorSize_, size - out.size()));
        // Needed because the mini stream may be shorter than its counted mini sectors.
        if (uint64_t(s) * miniSectorSize_ + need > miniStream_.size())
            throw Error("compound file: mini sector " + std::to_string(s) + " lies beyond the " +
                        std::to_string(miniStream_.size()) + " bytes of the mini stream");
        // Mini sector s sits at byte s * 64 of the mini stream.
        out.append(miniStream_, size_t(s) * miniSectorSize_, need);
    }
    return out;
}

StreamBytes CompoundFile::ReadStream(uint32_t start, uint64_t size, const char* what) const
{
    const uint64_t capacity = sectorCount_ * sectorSize_;
    if (size > capacity)
        throw Error(std::string("compound file: ") + what + " of " + std::to_string(size) +
                    " bytes is larger than the file");
    if (size == 0)
        return StreamBytes(std::string());
    const uint64_t count = (size + sectorSize_ - 1) / sectorSize_;
    const std::vector<uint32_t> chain = FollowChain(start, fat_, count, sectorCount_, what);
    bool contiguous = true;
    // Contiguous means chain[0], chain[0] + 1, chain[0] + 2 and so on.
    for (size_t i = 1; i < chain.size() && contiguous; ++i)
        contiguous = chain[i] == chain[0] + i;
    const uint64_t offset = uint64_t(chain[0] + 1) * sectorSize_;
    // The bytes must also all be in the file, as a short last sector could leave the tail missing;
    // otherwise ReadChain copies them and pads zeros.
    if (contiguous && offset + size <= file_.size())
        return StreamBytes(file_.Sub(size_t(offset), size_t(size), what));
    return StreamBytes(ReadChain(start, size, what));
}

std::optional<StreamBytes> CompoundFile::ReadRootStream(const QString& name) const
{
    // Walk the root's children (a binary tree through left and right siblings).
    std::vector<bool> seen(directory_.size(), false);
    // Depth-first over the root's children through a stack; storages' own children are never
    // pushed, so only entries directly below the root are found.
    std::vector<uint32_t> pending{directory_[0].child};
    while (!pending.empty()) {
        const uint32_t id = pending.back();
        pending.pop_back();
        // kNoStream marks a missing sibling.
        if (id == cfb::kNoStream)
            continue;
        if (id >= directory_.size())
            throw Error("compound file: directory entry " + std::to_string(id) + " does not exist");
        if (seen[id])
            throw Error("compound file: directory tree loops at entry " + std::to_string(id));
        seen[id] = true;
        const DirectoryEntry& e = directory_[id];
        pending.push_back(e.left);
        pending.push_back(e.right);
        if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Streams under the cutoff of 4096 bytes live in the mini stream, larger ones in
            // regular sectors.
            if (e.size < miniCutoff_)
                return StreamBytes(ReadMiniChain(e.start, e.size));
            return ReadStream(e.start, e.size, "workbook stream");
        }
    }
    return std::nullopt;
}

}  // namespace xls
