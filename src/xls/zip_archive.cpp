/*
 * Presents an in-memory zip archive to minizip through file callbacks, indexes its central
 * directory once, and hands out one streaming reader per entry. The constructor walks the
 * directory and keys each entry by its lower-cased name without leading slashes, storing its
 * position, declared size and encryption bit. Open checks encryption and the declared size against
 * the remaining budget, then moves minizip to the stored position. It gives the reader the
 * archive's shared minizip handle and running total. The reader inflates in chunks, counts the
 * bytes it actually gets against the budget, and checks size and checksum on the final zero-byte
 * read; Read drains such a reader.
 */
#include "xls/zip_archive.h"

#include <minizip/unzip.h>

#include <QHash>
#include <algorithm>
#include <cstring>
#include <string>

namespace xls {

namespace {

// The archive's bytes as a file for minizip: reads and seeks within the buffer, never writes.
struct MemoryFile {
    // position never exceeds size: reads advance it by at most what remains, and seeks past the
    // end are refused.
    const char* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// minizip calls this for each open, and each call gets its own cursor at 0 over the shared buffer,
// freed by CloseMemory. The path argument is ignored because the buffer comes through opaque. Any
// mode other than plain reading returns null, so the open fails.
voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    const auto* source = static_cast<const MemoryFile*>(opaque);
    return new MemoryFile{source->data, source->size, 0};
}

uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // Short reads at the end: with 10 bytes left and 4096 asked, 10 are copied; at the very end,
    // 0.
    const size_t n = std::min<size_t>(size, file->size - file->position);
    std::memcpy(buffer, file->data + file->position, n);
    file->position += n;
    return uLong(n);
}

uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    ZPOS64_T base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = file->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = file->size;
        break;
    default:
        return -1;
    }
    // The offset is unsigned and base never exceeds size, so this test cannot overflow. With size
    // 100, SEEK_END plus 0 gives position 100, while SEEK_END plus 1 and SEEK_SET plus 101 both
    // fail with -1.
    if (offset > file->size - base)
        return -1;
    file->position = size_t(base + offset);
    return 0;
}

int ZCALLBACK CloseMemory(voidpf, voidpf stream)
{
    delete static_cast<MemoryFile*>(stream);
    return 0;
}

int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

// Every name is turned into this key, both when it is indexed and when it is asked for.
// "/XL/Workbook.xml" and "xl/workbook.xml" both become "xl/workbook.xml", and repeated leading
// slashes all go.
QString Key(const QString& name)
{
    QString key = name.toLower();
    while (key.startsWith(u'/'))
        key.remove(0, 1);
    return key;
}

std::string Quoted(const QString& name) { return "\"" + name.toStdString() + "\""; }

}  // namespace

bool LooksLikeZip(const QByteArray& bytes)
{
    return bytes.startsWith(QByteArrayLiteral("PK\x03\x04")) ||
           bytes.startsWith(QByteArrayLiteral("PK\x05\x06"));
}

struct ZipArchive::Impl {
    // io.opaque points at this member, so it must stay at one address; Impl lives on the heap
    // behind impl_, which keeps it fixed for the archive's life.
    MemoryFile source;
    unzFile zip = nullptr;
    ZipLimits limits;
    // Bytes inflated by every reader opened from this archive. Each reader adds to it through a
    // pointer, so the total cap spans all parts read.
    size_t totalRead = 0;
    struct Entry {
        unz64_file_pos position;
        ZPOS64_T declaredSize;
        bool encrypted;
    };
    QHash<QString, Entry> entries;

    ~Impl()
    {
        if (zip)
            unzClose(zip);
    }
};

