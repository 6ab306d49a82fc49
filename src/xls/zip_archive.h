#pragma once
// A zip container held in memory (the package of .xlsx and .ods workbooks), read through
// minizip. Nothing from the file is trusted: the number of entries, each entry's inflated size
// and the inflated total are capped, and the bytes actually inflated are counted against the caps
// (a declared size may lie), so a zip bomb is refused instead of filling the memory.

#include "xls/workbook.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

namespace xls {

struct ZipLimits {
    size_t maxEntries = 10000;
    size_t maxEntryBytes = size_t(96) << 20;   // one inflated part
    size_t maxTotalBytes = size_t(192) << 20;  // every part read from one archive together
};

// True when the bytes begin as a zip archive does (a local file header, or the end record of an
// empty archive).
bool LooksLikeZip(const QByteArray& bytes);

// One entry of an archive read as it inflates, for parts too large to hold twice (a worksheet).
// A failure (a cap passed, a damaged entry) ends the reading; ThrowIfFailed() then throws it.
// The entry's sizes and CRC-32 are checked when it has been read to its end (the read that
// gives 0 bytes): a reader must read that far before it trusts what it read.
class ZipEntryReader : public QIODevice {
public:
    ~ZipEntryReader() override;
    bool isSequential() const override { return true; }
    bool atEnd() const override { return finished_ || failure_.has_value(); }
    void ThrowIfFailed() const
    {
        if (failure_)
            throw *failure_;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    friend class ZipArchive;
    ZipEntryReader() = default;
    void Fail(Error error);

    void* zip_ = nullptr;
    size_t* totalRead_ = nullptr;
    std::string name_;
    size_t budget_ = 0;
    uint64_t declared_ = 0;
    size_t read_ = 0;
    bool finished_ = false;
    std::optional<Error> failure_;
};

class ZipArchive {
public:
    // Reads the central directory. The bytes are not copied: they must outlive the archive and
    // every reader opened from it. Throws Error: Damaged when the directory cannot be read or
    // names one entry twice (names compared as Contains compares them), TooLarge beyond the
    // entry cap.
    explicit ZipArchive(const QByteArray& bytes, ZipLimits limits = {});
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Entry names compare without regard to case (package part names do) and without a
    // leading slash.
    bool Contains(const QString& name) const;
    // The inflated bytes of an entry; nothing when there is no such entry. Throws Error:
    // TooLarge beyond a size cap, Encrypted for a protected entry, Damaged when the entry does
    // not inflate to exactly its declared bytes and checksum.
    std::optional<QByteArray> Read(const QString& name);
    // The same, read as it inflates; nothing when there is no such entry. One entry at a time:
    // the reader must be gone before the archive is read again. Throws Error as Read does for
    // what is known before inflating.
    std::unique_ptr<ZipEntryReader> Open(const QString& name);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xls
