/*
 * Tells a bare Excel 2.x–4.0 stream from a compound file and gets the workbook stream out of the
 * latter, then hands the bytes to ReadWorkbookStream. An old bare stream goes to
 * ReadWorkbookStream as it is, so that its BOF check raises the error that names the format.
 */
#include "xls/biff_file.h"

#include "xls/biff_reader.h"
#include "xls/biff_record.h"
#include "xls/compound_file.h"

namespace xls {

bool LooksLikeOldExcelFile(ByteView bytes)
{
    if (bytes.size() < 8)
        return false;
    // Record type at 0 and record length at 2, then the data's substream word at 6, after the
    // version word at 4.
    const uint16_t type = bytes.U16(0, "BOF");
    const uint16_t length = bytes.U16(2, "BOF length");
    const uint16_t substream = bytes.U16(6, "BOF substream type");
    // Worksheet, chart, macro sheet; Excel 4.0 workbook globals.
    const bool sheet = substream == 0x0010 || substream == 0x0020 || substream == 0x0040;
    switch (type) {
    case rec::kBof2:
        // The length must cover at least the fields the BOF of that version holds.
        return length >= 4 && sheet;
    case rec::kBof3:
        return length >= 6 && sheet;
    case rec::kBof4:
        return length >= 6 && (sheet || substream == 0x0100);
    // A later stream without its compound file is the remains of a damaged file: not read.
    default:
        return false;
    }
}

std::vector<std::unique_ptr<SheetData>> ReadBiffFile(ByteView bytes, LoadBudget& budget)
{
    // ReadGlobals then reaches CheckBof, whose RefuseOldExcel throws Kind::Unsupported.
    if (LooksLikeOldExcelFile(bytes))
        return ReadWorkbookStream(bytes, budget);  // refused by its BOF
    const CompoundFile cfb(bytes);
    // "Workbook" is tried first; "Book" only when it is absent.
    std::optional<StreamBytes> stream = cfb.ReadRootStream(QStringLiteral("Workbook"));
    if (!stream)
        stream = cfb.ReadRootStream(QStringLiteral("Book"));
    if (!stream) {
        // Only stream entries are compared, by name, without regard to case.
        for (const DirectoryEntry& e : cfb.Directory())
            if (e.type == 2 &&
                (e.name.compare(QStringLiteral("EncryptedPackage"), Qt::CaseInsensitive) == 0 ||
                 e.name.compare(QStringLiteral("EncryptionInfo"), Qt::CaseInsensitive) == 0))
                throw Error("an encrypted Office Open XML workbook (saved with a password)",
                            Error::Kind::Encrypted);
        throw Error("not an Excel workbook: the compound file has no \"Workbook\" or \"Book\" stream",
                    Error::Kind::NotAWorkbook);
    }
    return ReadWorkbookStream(stream->Bytes(), budget);
}

}  // namespace xls
