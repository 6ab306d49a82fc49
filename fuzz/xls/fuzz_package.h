/*
 * StoredZip lays each entry out as a local header followed by its bytes, gathers the matching
 * central directory records as it goes, then appends that directory and the end record that points
 * at it. ReadLikeTheCutList opens such bytes as a workbook and reads each sheet the way the cut
 * list does, taking xls::Error as an expected outcome. Fuzz targets build a package with the first
 * and hand it to the second.
 */
#pragma once
// Builds a zip package of stored (not deflated) entries around fuzzed parts, so that the XML
// readers are fuzzed through the real container reader without the fuzzer having to find
// valid deflate streams and checksums.

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>
#include <vector>
#include <zlib.h>

inline QByteArray StoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& entries)
{
    QByteArray out, directory;
    auto le16 = [](QByteArray& b, uint16_t v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray& b, uint32_t v) {
        le16(b, uint16_t(v & 0xFFFF));
        le16(b, uint16_t(v >> 16));
    };
    for (const auto& [name, data] : entries) {
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        const uint32_t offset = uint32_t(out.size());
        out.append("PK\x03\x04", 4);
        // Version needed 2.0, then flags, method 0 (stored), time and date, all zero.
        le16(out, 20);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le16(out, 0);
        le32(out, crc);
        // Compressed and uncompressed sizes are the same because the data are stored.
        le32(out, uint32_t(data.size()));
        le32(out, uint32_t(data.size()));
        le16(out, uint16_t(name.size()));
        le16(out, 0);
        out.append(name).append(data);
        directory.append("PK\x01\x02", 4);
        le16(directory, 20);
        le16(directory, 20);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, crc);
        le32(directory, uint32_t(data.size()));
        le32(directory, uint32_t(data.size()));
        le16(directory, uint16_t(name.size()));
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le16(directory, 0);
        le32(directory, 0);
        le32(directory, offset);
        directory.append(name);
    }
    // Example: one entry, mimetype with 46 bytes, takes 30 + 8 + 46 = 84 bytes of local header,
    // name and data, so the directory starts at 84; its 46 + 8 byte record and the 22-byte end
    // record bring the package to 160 bytes.
    const uint32_t directoryOffset = uint32_t(out.size());
    out.append(directory);
    out.append("PK\x05\x06", 4);
    le16(out, 0);
    le16(out, 0);
    le16(out, uint16_t(entries.size()));
    le16(out, uint16_t(entries.size()));
    le32(out, uint32_t(directory.size()));
    le32(out, directoryOffset);
    le16(out, 0);
    return out;
}

// Reads every cell the first worksheet stored, one row and column past them, and every width,
// as the cut list and xls-dump would.
#include "xls/sheet_data.h"
#include "xls/workbook.h"
#include <algorithm>

inline void ReadLikeTheCutList(const QByteArray& bytes)
{
    try {
        const xls::Workbook book = xls::Workbook::FromBytes(bytes);
        for (int s = 1; s <= book.SheetCount(); ++s) {
            // Every sheet must be an xls::SheetData; any other type throws std::bad_cast, which
            // the catch below lets through.
            const auto& sheet = dynamic_cast<const xls::SheetData&>(book.Sheet(s));
            size_t total = 0;
            for (int column = 1; column <= 256; ++column)
                total += size_t(sheet.ColumnWidth(column));
            for (int row = 1; row <= std::min(sheet.RowCount() + 1, 65536); ++row) {
                const int columns = row <= sheet.RowCount() ? sheet.ColumnCount(row - 1) : 0;
                for (int column = 1; column <= std::min(columns + 1, 256); ++column)
                    total +=
                        size_t(sheet.CellText(row, column).size()) + size_t(sheet.Cell(row, column).type);
            }
            (void)total;
        }
    } catch (const xls::Error&) {
    }
}
