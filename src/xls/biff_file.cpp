#include "xls/biff_file.h"

#include "xls/biff_reader.h"
#include "xls/biff_record.h"
#include "xls/compound_file.h"

namespace xls {

bool LooksLikeBareBiffStream(ByteView bytes) {
    if (bytes.size() < 8) return false;
    const uint16_t type = bytes.U16(0, "BOF");
    const uint16_t length = bytes.U16(2, "BOF length");
    const uint16_t version = bytes.U16(4, "BOF version");
    const uint16_t substream = bytes.U16(6, "BOF substream type");
    // Worksheet, chart, macro sheet; Excel 4.0 workbook globals; Excel 5.0 and later globals.
    const bool sheet = substream == 0x0010 || substream == 0x0020 || substream == 0x0040;
    switch (type) {
    case rec::kBof2: return length >= 4 && sheet;
    case rec::kBof3: return length >= 6 && sheet;
    case rec::kBof4: return length >= 6 && (sheet || substream == 0x0100);
    case rec::kBof:
        return length >= 8 && (version == 0x0500 || version == 0x0600) &&
               (substream == 0x0005 || substream == 0x0010);
    default: return false;
    }
}

std::vector<std::unique_ptr<SheetData>> ReadBiffFile(ByteView bytes) {
    if (LooksLikeBareBiffStream(bytes)) return ReadWorkbookStream(bytes);
    const CompoundFile cfb(bytes);
    std::optional<StreamBytes> stream = cfb.ReadRootStream(QStringLiteral("Workbook"));
    if (!stream) stream = cfb.ReadRootStream(QStringLiteral("Book"));
    if (!stream)
        throw Error("not an Excel workbook: the compound file has no \"Workbook\" or \"Book\" stream",
                    Error::Kind::NotAWorkbook);
    return ReadWorkbookStream(stream->Bytes());
}

}  // namespace xls
