/*
 * Reads a BIFF5 or BIFF8 workbook stream in two passes. ReadGlobals walks the globals substream
 * from offset 0 to its EOF and gathers into Globals the version, code page, date mode, which XF
 * indexes show dates, the shared string table and each worksheet's name and offset.
 * ReadWorkbookStream then gives each worksheet to a SheetReader, which reads from that offset and
 * puts cells into a SheetData sharing the same string table. The LoadBudget counts strings and
 * sheets and refuses a load over its limits. EndLoad runs on the sheets only after all of them
 * have been read.
 */
#include "xls/biff_reader.h"

#include "xls/biff_record.h"
#include "xls/code_page.h"
#include "xls/number_format.h"

#include <QHash>
#include <cmath>
#include <cstring>
#include <string>

namespace xls {

namespace {

// What the globals pass hands to every worksheet read.
struct Globals {
    bool biff8 = true;  // Excel 97-2003; else Excel 5.0/95, whose texts are byte strings
    CodePage codePage;  // of those byte strings
    bool date1904 = false;
    // Entry i is nonzero when the i-th XF record's number format shows a date; resolved at EOF
    // once every FORMAT record is known.
    std::vector<uint8_t> xfIsDate;  // by XF index
    // Shared so that each SheetData holds the same table that LABELSST indexes refer to.
    std::shared_ptr<std::vector<QString>> sst = std::make_shared<std::vector<QString>>();
    struct Sheet {
        QString name;
        // Position of the worksheet's BOF record in the stream.
        uint32_t offset;
        ByteView byteName;  // Excel 5.0/95: decoded once the code page is known
    };
    std::vector<Sheet> sheets;
};

// For example, 0x809 becomes "0x0809"; 8 bytes hold the 6 characters and the terminator.
std::string Hex16(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

constexpr uint16_t kBiff5 = 0x0500, kBiff8 = 0x0600;

// Excel 2.x to 4.0 files are single worksheets (or 4.0 workbooks) with records of their own;
// the cut list does not read them and says so in the words the operator knows.
[[noreturn]] void RefuseOldExcel(uint16_t bofType)
{
    // Only called with the three old BOF types, so any other value is named BIFF4.
    const char* which = bofType == rec::kBof2   ? "Excel 2.x (BIFF2)"
                        : bofType == rec::kBof3 ? "Excel 3.0 (BIFF3)"
                                                : "Excel 4.0 (BIFF4)";
    throw Error(std::string("libro de Excel 4.0 o anterior: an ") + which +
                    " file, which is not read; save it as an Excel 97-2003 workbook",
                Error::Kind::Unsupported);
}

// The BOF record: its substream type must be the one expected. Returns its BIFF version,
// kBiff5 (Excel 5.0/95) or kBiff8 (Excel 97-2003), whatever the stream is called.
uint16_t CheckBof(const Record& r, uint16_t expectedType, const char* where)
{
    // The three old types go to RefuseOldExcel, which never returns, so only rec::kBof reaches the
    // version checks below.
    switch (r.type) {
    case rec::kBof2:
    case rec::kBof3:
    case rec::kBof4:
        RefuseOldExcel(r.type);
    case rec::kBof:
        break;
    default:
        throw Error(std::string("not a workbook stream: ") + where + " starts with record " + Hex16(r.type) +
                    " instead of BOF");
    }
    const uint16_t version = r.data.U16(0, "BOF version");
    const uint16_t type = r.data.U16(2, "BOF substream type");
    if (version != kBiff5 && version != kBiff8)
        throw Error("unknown BIFF version " + Hex16(version) + " in " + where, Error::Kind::Unsupported);
    // Callers pass 0x0005 for the globals and 0x0010 for a worksheet.
    if (type != expectedType)
        throw Error(std::string(where) + ": BOF substream type " + Hex16(type) + " where " +
                    Hex16(expectedType) + " was expected");
    return version;
}

QString RecordString(const Record& r, size_t offset, bool shortCount, const char* what)
{
    // One piece only: no CONTINUE records are joined, so the string must lie wholly in this
    // record.
    ContinuedData d({r.data.From(offset, what)});
    return shortCount ? d.ShortUnicodeString(what) : d.UnicodeString(what);
}

// An Excel 5.0/95 byte string: an 8- or 16-bit byte count, then the bytes in the code page.
QString ByteString(const Globals& g, ByteView d, size_t offset, bool shortCount, const char* what)
{
    // The count field is read at offset and the bytes follow it, one or two bytes later.
    const size_t count = shortCount ? d.U8(offset, what) : d.U16(offset, what);
    const size_t start = offset + (shortCount ? 1 : 2);
    return g.codePage.Decode(d.Sub(start, count, what));
}

// A FORMAT record's string. Only whether it shows a date matters here, and some writers
// declare more characters than the record holds: what is there is read.
QString FormatString(const Globals& g, ByteView d)
{
    // BIFF5: an 8-bit count at 2 and characters from 3. A count of 10 with 6 bytes left reads 6.
    if (!g.biff8) {
        const size_t count = d.U8(2, "FORMAT string");
        const ByteView rest = d.From(3, "FORMAT string");
        return g.codePage.Decode(rest.Sub(0, std::min(count, rest.size()), "FORMAT string"));
    }
    const size_t count = d.U16(2, "FORMAT string");
    const uint8_t flags = d.U8(4, "FORMAT string");
    // Skips the 2-byte and 4-byte fields that flag bits 0x08 and 0x04 announce before the
    // characters.
    size_t pos = 5 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
    if (pos >= d.size())
        return {};
    const unsigned char* p = d.data() + pos;
    // Flag bit 0x01 clear means one byte per character.
    if (!(flags & 0x01))
        return QString::fromLatin1(reinterpret_cast<const char*>(p),
                                   qsizetype(std::min(count, d.size() - pos)));
    // Two bytes per character, clipped to whole characters present: a count of 5 with 7 bytes left
    // gives 3.
    const size_t n = std::min(count, (d.size() - pos) / 2);
    QString out(qsizetype(n), Qt::Uninitialized);
    for (size_t i = 0; i < n; ++i)
        out[qsizetype(i)] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return out;
}

Globals ReadGlobals(ByteView stream, LoadBudget& budget)
{
    Globals g;
    RecordReader reader(stream, 0);
    if (reader.AtEnd())
        throw Error("empty workbook stream");
    // The raw type word is checked before any record is parsed, so a stream that is not a workbook
    // gets this message.
    const uint16_t first = stream.U16(0, "first record type");
    if (first != rec::kBof && first != rec::kBof2 && first != rec::kBof3 && first != rec::kBof4)
        throw Error("not a workbook stream: it starts with record " + Hex16(first) + " instead of BOF");
    // The version found here decides how every text in the globals and in all worksheets is
    // decoded.
    g.biff8 = CheckBof(reader.Next(), 0x0005, "workbook globals") == kBiff8;
    QHash<int, bool> formatIsDate;
    // The XF index is the position in this list, since XF records are counted in the order they
    // come.
    std::vector<uint16_t> xfFormats;
    for (;;) {
        if (reader.AtEnd())
            throw Error("workbook globals end without an EOF record");
        const Record r = reader.Next();
        switch (r.type) {
        case rec::kEof:
            g.xfIsDate.reserve(xfFormats.size());
            for (uint16_t f : xfFormats) {
                const auto it = formatIsDate.constFind(f);
                // A number defined by a FORMAT record is judged by its string; any other number
                // goes to IsBuiltInDateFormat.
                g.xfIsDate.push_back(it != formatIsDate.constEnd() ? *it : IsBuiltInDateFormat(f));
            }
            // CODEPAGE comes first in the files Excel writes, but nothing says it must.
            if (!g.biff8)
                for (Globals::Sheet& s : g.sheets)
                    s.name = g.codePage.Decode(s.byteName);
            return g;
        case rec::kFilePass:
            // FILEPASS stops the load at once with Kind::Encrypted.
            throw Error("encrypted workbook (password protected), cannot be read", Error::Kind::Encrypted);
        case rec::kCodePage:
            // Excel 97-2003 texts are Unicode whatever the code page says.
            if (!g.biff8)
                g.codePage = CodePage::FromBiff(r.data.U16(0, "CODEPAGE"));
            break;
        case rec::kDateMode:
            // Only the value 1 selects the 1904 system; Number then shifts such dates.
            g.date1904 = r.data.U16(0, "DATEMODE") == 1;
            break;
        case rec::kFormat: {
            const uint16_t id = r.data.U16(0, "FORMAT number");
            formatIsDate.insert(id, IsDateFormatString(FormatString(g, r.data)));
            break;
        }
        case rec::kXf:
            xfFormats.push_back(r.data.U16(2, "XF number format"));
            break;
        case rec::kSst: {
            // The table may run on into CONTINUE records, which ReadContinued joins with it.
            ContinuedData d = ReadContinued(r, reader);
            // The total count is read past and not used.
            d.U32("SST total count");
            const uint32_t unique = d.U32("SST unique count");
            // Each string takes at least 3 bytes: never reserve more than the record can hold.
            g.sst->reserve(std::min<size_t>(unique, r.data.size() / 3 + 1));
            // Stops at the declared unique count or at the end of the data, whichever comes first;
            // a short table keeps the strings that were read.
            for (uint32_t i = 0; i < unique && !d.AtEnd(); ++i) {
                // A cell refers to one string: more strings than cells a load takes is no cut list.
                if (g.sst->size() >= budget.Limits().maxCells)
                    LoadBudget::Refuse("shared strings", budget.Limits().maxCells,
                                       Error::Detail::TooManyCells);
                g.sst->push_back(d.UnicodeString("SST string"));
                // Each string's length in characters is counted against the load's text budget.
                budget.AddText(size_t(g.sst->back().size()));
            }
            break;
        }
        case rec::kBoundSheet: {
            const uint32_t offset = r.data.U32(0, "BOUNDSHEET position");
            const uint8_t type = r.data.U8(5, "BOUNDSHEET sheet type");
            // Only type 0 is read; BOUNDSHEET records of any other sheet type are skipped without
            // counting against maxSheets.
            if (type != 0)
                break;
            if (g.sheets.size() >= budget.Limits().maxSheets)
                LoadBudget::Refuse("sheets", budget.Limits().maxSheets, Error::Detail::TooManySheets);
            if (g.biff8) {
                // BIFF8: a Unicode string with an 8-bit count at 6.
                g.sheets.push_back({RecordString(r, 6, true, "BOUNDSHEET name"), offset, {}});
            } else {
                const size_t length = r.data.U8(6, "BOUNDSHEET name");
                // BIFF5: an 8-bit length at 6 and the bytes from 7, kept as a view until EOF
                // decodes them.
                g.sheets.push_back({{}, offset, r.data.Sub(7, length, "BOUNDSHEET name")});
            }
            break;
        }
        default:
            break;
        }
    }
}

// An XF index beyond the XF records read counts as not a date.
bool IsDateXf(const Globals& g, uint16_t xf) { return xf < g.xfIsDate.size() && g.xfIsDate[xf]; }

// Reads one worksheet substream into a SheetData. It holds state across records: a formula whose
// result is text leaves its address in pending_ until the STRING record after it.
class SheetReader {
public:
    SheetReader(const Globals& g, SheetData& sheet) : g_(g), sheet_(sheet) {}

    void Read(ByteView stream, uint32_t offset)
    {
        if (offset >= stream.size())
            throw Error("worksheet \"" + sheet_.Name().toStdString() + "\" starts at offset " +
                        std::to_string(offset) + ", beyond the workbook stream of " +
                        std::to_string(stream.size()) + " bytes");
        RecordReader reader(stream, offset);
        // remaining_ bounds what DIMENSIONS may reserve.
        remaining_ = stream.size() - offset;
        // The worksheet BOF's version is checked but not kept; g_.biff8 from the globals rules
        // decoding.
        CheckBof(reader.Next(), 0x0010, "worksheet");  // the globals' version rules its records
        int nested = 0;                                // embedded chart substreams, skipped whole
        for (;;) {
            if (reader.AtEnd())
                throw Error("worksheet \"" + sheet_.Name().toStdString() + "\" ends without an EOF record");
            const Record r = reader.Next();
            // A BOF inside the worksheet opens a nested substream. Each EOF closes one level, and
            // only an EOF at level 0 ends the sheet. For example, BOF, BOF, EOF, EOF ends at the
            // fourth record.
            if (r.type == rec::kBof) {
                ++nested;
                continue;
            }
            if (r.type == rec::kEof) {
                if (nested-- == 0)
                    return;
                continue;
            }
            if (nested > 0)
                continue;
            Handle(r, reader);
        }
    }

private:
    void Handle(const Record& r, RecordReader& reader)
    {
        const ByteView d = r.data;
        switch (r.type) {
        case rec::kNumber:
            // Row, column and XF at 0, 2 and 4; the 8-byte value at 6.
            PutNumber(d, d.F64(6, "NUMBER value"));
            break;
        case rec::kRk:
            PutNumber(d, DecodeRk(d.U32(6, "RK value")));
            break;
        case rec::kMulRk: {
            const int row = d.U16(0, "MULRK row");
            const int first = d.U16(2, "MULRK first column");
            if (d.size() < 6)
                throw Error("MULRK record too short");
            // 4 bytes of row and first column, 6-byte XF-and-RK pairs, then a 2-byte last column.
            // An 18-byte record gives (18 - 6) / 6 = 2 cells, in columns first and first + 1.
            const size_t count = (d.size() - 6) / 6;
            for (size_t i = 0; i < count; ++i) {
                const uint16_t xf = d.U16(4 + 6 * i, "MULRK format");
                Number(row, first + int(i), xf, DecodeRk(d.U32(6 + 6 * i, "MULRK value")));
            }
            break;
        }
        case rec::kLabelSst: {
            const uint32_t index = d.U32(6, "LABELSST string index");
            // An index past the shared table throws instead of storing a dangling reference.
            if (index >= g_.sst->size())
                throw Error("LABELSST refers to shared string " + std::to_string(index) + " of " +
                            std::to_string(g_.sst->size()));
            StoredCell c;
            c.kind = StoredCell::SharedText;
            c.string = index;
            Put(d, c);
            break;
        }
        case rec::kLabel:
        case rec::kRString: {
            const Address a = At(d);
            StoredCell c;
            c.kind = StoredCell::OwnText;
            // Text with a 16-bit count at 6. RSTRING is read the same way, and its formatting runs
            // after the text are not read.
            c.string = sheet_.AddOwnString(g_.biff8 ? RecordString(r, 6, false, "LABEL text")
                                                    : ByteString(g_, d, 6, false, "LABEL text"));
            sheet_.Put(a.row, a.column, c);
            break;
        }
        case rec::kBoolErr: {
            StoredCell c;
            c.code = d.U8(6, "BOOLERR value");
            // The byte at 7 tells error (nonzero) from boolean; a boolean is normalised to 0 or 1.
            c.kind = d.U8(7, "BOOLERR kind") ? StoredCell::Error : StoredCell::Boolean;
            if (c.kind == StoredCell::Boolean)
                c.code = c.code ? 1 : 0;
            Put(d, c);
            break;
        }
        case rec::kFormula:
        case rec::kFormula4: {  // the Excel 4.0 record number, still written by some exporters
            const ByteView result = d.Sub(6, 8, "FORMULA result");
            // Cleared for every formula, so a STRING record is kept only right after a formula
            // with a text result.
            pendingString_ = false;
            // The 8-byte result holds a double unless its last two bytes are 0xFFFF; then byte 0
            // gives the result type.
            if (result.U16(6, "FORMULA result") != 0xFFFF) {
                PutNumber(d, result.F64(0, "FORMULA result"));
                break;
            }
            StoredCell c;
            switch (result.U8(0, "FORMULA result type")) {
            case 0:  // text, in the STRING record that follows
                pending_ = At(d);
                pendingString_ = true;
                // Nothing is stored yet; the STRING case puts the cell at pending_.
                return;
            case 1:
                c.kind = StoredCell::Boolean;
                c.code = result.U8(2, "FORMULA boolean") ? 1 : 0;
                break;
            case 2:
                c.kind = StoredCell::Error;
                c.code = result.U8(2, "FORMULA error");
                break;
            case 3:
                c.kind = StoredCell::OwnText;
                // Type 3 is an empty text result.
                c.string = sheet_.AddOwnString(QString());
                break;
            default:
                // Any other type byte leaves the cell out.
                return;
            }
            Put(d, c);
            break;
        }
        case rec::kString: {
            QString s;
            // The text is read before the pending check, so a stray STRING record still has to be
            // well formed.
            if (g_.biff8) {
                ContinuedData text = ReadContinued(r, reader);
                s = text.UnicodeString("STRING formula result");
            } else {
                s = ByteString(g_, d, 0, false, "STRING formula result");
            }
            if (!pendingString_)
                break;
            pendingString_ = false;
            StoredCell c;
            c.kind = StoredCell::OwnText;
            c.string = sheet_.AddOwnString(std::move(s));
            sheet_.Put(pending_.row, pending_.column, c);
            break;
        }
        case rec::kBlank:
            // Nothing is stored; only the column is checked.
            At(d);
            break;
        case rec::kMulBlank: {
            const int row = d.U16(0, "MULBLANK row");
            const int first = d.U16(2, "MULBLANK first column");
            // The last column is the record's final 2 bytes; a record under 2 bytes reads offset 0
            // instead.
            const int last = d.U16(d.size() >= 2 ? d.size() - 2 : 0, "MULBLANK last column");
            CheckColumn(row, std::max(first, last));
            break;
        }
        case rec::kColInfo: {
            const int first = d.U16(0, "COLINFO first column");
            const int last = d.U16(2, "COLINFO last column");
            const uint16_t width = d.U16(4, "COLINFO width");
            // Excel itself writes 256 as the last column; any range past it is ignored whole.
            if (first <= last && last <= kMaxColumns)
                for (int c = first; c <= std::min(last, kMaxColumns - 1); ++c)
                    sheet_.SetColumnInfoWidth(c, width);
            break;
        }
        case rec::kDimensions: {
            // A hint only. Excel 97-2003 counts rows in 32 bits, Excel 5.0/95 in 16.
            const size_t rowSize = g_.biff8 ? 4 : 2;
            // BIFF8 needs 12 bytes, BIFF5 8, to reach the last-column word.
            if (d.size() < 2 * rowSize + 4)
                break;
            // Room for the cells the sheet says it has, never more than a worksheet holds nor
            // than the records left in the stream can fill (a cell takes at least 6 bytes).
            const uint32_t rows = std::min<uint32_t>(
                g_.biff8 ? d.U32(4, "DIMENSIONS last row") : d.U16(2, "DIMENSIONS last row"), kMaxRows);
            const uint32_t columns =
                std::min<uint32_t>(d.U16(2 * rowSize + 2, "DIMENSIONS last column"), kMaxColumns);
            sheet_.ReserveRows(int(rows));
            // For example, BIFF8 with last row 1000, last column 10 and 3000 bytes left reserves
            // min(10000, 500) = 500 cells.
            sheet_.ReserveCells(std::min<size_t>(size_t(rows) * columns, remaining_ / 6));
            break;
        }
        case rec::kDefColWidth:
            sheet_.SetDefaultColumnWidth(d.U16(0, "DEFCOLWIDTH"));
            break;
        case rec::kStandardWidth:
            sheet_.SetStandardWidth(d.U16(0, "STANDARDWIDTH"));
            break;
        default:
            break;
        }
    }

    struct Address {
        int row, column;
    };

    void CheckColumn(int row, int column)
    {
        if (column >= kMaxColumns)
            throw Error("worksheet \"" + sheet_.Name().toStdString() + "\": cell at row " +
                        std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                        " is beyond the 256 columns of an Excel 97-2003 worksheet");
    }
    Address At(ByteView d)
    {
        // Row at 0 and column at 2, each a 16-bit value, so a row can never be negative.
        const Address a{d.U16(0, "cell row"), d.U16(2, "cell column")};
        CheckColumn(a.row, a.column);
        return a;
    }
    void Put(ByteView d, const StoredCell& c)
    {
        const Address a = At(d);
        sheet_.Put(a.row, a.column, c);
    }
    void PutNumber(ByteView d, double value)
    {
        Number(d.U16(0, "cell row"), d.U16(2, "cell column"), d.U16(4, "cell format"), value);
    }
    void Number(int row, int column, uint16_t xf, double value)
    {
        CheckColumn(row, column);
        StoredCell c;
        c.kind = IsDateXf(g_, xf) ? StoredCell::Date : StoredCell::Number;
        c.number = value;
        // 1462 days separate the 1904 and 1900 date systems, so the stored serial is on the 1900
        // basis.
        if (c.kind == StoredCell::Date && g_.date1904)
            c.number += 1462;
        sheet_.Put(row, column, c);
    }

    const Globals& g_;
    SheetData& sheet_;
    // Address of the formula waiting for its STRING record.
    Address pending_{0, 0};
    size_t remaining_ = 0;  // bytes of the stream from the worksheet on
    bool pendingString_ = false;
};

}  // namespace

double DecodeRk(uint32_t rk)
{
    double value;
    if (rk & 0x02) {
        // Bit 1 set: a signed integer in the upper 30 bits. 0x193 gives 403 >> 2 = 100, then bit 0
        // divides it by 100 to give 1.0.
        value = double(int32_t(rk) >> 2);
    } else {
        // Bit 1 clear: the upper 30 bits are the top bits of an IEEE double whose low 32 bits are
        // zero.
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

std::vector<std::unique_ptr<SheetData>> ReadWorkbookStream(ByteView stream, LoadBudget& budget)
{
    const Globals g = ReadGlobals(stream, budget);
    std::vector<std::unique_ptr<SheetData>> sheets;
    // An error in any sheet throws, and the sheets already read are freed with the vector.
    for (const Globals::Sheet& s : g.sheets) {
        auto sheet = std::make_unique<SheetData>(s.name, g.sst, &budget);
        SheetReader(g, *sheet).Read(stream, s.offset);
        sheets.push_back(std::move(sheet));
    }
    // EndLoad runs only once every sheet has been read.
    for (const auto& sheet : sheets)
        sheet->EndLoad();
    return sheets;
}

std::vector<std::unique_ptr<SheetData>> ReadWorkbookStream(ByteView stream)
{
    // A default-constructed LoadBudget supplies the limits.
    LoadBudget budget;
    return ReadWorkbookStream(stream, budget);
}

}  // namespace xls
