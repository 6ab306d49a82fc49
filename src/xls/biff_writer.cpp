/*
 * Builds a BIFF8 workbook stream in memory from a list of sheets. Each sheet becomes a worksheet
 * substream of records, while the texts of all sheets go into one shared string table.
 * WriteWorkbookStream builds the sheet substreams first, then the globals. The globals' SST and
 * EXTSST records need every string and their own stream offset. Each BOUNDSHEET is then patched
 * with the offset of its sheet's BOF once the globals' length is fixed. Only the string table is
 * split across CONTINUE records.
 */
#include "xls/biff_writer.h"

#include "xls/biff_record.h"

#include <QHash>
#include <algorithm>

namespace xls {

namespace {

// Largest data length of one record here; shared string data beyond it moves on into CONTINUE
// records.
constexpr size_t kMaxRecordData = 8224;
constexpr uint16_t kGeneralXf = 15;  // the default cell format
constexpr uint16_t kDateXf = 16;     // cell format with the built-in date and time format 22

// The length is cast to 16 bits, so the data must stay under 65536 bytes.
void PutRecord(std::string& out, uint16_t type, const std::string& data)
{
    PutU16(out, type);
    PutU16(out, uint16_t(data.size()));
    out.append(data);
}

std::string U16s(std::initializer_list<uint16_t> values)
{
    std::string d;
    for (uint16_t v : values)
        PutU16(d, v);
    return d;
}

// Decides the width of a whole string: one character above U+00FF makes every character 16-bit.
bool FitsLatin1(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

// XLUnicodeString: 16-bit count (or 8-bit for the short form), options, characters.
void PutUnicodeString(std::string& out, const QString& s, bool shortCount)
{
    const bool latin1 = FitsLatin1(s);
    // The count is cast without a check, so callers cap the length, as with the 31-character sheet
    // names under the 8-bit count.
    if (shortCount)
        PutU8(out, uint8_t(s.size()));
    else
        PutU16(out, uint16_t(s.size()));
    PutU8(out, latin1 ? 0x00 : 0x01);
    for (const QChar c : s) {
        if (latin1)
            PutU8(out, uint8_t(c.unicode()));
        else
            PutU16(out, c.unicode());
    }
}

std::string XfRecord(uint16_t font, uint16_t format, bool style, uint8_t usedAttributes)
{
    std::string d;
    PutU16(d, font);
    PutU16(d, format);
    PutU16(d, style ? 0xFFF5 : 0x0001);  // locked; a style has no parent, a cell format has XF 0
    PutU8(d, 0x20);                      // general alignment, bottom
    PutU8(d, 0);
    PutU8(d, 0);
    PutU8(d, usedAttributes);
    PutU32(d, 0);  // no borders
    PutU32(d, 0);
    PutU16(d, 0x20C0);  // pattern colours: system window text and background
    return d;
}

std::string FontRecord()
{
    std::string d = U16s({200, 0, 0x7FFF, 400, 0});  // 10 pt, normal, automatic colour
    PutU8(d, 0);                                     // no underline
    PutU8(d, 0);                                     // family
    PutU8(d, 0);                                     // character set
    PutU8(d, 0);
    PutUnicodeString(d, QStringLiteral("Arial"), true);
    return d;
}

// The shared string table in SST and CONTINUE records, and the EXTSST index Excel uses to find
// strings in it. base is the stream offset at which the SST record will start.
struct SharedStrings {
    std::vector<QString> strings;
    QHash<QString, uint32_t> index;
    uint32_t total = 0;

    // Every use counts in total, but each distinct text is stored once. Adding "a", "b", "a"
    // returns 0, 1, 0, with total 3 and two strings stored.
    uint32_t Add(const QString& s)
    {
        ++total;
        const auto it = index.constFind(s);
        if (it != index.constEnd())
            return *it;
        const uint32_t i = uint32_t(strings.size());
        strings.push_back(s);
        index.insert(s, i);
        return i;
    }

    std::string Records(size_t base) const
    {
        std::string out;
        std::string data = U16s({});
        PutU32(data, total);
        PutU32(data, uint32_t(strings.size()));
        uint16_t recordType = rec::kSst;
        size_t recordStart = base;  // of the record being filled
        // Strings per EXTSST bucket: at least 8, else one more than the count divided by 128. 500
        // strings give 8; 2000 give 16.
        const uint32_t perBucket = std::max<uint32_t>(8, uint32_t(strings.size() / 128 + 1));
        std::string ext = U16s({uint16_t(perBucket)});
        // Writes the filled record; each later one is a CONTINUE. recordStart moves to where that
        // record will begin, so EXTSST offsets stay absolute.
        auto flush = [&] {
            PutRecord(out, recordType, data);
            recordStart = base + out.size();
            recordType = rec::kContinue;
            data.clear();
        };
        for (size_t i = 0; i < strings.size(); ++i) {
            const QString& s = strings[i];
            const bool latin1 = FitsLatin1(s);
            // A string's 3-byte header and its first character must share a record, so a new
            // record starts when they would not fit.
            if (data.size() + 3 + (latin1 ? 1 : 2) > kMaxRecordData)
                flush();
            // The first string of each bucket gets an entry: its absolute stream offset, its
            // offset inside the current record counting the 4-byte header, then a zero.
            if (i % perBucket == 0) {
                PutU32(ext, uint32_t(recordStart + 4 + data.size()));
                PutU16(ext, uint16_t(4 + data.size()));
                PutU16(ext, 0);
            }
            PutU16(data, uint16_t(s.size()));
            PutU8(data, latin1 ? 0x00 : 0x01);
            for (const QChar c : s) {
                const size_t width = latin1 ? 1 : 2;
                // A string cut mid-way goes on in a CONTINUE record that starts with a fresh
                // options byte, as ContinuedData expects when reading.
                if (data.size() + width > kMaxRecordData) {
                    flush();
                    PutU8(data, latin1 ? 0x00 : 0x01);
                }
                if (latin1)
                    PutU8(data, uint8_t(c.unicode()));
                else
                    PutU16(data, c.unicode());
            }
        }
        // The last record is written even when partly filled; EXTSST follows the last SST or
        // CONTINUE.
        flush();
        PutRecord(out, rec::kExtSst, ext);
        return out;
    }
};

std::string SheetStream(const SheetData& sheet, bool selected, SharedStrings& sst)
{
    std::string out;
    // BOF of a worksheet substream; the globals BOF in WriteWorkbookStream differs in its second
    // field.
    PutRecord(out, rec::kBof, U16s({0x0600, 0x0010, 0x0DBB, 0x07CC, 0, 0, 0x06, 0}));
    PutRecord(out, rec::kCalcMode, U16s({1}));
    PutRecord(out, rec::kCalcCount, U16s({100}));
    PutRecord(out, rec::kRefMode, U16s({1}));
    PutRecord(out, rec::kIteration, U16s({0}));
    std::string delta;
    PutF64(delta, 0.001);
    PutRecord(out, rec::kDelta, delta);
    PutRecord(out, rec::kSaveRecalc, U16s({1}));
    PutRecord(out, rec::kPrintHeaders, U16s({0}));
    PutRecord(out, rec::kPrintGridlines, U16s({0}));
    PutRecord(out, rec::kGridSet, U16s({1}));
    PutRecord(out, rec::kGuts, U16s({0, 0, 0, 0}));
    PutRecord(out, rec::kDefaultRowHeight, U16s({0, 0x00FF}));
    PutRecord(out, rec::kWsBool, U16s({0x04C1}));
    if (sheet.HasStandardWidth())
        PutRecord(out, rec::kStandardWidth, U16s({sheet.StandardWidth()}));
    PutRecord(out, rec::kDefColWidth, U16s({sheet.DefaultColumnWidth()}));
    // Neighbouring columns with column info and the same computed width share one COLINFO. For
    // example, columns 2, 3 and 4 all 3000 wide give one record for 2 to 4, and c jumps to last.
    for (int c = 0; c < kMaxColumns; ++c) {
        if (!sheet.HasColumnInfo(c))
            continue;
        int last = c;
        while (last + 1 < kMaxColumns && sheet.HasColumnInfo(last + 1) &&
               sheet.ComputedWidth(last + 1) == sheet.ComputedWidth(c))
            ++last;
        PutRecord(out, rec::kColInfo,
                  U16s({uint16_t(c), uint16_t(last), sheet.ComputedWidth(c), kGeneralXf, 0x0002, 0}));
        c = last;
    }

    // Rows without cells are left out of the bounds. A sheet with no cells writes zeros
    // throughout, since firstRow -1 becomes 0 and lastRow + 1 and lastColumn + 1 are 0.
    int firstRow = -1, lastRow = -1, lastColumn = -1;
    for (int r = 0; r < sheet.RowCount(); ++r) {
        if (sheet.ColumnCount(r) == 0)
            continue;
        if (firstRow < 0)
            firstRow = r;
        lastRow = r;
        lastColumn = std::max(lastColumn, sheet.ColumnCount(r) - 1);
    }
    std::string dims;
    PutU32(dims, uint32_t(firstRow < 0 ? 0 : firstRow));
    PutU32(dims, uint32_t(lastRow + 1));
    PutU16(dims, 0);
    PutU16(dims, uint16_t(lastColumn + 1));
    PutU16(dims, 0);
    PutRecord(out, rec::kDimensions, dims);

    // As Excel lays them out: blocks of 32 rows, each block's ROW records before its cells.
    for (int block = 0; block < sheet.RowCount(); block += 32) {
        const int end = std::min(block + 32, sheet.RowCount());
        for (int r = block; r < end; ++r) {
            if (sheet.ColumnCount(r) == 0)
                continue;
            // The column fields take the first stored cell's column and ColumnCount(r), the same
            // extent used for DIMENSIONS.
            PutRecord(out, rec::kRow,
                      U16s({uint16_t(r), sheet.RowCells(r).front().column, uint16_t(sheet.ColumnCount(r)),
                            0x00FF, 0, 0, 0x0100, kGeneralXf}));
        }
        for (int r = block; r < end; ++r) {
            for (const StoredCell& cell : sheet.RowCells(r)) {
                const CellValue v = sheet.ValueOf(cell);
                // Dates are written as plain NUMBER records; only XF 16, with format 22, marks
                // them as dates.
                std::string d =
                    U16s({uint16_t(r), cell.column, v.type == CellValue::Type::Date ? kDateXf : kGeneralXf});
                switch (v.type) {
                case CellValue::Type::Empty:
                    // Continues the cell loop, so the record begun in d is dropped and an empty
                    // cell writes nothing.
                    continue;
                case CellValue::Type::Text:
                    // Texts are cut to 32767 characters and kept once in the shared table; the
                    // cell holds only the table index.
                    PutU32(d, sst.Add(v.text.left(32767)));
                    PutRecord(out, rec::kLabelSst, d);
                    break;
                case CellValue::Type::Number:
                case CellValue::Type::Date:
                    PutF64(d, v.number);
                    PutRecord(out, rec::kNumber, d);
                    break;
                case CellValue::Type::Boolean:
                    // BOOLERR holds the value and then a byte telling the kinds apart: 0 for a
                    // boolean, 1 for an error code.
                    PutU8(d, v.boolean ? 1 : 0);
                    PutU8(d, 0);
                    PutRecord(out, rec::kBoolErr, d);
                    break;
                case CellValue::Type::Error:
                    PutU8(d, uint8_t(v.errorCode));
                    PutU8(d, 1);
                    PutRecord(out, rec::kBoolErr, d);
                    break;
                }
            }
        }
    }
    std::string window;
    // Only the sheet passed as selected, the first one, gets the extra bits in its WINDOW2
    // options.
    for (uint16_t v : {uint16_t(selected ? 0x06B6 : 0x00B6), uint16_t(0), uint16_t(0), uint16_t(64),
                       uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0), uint16_t(0)})
        PutU16(window, v);
    PutRecord(out, rec::kWindow2, window);
    PutRecord(out, rec::kEof, {});
    return out;
}

}  // namespace

std::string WriteWorkbookStream(const std::vector<std::unique_ptr<SheetData>>& sheets)
{
    // Sheets are built first so the shared string table holds every cell text before the globals,
    // which contain SST, are written.
    SharedStrings sst;
    std::vector<std::string> sheetStreams;
    for (size_t i = 0; i < sheets.size(); ++i)
        sheetStreams.push_back(SheetStream(*sheets[i], i == 0, sst));

    std::string g;
    PutRecord(g, rec::kBof, U16s({0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 0, 0x06, 0}));
    PutRecord(g, rec::kInterfaceHdr, U16s({1200}));
    PutRecord(g, rec::kMms, U16s({0}));
    PutRecord(g, rec::kInterfaceEnd, {});
    std::string access;
    PutUnicodeString(access, QStringLiteral("Corvalen"), false);
    // WRITEACCESS data is padded with spaces to 112 bytes.
    access.resize(112, ' ');
    PutRecord(g, rec::kWriteAccess, access);
    PutRecord(g, rec::kCodePage, U16s({1200}));
    PutRecord(g, rec::kDsf, U16s({0}));
    std::string tabs;
    // Tab ids run from 1 to the sheet count, one per sheet.
    for (size_t i = 0; i < sheets.size(); ++i)
        PutU16(tabs, uint16_t(i + 1));
    PutRecord(g, rec::kTabId, tabs);
    PutRecord(g, rec::kWindowProtect, U16s({0}));
    PutRecord(g, rec::kProtect, U16s({0}));
    PutRecord(g, rec::kPassword, U16s({0}));
    PutRecord(g, rec::kProt4Rev, U16s({0}));
    PutRecord(g, rec::kProt4RevPass, U16s({0}));
    PutRecord(g, rec::kBackup, U16s({0}));
    PutRecord(g, rec::kHideObj, U16s({0}));
    PutRecord(g, rec::kWindow1, U16s({0x0168, 0x001E, 0x3A5C, 0x23BE, 0x0038, 0, 0, 1, 0x0258}));
    PutRecord(g, rec::kDateMode, U16s({0}));
    PutRecord(g, rec::kPrecision, U16s({1}));
    PutRecord(g, rec::kRefreshAll, U16s({0}));
    PutRecord(g, rec::kBookBool, U16s({0}));
    // Four identical 10 pt Arial FONT records; every XF below refers to font 0.
    for (int i = 0; i < 4; ++i)
        PutRecord(g, rec::kFont, FontRecord());
    // XFs 0 to 14 are style XFs and 15 and 16 are cell XFs. The indexes match kGeneralXf and
    // kDateXf, so this order must hold.
    PutRecord(g, rec::kXf, XfRecord(0, 0, true, 0x00));
    for (int i = 1; i < 15; ++i)
        PutRecord(g, rec::kXf, XfRecord(0, 0, true, 0xF4));
    PutRecord(g, rec::kXf, XfRecord(0, 0, false, 0x00));   // 15: general cells
    PutRecord(g, rec::kXf, XfRecord(0, 22, false, 0x04));  // 16: date and time cells
    std::string style = U16s({0x8000});                    // built-in style Normal on XF 0
    PutU8(style, 0);
    PutU8(style, 0xFF);
    PutRecord(g, rec::kStyle, style);
    PutRecord(g, rec::kUsesElfs, U16s({0}));
    std::vector<size_t> positionFields;
    for (const auto& sheet : sheets) {
        std::string d;
        // Offset of the BOUNDSHEET data, past its 4-byte header. The sheet's stream position is
        // written there once the globals' length is known.
        positionFields.push_back(g.size() + 4);
        PutU32(d, 0);  // stream position of the sheet's BOF, filled in below
        PutU16(d, 0);  // visible worksheet
        // Names are cut to 31 characters, which the 8-bit count holds.
        QString name = sheet->Name().left(31);
        PutUnicodeString(d, name, true);
        PutRecord(g, rec::kBoundSheet, d);
    }
    PutRecord(g, rec::kCountry, U16s({1, 34}));
    // The globals begin at stream offset 0, so g.size() is where the SST record starts, the base
    // for the EXTSST offsets.
    g.append(sst.Records(g.size()));
    PutRecord(g, rec::kEof, {});

    // Sheet substreams follow the globals in order. With globals of 2000 bytes and sheets of 500
    // and 800 bytes, the positions are 2000 and 2500.
    size_t position = g.size();
    for (size_t i = 0; i < sheets.size(); ++i) {
        SetU32(g, positionFields[i], uint32_t(position));
        position += sheetStreams[i].size();
    }
    for (const std::string& s : sheetStreams)
        g.append(s);
    return g;
}

}  // namespace xls