ZipArchive::ZipArchive(const QByteArray& bytes, ZipLimits limits) : impl_(std::make_unique<Impl>())
{
    impl_->limits = limits;
    impl_->source = MemoryFile{bytes.constData(), size_t(bytes.size()), 0};
    zlib_filefunc64_def io{};
    io.zopen64_file = OpenMemory;
    io.zread_file = ReadMemory;
    io.zwrite_file = WriteMemory;
    io.ztell64_file = TellMemory;
    io.zseek64_file = SeekMemory;
    io.zclose_file = CloseMemory;
    io.zerror_file = ErrorMemory;
    io.opaque = &impl_->source;
    // OpenMemory does not use the name; the callbacks read from impl_->source.
    impl_->zip = unzOpen2_64("workbook", &io);
    if (!impl_->zip)
        throw Error("the zip container's directory cannot be read", Error::Kind::Damaged);

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(impl_->zip, &global) != UNZ_OK)
        throw Error("the zip container's directory cannot be read", Error::Kind::Damaged);
    // The count the end record declares is checked first. The walk below counts again, because the
    // records actually present can be more.
    if (global.number_entry > limits.maxEntries)
        throw Error("the zip container declares " + std::to_string(global.number_entry) +
                        " entries, more than the " + std::to_string(limits.maxEntries) +
                        " a workbook may have",
                    Error::Kind::TooLarge, Error::Detail::TooComplex);

    size_t count = 0;
    for (int status = unzGoToFirstFile(impl_->zip); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(impl_->zip)) {
        if (status != UNZ_OK)
            throw Error("the zip container's directory is damaged", Error::Kind::Damaged);
        if (++count > limits.maxEntries)
            throw Error("the zip container holds more than " + std::to_string(limits.maxEntries) + " entries",
                        Error::Kind::TooLarge, Error::Detail::TooComplex);
        unz_file_info64 info{};
        char name[1024];
        if (unzGetCurrentFileInfo64(impl_->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw Error("a zip entry's header cannot be read", Error::Kind::Damaged);
        // A name of 1024 bytes or more did not fit the buffer and came back cut. Such an entry is
        // left out of the index, so Contains and Open do not find it.
        if (info.size_filename >= sizeof name)
            continue;  // no part of a workbook has such a name
        Impl::Entry entry{};
        if (unzGetFilePos64(impl_->zip, &entry.position) != UNZ_OK)
            throw Error("a zip entry cannot be located", Error::Kind::Damaged);
        entry.declaredSize = info.uncompressed_size;
        // In the zip format, bit 0 of the general purpose flag marks an encrypted entry.
        entry.encrypted = (info.flag & 1) != 0;
        // Two entries of one name: other readers take the last, a reader that stops at the
        // first takes that one, so the same file reads differently in each. No program that
        // writes workbooks makes such a package; it is damaged (or made to deceive).
        const QString key = Key(QString::fromUtf8(name, qsizetype(info.size_filename)));
        if (impl_->entries.contains(key))
            throw Error("the zip container holds two entries named " + Quoted(key), Error::Kind::Damaged);
        impl_->entries.insert(key, entry);
    }
}

ZipArchive::~ZipArchive() = default;

bool ZipArchive::Contains(const QString& name) const { return impl_->entries.contains(Key(name)); }

std::unique_ptr<ZipEntryReader> ZipArchive::Open(const QString& name)
{
    const auto it = impl_->entries.constFind(Key(name));
    if (it == impl_->entries.constEnd())
        return nullptr;
    Impl::Entry entry = *it;
    const ZipLimits& limits = impl_->limits;
    // The budget is the smaller of the per-entry cap and what the total cap leaves. With the
    // default caps and 150 MiB already read, left is 42 MiB, and an entry declaring 50 MiB is
    // refused below. Once totalRead has reached the total cap, left is 0.
    const size_t left = impl_->totalRead < limits.maxTotalBytes ? limits.maxTotalBytes - impl_->totalRead : 0;
    const size_t budget = std::min(limits.maxEntryBytes, left);
    // Encryption is reported before size, so a protected entry is named as such even when it is
    // also too large.
    if (entry.encrypted)
        throw Error("part " + Quoted(name) + " is encrypted", Error::Kind::Encrypted);
    if (entry.declaredSize > budget)
        throw Error("part " + Quoted(name) + " declares " + std::to_string(entry.declaredSize) +
                        " bytes, beyond what a cut list can be",
                    Error::Kind::TooLarge, Error::Detail::Inflates);
    // The stored directory position brings minizip back to this entry without walking the
    // directory again. Both the move and the open change the single shared handle, which is why
    // only one reader may be open at a time.
    if (unzGoToFilePos64(impl_->zip, &entry.position) != UNZ_OK || unzOpenCurrentFile(impl_->zip) != UNZ_OK)
        throw Error("part " + Quoted(name) + " cannot be opened (damaged or an unknown compression)",
                    Error::Kind::Damaged);
    std::unique_ptr<ZipEntryReader> reader(new ZipEntryReader);
    // The reader keeps the archive's handle and a pointer into Impl, so the archive itself must
    // also outlive it.
    reader->zip_ = impl_->zip;
    reader->totalRead_ = &impl_->totalRead;
    reader->name_ = Quoted(name);
    reader->budget_ = budget;
    reader->declared_ = entry.declaredSize;
    reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);  // the XML reader keeps its own buffer
    return reader;
}

