/*
 * Wraps a pointer and length of bytes, checks each read and sub-view against the length, and
 * decodes fields byte by byte as little-endian whatever the host order. The Put and Set helpers
 * build the same encoding into a std::string.
 */
#pragma once
// A read-only view of bytes from outside, with little-endian fields decoded explicitly and every
// read bounds-checked: a read past the end throws xls::Error naming what was being read.

#include "xls/workbook.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace xls {

class ByteView {
public:
    ByteView() = default;
    ByteView(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    ByteView(const char* data, size_t size) : data_(reinterpret_cast<const unsigned char*>(data)), size_(size)
    {}

    const unsigned char* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Bytes [offset, offset + length); throws when they do not all lie inside the view.
    ByteView Sub(size_t offset, size_t length, const char* what) const
    {
        Need(offset, length, what);
        return ByteView(data_ + offset, length);
    }
    ByteView From(size_t offset, const char* what) const
    {
        // A zero length lets offset equal size, giving an empty view at the end.
        Need(offset, 0, what);
        return ByteView(data_ + offset, size_ - offset);
    }

    uint8_t U8(size_t offset, const char* what) const
    {
        Need(offset, 1, what);
        return data_[offset];
    }
    uint16_t U16(size_t offset, const char* what) const
    {
        Need(offset, 2, what);
        return uint16_t(data_[offset] | (data_[offset + 1] << 8));
    }
    uint32_t U32(size_t offset, const char* what) const
    {
        Need(offset, 4, what);
        return uint32_t(data_[offset]) | (uint32_t(data_[offset + 1]) << 8) |
               (uint32_t(data_[offset + 2]) << 16) | (uint32_t(data_[offset + 3]) << 24);
    }
    uint64_t U64(size_t offset, const char* what) const
    {
        Need(offset, 8, what);
        // Low word first; the outer Need reports the whole 8-byte field when it is short.
        return uint64_t(U32(offset, what)) | (uint64_t(U32(offset + 4, what)) << 32);
    }
    double F64(size_t offset, const char* what) const
    {
        const uint64_t bits = U64(offset, what);
        double value;
        // memcpy moves the bits into the double without reading the integer through a double
        // pointer.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    void Need(size_t offset, size_t length, const char* what) const
    {
        // Compares offset with size, then length with what remains, so offset + length is never
        // computed and cannot wrap.
        if (offset > size_ || length > size_ - offset) [[unlikely]]
            Fail(offset, length, what);
    }
    // Out of line and cold, which keeps the throw out of the inlined readers.
    [[noreturn]] __attribute__((noinline, cold)) void Fail(size_t offset, size_t length,
                                                           const char* what) const
    {
        throw Error(std::string("truncated data: ") + what + " needs " + std::to_string(length) +
                    " bytes at offset " + std::to_string(offset) + " of " + std::to_string(size_));
    }

    // A default view is empty, so any read from it throws.
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
};

// Little-endian writers for building records and sectors.
inline void PutU8(std::string& out, uint8_t v) { out.push_back(char(v)); }
inline void PutU16(std::string& out, uint16_t v)
{
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
inline void PutU32(std::string& out, uint32_t v)
{
    PutU16(out, uint16_t(v & 0xFFFF));
    PutU16(out, uint16_t(v >> 16));
}
inline void PutF64(std::string& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, uint32_t(bits));
    PutU32(out, uint32_t(bits >> 32));
}
// Overwrites bytes already in out, so offset + 2 must not exceed out.size().
inline void SetU16(std::string& out, size_t offset, uint16_t v)
{
    out[offset] = char(v & 0xFF);
    out[offset + 1] = char(v >> 8);
}
inline void SetU32(std::string& out, size_t offset, uint32_t v)
{
    SetU16(out, offset, uint16_t(v & 0xFFFF));
    SetU16(out, offset + 2, uint16_t(v >> 16));
}

}  // namespace xls
