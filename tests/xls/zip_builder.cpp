/*
 * Builds in-memory zip packages for the tests and patches their headers afterwards. BuildZip
 * writes the entries through minizip into a temporary file and returns that file's bytes.
 * SheetXml, XlsxParts and OdsParts produce the entry lists of a minimal one-sheet .xlsx or .ods to
 * feed it. SetDeclaredSize, SetCrc and SetEncryptedFlag then rewrite one field of a named entry in
 * the finished bytes, in both its local header and its central directory record.
 */
#include "zip_builder.h"

#include <minizip/zip.h>

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace xls_test {

QByteArray BuildZip(const std::vector<ZipEntry>& entries)
{
    // The directory and the zip inside it are deleted when `dir` goes out of scope, so the archive
    // is read back into memory before returning.
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("package.zip")).toLocal8Bit();
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        throw std::runtime_error("zipOpen64 failed");
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        const QByteArray name = e.name.toUtf8();
        // Only entries over 0x7FFFFFFF bytes ask minizip for zip64 fields; smaller ones keep the
        // plain 32-bit header layout.
        const bool big = e.data.size() > 0x7FFFFFFF;
        // Stored entries use method 0 and level 0, the others are deflated at level 1;
        // zip_fileinfo is left all zero and no extra fields or comments are written.
        if (zipOpenNewFileInZip64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                  e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : 1, big) != ZIP_OK)
            throw std::runtime_error("zipOpenNewFileInZip64 failed");
        // Data goes in slices of at most 1 << 24 bytes (16 MiB) because zipWriteInFileInZip takes
        // an unsigned length; 40 MiB of data is written as 16, 16 and 8 MiB.
        for (qsizetype at = 0; at < e.data.size(); at += 1 << 24) {
            const qsizetype n = std::min<qsizetype>(1 << 24, e.data.size() - at);
            if (zipWriteInFileInZip(zip, e.data.constData() + at, unsigned(n)) != ZIP_OK)
                throw std::runtime_error("zipWriteInFileInZip failed");
        }
        zipCloseFileInZip(zip);
    }
    // The central directory is written here, so only after this call is the file a complete
    // archive.
    zipClose(zip, nullptr);
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the built zip");
    return f.readAll();
}

QByteArray SheetXml(const QByteArray& sheetData, const QByteArray& before)
{
    // `before` lands inside <worksheet> ahead of <sheetData>, for elements the schema places
    // there; with both arguments empty the sheet has an empty <sheetData>.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
           before + "<sheetData>" + sheetData + "</sheetData></worksheet>";
}

std::vector<ZipEntry> XlsxParts(const QByteArray& sheetXml, const QByteArray& sharedStringsXml,
                                const QByteArray& stylesXml)
{
    // Left without its closing tag so the optional parts below can add their relationships; the
    // tag is appended when this part is pushed last.
    QByteArray rels =
        "<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet1.xml\"/>";
    std::vector<ZipEntry> parts = {
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {QStringLiteral("_rels/.rels"),
         "<?xml version=\"1.0\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<?xml version=\"1.0\"?><workbook "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<sheets><sheet name=\"Hoja1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml},
    };
    // An empty string leaves out both the shared strings part and its rId2 relationship.
    if (!sharedStringsXml.isEmpty()) {
        rels += "<Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                "Target=\"sharedStrings.xml\"/>";
        parts.push_back({QStringLiteral("xl/sharedStrings.xml"), sharedStringsXml});
    }
    if (!stylesXml.isEmpty()) {
        rels += "<Relationship Id=\"rId3\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                "Target=\"styles.xml\"/>";
        parts.push_back({QStringLiteral("xl/styles.xml"), stylesXml});
    }
    // Pushed last so it carries the relationships the optional parts added above; rId3 keeps its
    // Id even when rId2 is absent.
    parts.push_back({QStringLiteral("xl/_rels/workbook.xml.rels"), rels + "</Relationships>"});
    return parts;
}

std::vector<ZipEntry> OdsParts(const QByteArray& tableXml, const QByteArray& automaticStyles)
{
    // The mimetype entry comes first and is stored uncompressed, as OpenDocument packages expect;
    // content.xml wraps `automaticStyles` and puts `tableXml` in one table.
    return {
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet", true},
        {QStringLiteral("content.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\">"
         "<office:automatic-styles>" +
             automaticStyles +
             "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Hoja1\">" +
             tableXml + "</table:table></office:spreadsheet></office:body></office:document-content>"},
    };
}

namespace {

// Calls f(offset of the header) for every local header and central directory header of `name`.
template <typename F>
void ForEachHeader(QByteArray& zip, const QByteArray& name, F f)
{
    // Every "PK" is tried, including any inside entry data, and the name is compared as raw bytes,
    // so `name` must be the UTF-8 name BuildZip wrote. A local header (PK 3 4) has its name length
    // at 26, name at 30, uncompressed size at 22 and flags at 6; a central directory header (PK 1
    // 2) has them at 28, 46, 24 and 8. The scan stops once fewer than 46 bytes remain after a
    // match.
    for (qsizetype at = 0; (at = zip.indexOf("PK", at)) >= 0; ++at) {
        if (at + 46 > zip.size())
            break;
        // Zip header integers are little-endian, so the low byte comes first.
        const auto u16 = [&](qsizetype o) { return uint16_t(uint8_t(zip[o]) | uint8_t(zip[o + 1]) << 8); };
        if (zip[at + 2] == 3 && zip[at + 3] == 4 && zip.mid(at + 30, u16(at + 26)) == name)
            f(at, 22, 6);
        if (zip[at + 2] == 1 && zip[at + 3] == 2 && zip.mid(at + 46, u16(at + 28)) == name)
            f(at, 24, 8);
    }
}

}  // namespace

void SetDeclaredSize(QByteArray& zip, const QByteArray& name, uint32_t size)
{
    // Written little-endian: a size of 0x01020304 becomes the bytes 04 03 02 01.
    ForEachHeader(zip, name, [&](qsizetype at, int sizeOffset, int) {
        for (int i = 0; i < 4; ++i)
            zip[at + sizeOffset + i] = char((size >> (8 * i)) & 0xFF);
    });
}

void SetCrc(QByteArray& zip, const QByteArray& name, uint32_t crc)
{
    // The CRC-32 lies 8 bytes before the uncompressed size in both headers.
    ForEachHeader(zip, name, [&](qsizetype at, int sizeOffset, int) {
        // Same byte order; this is offset 14 in a local header and 16 in a central one.
        for (int i = 0; i < 4; ++i)
            zip[at + sizeOffset - 8 + i] = char((crc >> (8 * i)) & 0xFF);
    });
}

void SetEncryptedFlag(QByteArray& zip, const QByteArray& name)
{
    ForEachHeader(zip, name, [&](qsizetype at, int, int flagOffset) {
        // Bit 0 lives in the low byte of the little-endian flag word, so ORing that byte sets it
        // and keeps the other flags.
        zip[at + flagOffset] = char(zip[at + flagOffset] | 1);
    });
}

}  // namespace xls_test