std::optional<QByteArray> ZipArchive::Read(const QString& name)
{
    std::unique_ptr<ZipEntryReader> reader = Open(name);
    if (!reader)
        return std::nullopt;
    // readAll stops at the first read that gives 0 or -1. A stored failure is thrown first.
    // Otherwise atEnd is true only after the zero-byte read that checked size and checksum.
    QByteArray out = reader->readAll();
    reader->ThrowIfFailed();
    if (!reader->atEnd())
        throw Error("part " + Quoted(name) + " cannot be read", Error::Kind::Damaged);
    return out;
}

ZipEntryReader::~ZipEntryReader()
{
    // Each path that finishes an entry (Fail, or the zero-byte read) has already closed it, so
    // only an entry left part-read is closed here.
    if (!finished_)
        unzCloseCurrentFile(zip_);
}

void ZipEntryReader::Fail(Error error)
{
    // finished_ keeps the entry from being closed twice; once it is set, later readData calls and
    // the destructor leave the handle alone.
    if (!finished_)
        unzCloseCurrentFile(zip_);
    finished_ = true;
    failure_ = std::move(error);
}

qint64 ZipEntryReader::readData(char* data, qint64 maxSize)
{
    // After a failure every call returns -1 again, so a caller that retries sees the error each
    // time; after a clean end every call returns 0.
    if (failure_)
        return -1;
    if (finished_ || maxSize <= 0)
        return 0;
    // At most 1 MiB per call, which also keeps the request within the unsigned int that minizip
    // takes.
    const int n = unzReadCurrentFile(zip_, data, unsigned(std::min<qint64>(maxSize, 1 << 20)));
    if (n < 0) {
        Fail(Error("part " + name_ + " is damaged (it does not inflate)", Error::Kind::Damaged));
        return -1;
    }
    // The bytes actually inflated count against the caps, not the size the entry declares.
    read_ += size_t(n);
    *totalRead_ += size_t(n);
    // Reaching the budget exactly is allowed, whatever size the entry declared. With a budget of
    // 96 MiB, an entry inflating to 96 MiB passes and one more byte fails.
    if (read_ > budget_) {
        Fail(Error("part " + name_ + " inflates beyond what a cut list can be", Error::Kind::TooLarge,
                   Error::Detail::Inflates));
        return -1;
    }
    // A zero-byte read is the end of the entry. Closing it is where minizip compares the checksum,
    // and it returns UNZ_CRCERROR on a mismatch. A size that differs from the declared one fails
    // too: 900 of 1000 declared bytes gives "inflated 900 of 1000 bytes". The handle is already
    // closed, so failure_ is set directly rather than through Fail.
    if (n == 0) {
        finished_ = true;
        const int closed = unzCloseCurrentFile(zip_);
        if (closed != UNZ_OK || read_ != declared_) {
            failure_ = Error("part " + name_ + " is damaged (inflated " + std::to_string(read_) + " of " +
                                 std::to_string(declared_) + " bytes" +
                                 (closed == UNZ_CRCERROR ? ", checksum mismatch" : "") + ")",
                             Error::Kind::Damaged);
            return -1;
        }
    }
    return n;
}

}  // namespace xls
