/*
 * Splits a workbook stream into records and reads values that span a record and the CONTINUE
 * records after it. RecordReader hands out one record per Next call. ReadContinued gathers a
 * record and its CONTINUE records into a ContinuedData. ContinuedData reads little-endian numbers
 * byte by byte across the joins, and reads strings whose characters restart with an options byte
 * at each join. Both throw Error on data cut short.
 */
#include "xls/biff_record.h"

#include <string>

namespace xls {

Record RecordReader::Next()
{
    Record r;
    // The header is four bytes, type then data length. pos_ moves only once Sub has found all the
    // data, so a throw leaves the reader where it was.
    r.offset = pos_;
    r.type = stream_.U16(pos_, "record type");
    const uint16_t length = stream_.U16(pos_ + 2, "record length");
    r.data = stream_.Sub(pos_ + 4, length, "record data");
    pos_ += 4 + size_t(length);
    return r;
}

bool RecordReader::NextIs(uint16_t type) const
{
    // AtEnd is tested first, so one to three trailing bytes end the walk instead of throwing.
    return !AtEnd() && stream_.U16(pos_, "record type") == type;
}

ContinuedData ReadContinued(const Record& first, RecordReader& reader)
{
    std::vector<ByteView> segments{first.data};
    // Takes every CONTINUE record that follows directly, so the reader is left on the first record
    // of any other type.
    while (reader.NextIs(rec::kContinue))
        segments.push_back(reader.Next().data);
    return ContinuedData(std::move(segments));
}

size_t ContinuedData::Available()
{
    // Steps over used-up and empty segments, so a value that ends exactly at a join is followed by
    // reading from the next segment.
    while (segment_ < segments_.size() && pos_ >= segments_[segment_].size()) {
        ++segment_;
        pos_ = 0;
    }
    return segment_ < segments_.size() ? segments_[segment_].size() - pos_ : 0;
}

bool ContinuedData::AtEnd() { return Available() == 0; }

uint8_t ContinuedData::U8(const char* what)
{
    if (Available() == 0)
        throw Error(std::string("truncated record: ") + what);
    return segments_[segment_].data()[pos_++];
}

uint16_t ContinuedData::U16(const char* what)
{
    // Read in its own statement so the low byte is always taken first; building numbers from U8
    // calls lets a number straddle a join.
    const uint16_t lo = U8(what);
    return uint16_t(lo | (U8(what) << 8));
}

uint32_t ContinuedData::U32(const char* what)
{
    const uint32_t lo = U16(what);
    return lo | (uint32_t(U16(what)) << 16);
}

void ContinuedData::Skip(uint64_t count, const char* what)
{
    while (count > 0) {
        const size_t avail = Available();
        if (avail == 0)
            throw Error(std::string("truncated record: ") + what);
        const size_t step = size_t(std::min<uint64_t>(count, avail));
        pos_ += step;
        count -= step;
    }
}

QString ContinuedData::Characters(uint32_t count, bool highBytes, const char* what)
{
    // Characters that begin right at a join start the next segment with their own options byte,
    // which may change the width.
    if (count > 0 && segment_ < segments_.size() && pos_ >= segments_[segment_].size())
        NextSegmentFlags(highBytes, what);
    if (!highBytes && segment_ < segments_.size() && segments_[segment_].size() - pos_ >= count) {
        // The usual case: 8-bit characters all in this record.
        const char* p = reinterpret_cast<const char*>(segments_[segment_].data()) + pos_;
        pos_ += count;
        return QString::fromLatin1(p, qsizetype(count));
    }
    QString out;
    out.reserve(int(count));
    while (count > 0) {
        if (segment_ >= segments_.size())
            throw Error(std::string("truncated string: ") + what);
        const ByteView& seg = segments_[segment_];
        const unsigned char* p = seg.data() + pos_;
        const size_t avail = seg.size() - pos_;
        if (highBytes) {
            // Only whole characters are taken: with 5 bytes left and 4 wide characters wanted, n
            // is 2 and the odd byte is dropped.
            const uint32_t n = uint32_t(std::min<size_t>(count, avail / 2));
            const qsizetype old = out.size();
            out.resize(old + n);
            QChar* dst = out.data() + old;
            for (uint32_t i = 0; i < n; ++i)
                dst[i] = QChar(char16_t(p[2 * size_t(i)] | (p[2 * size_t(i) + 1] << 8)));
            pos_ += 2 * size_t(n);
            count -= n;
            if (count > 0)
                pos_ = seg.size();  // a lone byte before the join carries nothing
        } else {
            const uint32_t n = uint32_t(std::min<size_t>(count, avail));
            out.append(QLatin1StringView(reinterpret_cast<const char*>(p), qsizetype(n)));
            pos_ += n;
            count -= n;
        }
        if (count > 0)
            NextSegmentFlags(highBytes, what);
    }
    return out;
}

// Characters carried on into the next CONTINUE record: its first byte says their width.
void ContinuedData::NextSegmentFlags(bool& highBytes, const char* what)
{
    ++segment_;
    pos_ = 0;
    // A string cut at a join needs a next segment holding at least its options byte.
    if (segment_ >= segments_.size() || segments_[segment_].empty())
        throw Error(std::string("truncated string: ") + what + " runs past its CONTINUE records");
    highBytes = (segments_[segment_].data()[0] & 0x01) != 0;
    pos_ = 1;
}

QString ContinuedData::UnicodeString(const char* what)
{
    // Layout: count, options, the run count if bit 0x08 is set, the extra size if bit 0x04 is set,
    // then the characters, then 4 bytes per run and the extra bytes. The last two are skipped
    // across joins with no options bytes.
    const uint16_t count = U16(what);
    const uint8_t flags = U8(what);
    uint16_t runs = 0;
    uint32_t extSize = 0;
    if (flags & 0x08)
        runs = U16(what);
    if (flags & 0x04)
        extSize = U32(what);
    QString text = Characters(count, flags & 0x01, what);
    Skip(uint64_t(runs) * 4, what);
    Skip(extSize, what);
    return text;
}

QString ContinuedData::ShortUnicodeString(const char* what)
{
    const uint8_t count = U8(what);
    const uint8_t flags = U8(what);
    return Characters(count, flags & 0x01, what);
}

}  // namespace xls
