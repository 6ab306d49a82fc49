#pragma once
// BIFF records of a workbook stream (type, length, data) and strings that may run on into
// CONTINUE records, where each continued run of characters starts with a fresh options byte.

#include "xls/byte_view.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace xls {

namespace rec {
constexpr uint16_t kFormula = 0x0006, kEof = 0x000A, kCalcCount = 0x000C, kCalcMode = 0x000D,
                   kPrecision = 0x000E, kRefMode = 0x000F, kDelta = 0x0010, kIteration = 0x0011,
                   kProtect = 0x0012, kPassword = 0x0013, kWindowProtect = 0x0019, kDateMode = 0x0022,
                   kPrintHeaders = 0x002A, kPrintGridlines = 0x002B, kFilePass = 0x002F, kFont = 0x0031,
                   kContinue = 0x003C, kWindow1 = 0x003D, kBackup = 0x0040, kCodePage = 0x0042,
                   kDefColWidth = 0x0055, kWriteAccess = 0x005C, kSaveRecalc = 0x005F, kColInfo = 0x007D,
                   kGuts = 0x0080, kWsBool = 0x0081, kGridSet = 0x0082, kCountry = 0x008C, kHideObj = 0x008D,
                   kBoundSheet = 0x0085, kStandardWidth = 0x0099, kMulRk = 0x00BD, kMulBlank = 0x00BE,
                   kMms = 0x00C1, kRString = 0x00D6, kBookBool = 0x00DA, kXf = 0x00E0, kInterfaceHdr = 0x00E1,
                   kInterfaceEnd = 0x00E2, kSst = 0x00FC, kLabelSst = 0x00FD, kExtSst = 0x00FF,
                   kTabId = 0x013D, kUsesElfs = 0x0160, kDsf = 0x0161, kProt4Rev = 0x01AF,
                   kRefreshAll = 0x01B7, kProt4RevPass = 0x01BC, kDimensions = 0x0200, kBlank = 0x0201,
                   kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205, kString = 0x0207, kRow = 0x0208,
                   kDefaultRowHeight = 0x0225, kWindow2 = 0x023E, kRk = 0x027E, kStyle = 0x0293,
                   kFormula4 = 0x0406, kFormat = 0x041E, kBof = 0x0809, kBof2 = 0x0009, kBof3 = 0x0209,
                   kBof4 = 0x0409;
}  // namespace rec

struct Record {
    uint16_t type = 0;
    ByteView data;
    size_t offset = 0;  // of the record header in the stream
};

// Walks the records of a stream from an offset. Next() throws on a record cut short.
class RecordReader {
public:
    RecordReader(ByteView stream, size_t offset) : stream_(stream), pos_(offset) {}
    bool AtEnd() const { return pos_ + 4 > stream_.size(); }
    Record Next();
    // The type of the record that Next() would return, or nothing at the end of the stream.
    bool NextIs(uint16_t type) const;

private:
    ByteView stream_;
    size_t pos_;
};

// A byte sequence made of a record's data followed by its CONTINUE records' data. Numbers and
// skipped bytes run across the joins; characters are re-flagged at each join.
class ContinuedData {
public:
    explicit ContinuedData(std::vector<ByteView> segments) : segments_(std::move(segments)) {}
    bool AtEnd();
    uint8_t U8(const char* what);
    uint16_t U16(const char* what);
    uint32_t U32(const char* what);
    void Skip(uint64_t count, const char* what);
    // An XLUnicodeString with a 16-bit character count (rich text runs and phonetic data
    // skipped), as in SST, LABEL, STRING and FORMAT.
    QString UnicodeString(const char* what);
    // The same with an 8-bit character count (BOUNDSHEET).
    QString ShortUnicodeString(const char* what);

private:
    QString Characters(uint32_t count, bool highBytes, const char* what);
    void NextSegmentFlags(bool& highBytes, const char* what);
    size_t Available();  // bytes left in the current segment, moving past exhausted ones

    std::vector<ByteView> segments_;
    size_t segment_ = 0;
    size_t pos_ = 0;
};

// The data of the record plus its CONTINUE records (consumed from reader).
ContinuedData ReadContinued(const Record& first, RecordReader& reader);

}  // namespace xls
