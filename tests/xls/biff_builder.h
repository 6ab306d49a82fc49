#pragma once
// Hand-made BIFF8 (and Excel 5.0/95 BIFF5) workbook streams for tests: records byte by byte, as the published
// format lays them out, for cases no program at hand writes (STRING records, strings switching width at a
// CONTINUE join, older versions, encryption, damaged records).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

namespace xls_test {

inline QByteArray Le16(uint16_t v)
{
    QByteArray b;
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
    return b;
}
inline QByteArray Le32(uint32_t v) { return Le16(uint16_t(v & 0xFFFF)) + Le16(uint16_t(v >> 16)); }
inline QByteArray LeF64(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return Le32(uint32_t(bits)) + Le32(uint32_t(bits >> 32));
}
inline QByteArray Rec(uint16_t type, const QByteArray& data)
{
    return Le16(type) + Le16(uint16_t(data.size())) + data;
}
// Row, column (both from 0) and XF index: the start of every cell record.
inline QByteArray At(int row, int column, int xf = 15)
{
    return Le16(uint16_t(row)) + Le16(uint16_t(column)) + Le16(uint16_t(xf));
}
// XLUnicodeString, 8-bit characters when every character fits.
inline QByteArray UniString(const QString& s)
{
    bool latin1 = true;
    for (QChar c : s)
        latin1 = latin1 && c.unicode() < 256;
    QByteArray b = Le16(uint16_t(s.size())) + QByteArray(1, latin1 ? 0 : 1);
    for (QChar c : s)
        b += latin1 ? QByteArray(1, char(c.unicode())) : Le16(c.unicode());
    return b;
}
inline QByteArray Bof(uint16_t version, uint16_t substream)
{
    return Rec(0x0809, Le16(version) + Le16(substream) + QByteArray(12, '\0'));
}
// XF record with the number format id (a cell format, parent style 0).
inline QByteArray Xf(uint16_t format)
{
    return Rec(0x00E0, Le16(0) + Le16(format) + Le16(0x0001) + QByteArray(14, '\0'));
}
inline QByteArray Format(uint16_t id, const QString& code) { return Rec(0x041E, Le16(id) + UniString(code)); }

// A workbook stream with one worksheet "Hoja1": globals BOF, the given globals records, 16 XF
// records (0-15, general) unless the caller's records bring their own, BOUNDSHEET, EOF; then
// the worksheet BOF, the given sheet records and EOF.
inline QByteArray WorkbookStream(const QByteArray& globals, const QByteArray& sheet, bool defaultXfs = true,
                                 uint16_t version = 0x0600)
{
    QByteArray g = Bof(version, 0x0005) + globals;
    if (defaultXfs)
        for (int i = 0; i < 16; ++i)
            g += Xf(0);
    const qsizetype positionAt = g.size() + 4;
    g += Rec(0x0085, Le32(0) + Le16(0) + QByteArray(1, 5) + QByteArray(1, 0) + QByteArray("Hoja1"));
    g += Rec(0x000A, {});
    const QByteArray position = Le32(uint32_t(g.size()));
    g.replace(positionAt, 4, position);
    return g + Bof(0x0600, 0x0010) + sheet + Rec(0x000A, {});
}

// Excel 5.0/95 (BIFF5): texts are byte strings in the workbook's code page.
inline QByteArray ByteString(const QByteArray& bytes) { return Le16(uint16_t(bytes.size())) + bytes; }
inline QByteArray Bof5(uint16_t substream)
{
    return Rec(0x0809, Le16(0x0500) + Le16(substream) + Le16(0x0DBB) + Le16(0x07CD));
}
inline QByteArray CodePage(uint16_t page) { return Rec(0x0042, Le16(page)); }
inline QByteArray Xf5(uint16_t format)
{
    return Rec(0x00E0, Le16(0) + Le16(format) + Le16(0x0001) + QByteArray(10, '\0'));
}
inline QByteArray Format5(uint16_t id, const QByteArray& code)
{
    return Rec(0x041E, Le16(id) + QByteArray(1, char(code.size())) + code);
}
// The same one-worksheet layout as WorkbookStream, in Excel 5.0/95 records.
inline QByteArray WorkbookStream5(const QByteArray& globals, const QByteArray& sheet, bool defaultXfs = true,
                                  const QByteArray& sheetName = "Hoja1")
{
    QByteArray g = Bof5(0x0005) + globals;
    if (defaultXfs)
        for (int i = 0; i < 16; ++i)
            g += Xf5(0);
    const qsizetype positionAt = g.size() + 4;
    g += Rec(0x0085, Le32(0) + Le16(0) + QByteArray(1, char(sheetName.size())) + sheetName);
    g += Rec(0x000A, {});
    g.replace(positionAt, 4, Le32(uint32_t(g.size())));
    return g + Bof5(0x0010) + sheet + Rec(0x000A, {});
}

}  // namespace xls_test
