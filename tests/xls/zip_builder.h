#pragma once
// Builds zip packages for tests through minizip's writer: the parts of a minimal .xlsx or .ods,
// and the byte offsets a test needs to make an entry lie about itself.

#include <QByteArray>
#include <QString>
#include <vector>

namespace xls_test {

struct ZipEntry {
    QString name;
    QByteArray data;
    bool stored = false;  // stored as is, not deflated (OpenDocument's mimetype entry)
};

QByteArray BuildZip(const std::vector<ZipEntry>& entries);

// The parts of a one-sheet .xlsx whose first worksheet part holds `sheetXml`; shared strings
// and styles only when given.
std::vector<ZipEntry> XlsxParts(const QByteArray& sheetXml, const QByteArray& sharedStringsXml = {},
                                const QByteArray& stylesXml = {});
// A worksheet part around the given <sheetData> content (and anything before it).
QByteArray SheetXml(const QByteArray& sheetData, const QByteArray& before = {});

// The parts of an .ods whose content.xml has one table holding `tableXml`.
std::vector<ZipEntry> OdsParts(const QByteArray& tableXml, const QByteArray& automaticStyles = {});

// Sets the uncompressed size of every entry named `name`, in its local header and in the
// central directory.
void SetDeclaredSize(QByteArray& zip, const QByteArray& name, uint32_t size);
// Sets the CRC-32 of every entry named `name`, in its local header and in the central directory.
void SetCrc(QByteArray& zip, const QByteArray& name, uint32_t crc);
// Marks every entry named `name` as encrypted (general-purpose flag bit 0).
void SetEncryptedFlag(QByteArray& zip, const QByteArray& name);

}  // namespace xls_test
