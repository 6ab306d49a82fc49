/*
 * Reads an OpenDocument spreadsheet package into one SheetData per table, streaming content.xml
 * once from top to bottom. ReadOds first checks the manifest for encryption, then OdsReader walks
 * the document. Column styles are read as they come and record widths by style name in
 * columnWidths_; table-column elements read after them apply those widths to sheet columns. Each
 * table-row gathers its non-empty cells into placed_ and then writes them once per row repeat, so
 * every repeated cell counts against the LoadBudget. Cell text is built paragraph by paragraph
 * within the budget's text cap, and EndLoad is called on each sheet only after the whole document
 * has been read.
 */
#include "xls/ods_reader.h"

#include "xls/cell_values.h"
#include "xls/xml_part.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace xls {

namespace {

constexpr std::string_view kTableNs = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kOfficeNs = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kTextNs = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kStyleNs = "urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr std::string_view kCalcExtNs =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";
constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// This is the standard width of every sheet: 0.889 * 1440 / 127 = 10.08 characters, which Width256
// stores as 2580.
constexpr double kDefaultWidthInches = 0.889;
constexpr double kTwipsPerInch = 1440;
// At 127 twips per character, one inch (1440 twips) is about 11.34 characters.
constexpr double kTwipsPerCharacter = 127;

// A repeat count attribute: 1 when absent, at least 1, at most `cap`.
long long Repeat(const XmlPart& xml, std::string_view name, long long cap)
{
    long long n = 0;
    if (!ParseInt(xml.Attribute(kTableNs, name), n) || n < 1)
        return 1;
    return std::min(n, cap);
}

// Converts characters to 256ths of a character, rounded and clamped to 0..65535: 10.08 becomes
// 2580, and a negative value becomes 0.
uint16_t Width256(double characters)
{
    return uint16_t(std::clamp(std::lround(characters * 256), 0L, 65535L));
}

// Append to a cell's text (UTF-8) within the load's budget for text: a piece of text, or `count`
// times one character (spaces written as <text:s text:c="32767"/> cost the file a few bytes).
void AppendText(std::string& text, std::string_view piece, const LoadBudget& budget)
{
    // Checks the budget's total plus this cell's text so far plus the piece, without charging the
    // budget. A cell built from many pieces is therefore refused before it grows past the cap.
    if (!budget.TextFits(text.size() + piece.size()))
        LoadBudget::Refuse("characters of text", budget.Limits().maxTextCharacters,
                           Error::Detail::TooMuchText);
    text += piece;
}
// This is the same check for count copies of c, so a text:s with c="32767" needs room for 32767
// characters before any are added.
void AppendRepeated(std::string& text, size_t count, char c, const LoadBudget& budget)
{
    if (!budget.TextFits(text.size() + count))
        LoadBudget::Refuse("characters of text", budget.Limits().maxTextCharacters,
                           Error::Detail::TooMuchText);
    text.append(count, c);
}

// The text of a paragraph (the reader is on its start element), as UTF-8: spans and links read
// through, <text:s/> spaces, tabs and line breaks as characters; notes and annotations left out.
void AppendParagraph(XmlPart& xml, std::string& text, const LoadBudget& budget)
{
    // depth starts at 1 for the paragraph itself. Inner elements that are read through raise it
    // and each end lowers it, so the loop stops on the paragraph's own end. Skipped elements are
    // not counted, so this relies on Skip taking their end element as well.
    for (int depth = 1; depth > 0;) {
        switch (xml.Next()) {
        case XmlPart::StartElement:
            if (xml.Is(kTextNs, "s")) {
                long long n = 1;
                // A missing or unparsable c means one space. The count is held to 1..32767, so
                // c="0" still gives one space and c="100000" gives 32767.
                if (!ParseInt(xml.Attribute(kTextNs, "c"), n))
                    n = 1;
                AppendRepeated(text, size_t(std::clamp<long long>(n, 1, 32767)), ' ', budget);
                xml.Skip();
            } else if (xml.Is(kTextNs, "tab")) {
                AppendRepeated(text, 1, '\t', budget);
                xml.Skip();
            } else if (xml.Is(kTextNs, "line-break")) {
                AppendRepeated(text, 1, '\n', budget);
                xml.Skip();
            } else if (xml.Is(kTextNs, "note") || xml.Is(kOfficeNs, "annotation") ||
                       xml.Is(kTextNs, "ruby-text")) {
                xml.Skip();
            } else {
                ++depth;
            }
            break;
        case XmlPart::EndElement:
            --depth;
            break;
        case XmlPart::Characters:
            AppendText(text, xml.Text(), budget);
            break;
        // A document that ends inside the paragraph keeps whatever text was read up to that point.
        case XmlPart::EndDocument:
            return;
        }
    }
}

// Makes one pass over content.xml. Its fields (column widths, sheets, and buffers reused per row
// and per cell) are shared by all the Read methods.
class OdsReader {
public:
    OdsReader(std::unique_ptr<ZipEntryReader> content, LoadBudget& budget)
        : xml_(std::move(content), "content.xml"), budget_(budget)
    {}

    // Styles and tables are read, and a few elements that hold nothing wanted are skipped whole.
    // Any other element is not skipped, so the loop goes on to the styles and tables inside it.
    std::vector<std::unique_ptr<SheetData>> Read()
    {
        while (xml_.NextStart()) {
            if (xml_.Is(kStyleNs, "style")) {
                ReadStyle();
            } else if (xml_.Is(kTableNs, "table")) {
                ReadTable();
            } else if (xml_.Is(kOfficeNs, "scripts") || xml_.Is(kOfficeNs, "font-face-decls") ||
                       xml_.Is(kTableNs, "named-expressions") || xml_.Is(kTableNs, "database-ranges")) {
                xml_.Skip();
            }
        }
        return std::move(sheets_);
    }

private:
    void ReadStyle()
    {
        // Only column styles carry widths; every other style family is skipped whole.
        if (xml_.Attribute(kStyleNs, "family") != "table-column") {
            xml_.Skip();
            return;
        }
        // The style name is the key that table-column elements give in table:style-name. A later
        // style with the same name replaces the earlier width in the hash.
        const QString name = ToQString(xml_.Attribute(kStyleNs, "name"));
        for (int depth = 1; depth > 0;) {
            const XmlPart::Token token = xml_.Next();
            if (token == XmlPart::EndElement)
                --depth;
            else if (token == XmlPart::EndDocument)
                return;
            else if (token == XmlPart::StartElement) {
                ++depth;
                // For example, column-width="2.54cm" is one inch, or about 11.34 characters. An
                // unreadable length records no width, so columns of that style keep the standard
                // width.
                if (xml_.Is(kStyleNs, "table-column-properties"))
                    if (const auto w =
                            OdsLengthToCharacters(ToQString(xml_.Attribute(kStyleNs, "column-width"))))
                        columnWidths_.insert(name, *w);
            }
        }
    }

    void ReadTable()
    {
        // Every table gets a sheet, even an empty one. The sheet is pushed before its rows are
        // read, so a document that ends early still returns it.
        auto sheet =
            std::make_unique<SheetData>(ToQString(xml_.Attribute(kTableNs, "name")), noShared_, &budget_);
        sheet->SetStandardWidth(Width256(kDefaultWidthInches * kTwipsPerInch / kTwipsPerCharacter));
        // s stays valid after the move, because moving the unique_ptr changes only its owner, not
        // the SheetData.
        SheetData& s = *sheet;
        sheets_.push_back(std::move(sheet));
        // Both counters run across the whole table, so rows inside row groups and header rows
        // carry on from the rows before them.
        int nextColumn = 0, nextRow = 0;
        for (int depth = 1; depth > 0;) {
            const XmlPart::Token token = xml_.Next();
            if (token == XmlPart::EndDocument)
                return;
            if (token == XmlPart::EndElement) {
                --depth;
                continue;
            }
            if (token != XmlPart::StartElement)
                continue;
            if (xml_.Is(kTableNs, "table-column")) {
                const long long n = Repeat(xml_, "number-columns-repeated", kMaxColumns);
                const auto width = columnWidths_.constFind(ToQString(xml_.Attribute(kTableNs, "style-name")));
                // Columns past kMaxColumns are dropped. A column whose style has no known width
                // still advances nextColumn, so the columns after it get the right index.
                for (long long i = 0; i < n && nextColumn < kMaxColumns; ++i, ++nextColumn)
                    if (width != columnWidths_.constEnd())
                        s.SetColumnInfoWidth(nextColumn, Width256(*width));
                xml_.Skip();
            } else if (xml_.Is(kTableNs, "table-row")) {
                ReadRow(s, nextRow);
            } else if (xml_.Is(kTableNs, "table") || xml_.Is(kOfficeNs, "forms") ||
                       xml_.Is(kTableNs, "shapes") || xml_.Is(kTableNs, "named-expressions")) {
                xml_.Skip();
            } else {
                ++depth;  // column and row groups, header rows and columns: read through
            }
        }
    }

    // row is the table's shared row counter. On return it has moved on by this row's repeat count,
    // capped at kMaxRows.
    void ReadRow(SheetData& s, int& row)
    {
        const long long repeat = Repeat(xml_, "number-rows-repeated", kMaxRows);
        // placed_ is shared by every row, so it is emptied before this row's cells are gathered.
        placed_.clear();
        int column = 0;
        for (int depth = 1; depth > 0;) {
            const XmlPart::Token token = xml_.Next();
            if (token == XmlPart::EndDocument)
                return;
            if (token == XmlPart::EndElement) {
                --depth;
                continue;
            }
            if (token != XmlPart::StartElement)
                continue;
            // Covered cells, the ones hidden under a merged cell, take up their columns like any
            // other cell, so the cells after them land in the right column.
            if (xml_.Is(kTableNs, "table-cell") || xml_.Is(kTableNs, "covered-table-cell")) {
                const long long n = Repeat(xml_, "number-columns-repeated", kMaxColumns);
                // The cell is always read, which moves the reader past it, but it is placed only
                // if it starts inside the sheet. Its repeat is cut to the columns left: with
                // kMaxColumns - column = 4 and n = 10, four copies are placed.
                if (const std::optional<StoredCell> cell = ReadCell(s); cell && column < kMaxColumns)
                    placed_.push_back({column, std::min<long long>(n, kMaxColumns - column), *cell});
                // column saturates at kMaxColumns, so a huge repeat cannot overflow the int.
                column = int(std::min<long long>(column + n, kMaxColumns));
            } else {
                xml_.Skip();
            }
        }
        if (placed_.empty()) {
            // Empty rows, however many the file repeats, place nothing.
            row = int(std::min<long long>(row + repeat, kMaxRows));
            return;
        }
        // Every repeated cell counts against the load's cells (SheetData::Put counts them).
        for (long long i = 0; i < repeat && row < kMaxRows; ++i, ++row)
            for (const PlacedCell& p : placed_)
                for (long long c = 0; c < p.count; ++c)
                    s.Put(row, p.column + int(c), p.cell);
    }

    // The cell's value, or nothing for an empty cell. The reader is on the cell's start element
    // and ends on its end element.
    std::optional<StoredCell> ReadCell(SheetData& s)
    {
        // The attributes wanted, copied: the views end with the tokens of the cell's content.
        const std::string type(xml_.Attribute(kOfficeNs, "value-type"));
        // The calcext value-type marks a formula error whatever office:value-type says, which is
        // why it is tested before the type below.
        const bool error = xml_.Attribute(kCalcExtNs, "value-type") == "error";
        const std::string value(xml_.Attribute(kOfficeNs, "value"));
        const std::string dateValue(xml_.Attribute(kOfficeNs, "date-value"));
        const std::string timeValue(xml_.Attribute(kOfficeNs, "time-value"));
        const std::string booleanValue(xml_.Attribute(kOfficeNs, "boolean-value"));
        // This flag tells an absent string-value from an empty one. An empty string-value that is
        // present wins over the paragraph text and leaves the cell empty.
        const bool hasStringValue = xml_.HasAttribute(kOfficeNs, "string-value");
        const std::string stringValue(xml_.Attribute(kOfficeNs, "string-value"));
        // text_ is reused by every cell, so it is cleared before this cell's paragraphs are read.
        std::string& text = text_;
        text.clear();
        bool paragraphs = false;
        for (int depth = 1; depth > 0;) {
            const XmlPart::Token token = xml_.Next();
            if (token == XmlPart::EndDocument)
                break;
            if (token == XmlPart::EndElement) {
                --depth;
            } else if (token == XmlPart::StartElement) {
                if (xml_.Is(kTextNs, "p") || xml_.Is(kTextNs, "h")) {
                    // Paragraphs after the first are joined with a line break, so two text:p
                    // elements "a" and "b" give "a\nb".
                    if (paragraphs)
                        AppendRepeated(text, 1, '\n', budget_);
                    paragraphs = true;
                    AppendParagraph(xml_, text, budget_);
                } else {
                    xml_.Skip();  // annotations, drawings, detective marks
                }
            }
        }

        StoredCell cell;
        // The message names the table, so a damaged cell can be traced to its sheet.
        auto bad = [&](const char* what) {
            return Error("content.xml: a cell of table \"" + s.Name().toStdString() + "\" holds " + what);
        };
        // Empty text gives no cell at all, so a string cell with no characters leaves the sheet's
        // cell empty.
        auto ownText = [&](QString t) -> std::optional<StoredCell> {
            if (t.isEmpty())
                return std::nullopt;
            cell.kind = StoredCell::OwnText;
            cell.string = s.AddOwnString(std::move(t));
            return cell;
        };
        if (error) {
            // A formula's error: one Excel knows is an error cell; LibreOffice's own (Err:502,
            // Err:508, ...) read as the text the cell shows, as the .xls reader reads an error.
            const QString shown = ToQString(text);
            if (const auto code = ErrorCodeOf(shown)) {
                cell.kind = StoredCell::Error;
                cell.code = uint8_t(*code);
                return cell;
            }
            // An error cell that shows no text falls through to its value type below.
            if (!shown.isEmpty())
                return ownText(shown);
        }
        // Percentages and currencies are stored as plain numbers: their office:value holds the
        // number itself, with 0.5 for a cell shown as 50%.
        if (type == "float" || type == "percentage" || type == "currency") {
            const auto v = XmlNumber(std::string_view(value));
            if (!v)
                throw bad("a number that is not one");
            cell.kind = StoredCell::Number;
            cell.number = *v;
        } else if (type == "date" || type == "time") {
            const std::string& written = type == "date" ? dateValue : timeValue;
            // Gnumeric writes a date cell it has no date for with an empty value: the cell reads
            // as the text it shows (if any), not as a damaged file.
            if (written.empty())
                return ownText(ToQString(text));
            // Dates go through IsoDateToSerial and times through IsoDurationToDays; both are
            // stored as Date cells holding a number.
            const auto v =
                type == "date" ? IsoDateToSerial(ToQString(written)) : IsoDurationToDays(ToQString(written));
            if (!v)
                throw bad(type == "date" ? "a date that is not one" : "a time that is not one");
            cell.kind = StoredCell::Date;
            cell.number = *v;
        } else if (type == "boolean") {
            cell.kind = StoredCell::Boolean;
            // Only "true" or "1" read as true; any other value, or none, reads as false.
            cell.code = booleanValue == "true" || booleanValue == "1";
        } else {
            // A string, or a cell with text but no value type.
            return ownText(
                ToQString(hasStringValue ? std::string_view(stringValue) : std::string_view(text)));
        }
        return cell;
    }

    // Holds one cell of a row until the row is written: its first column, the number of columns
    // its repeat covers (already cut to the sheet's width), and its value.
    struct PlacedCell {
        int column;
        long long count;
        StoredCell cell;
    };

    XmlPart xml_;
    LoadBudget& budget_;
    // Maps column style names to widths in characters. ReadStyle fills it, and it is kept across
    // all tables.
    QHash<QString, double> columnWidths_;
    // This one empty shared-string list is handed to every sheet.
    std::shared_ptr<const std::vector<QString>> noShared_ = std::make_shared<const std::vector<QString>>();
    std::vector<std::unique_ptr<SheetData>> sheets_;
    std::vector<PlacedCell> placed_;
    std::string text_;
};

// Whether the package's manifest says content.xml is encrypted (a document saved with a
// password: its parts are ciphered, the manifest and the mimetype are not).
bool ContentIsEncrypted(ZipArchive& zip)
{
    // A package with no manifest counts as not encrypted.
    std::unique_ptr<ZipEntryReader> manifest = zip.Open(QStringLiteral("META-INF/manifest.xml"));
    if (!manifest)
        return false;
    XmlPart xml(std::move(manifest), "META-INF/manifest.xml");
    bool inContent = false, encrypted = false;
    // inContent holds from the start to the end of the file-entry for content.xml, so
    // encryption-data inside any other entry is ignored.
    for (XmlPart::Token token; (token = xml.Next()) != XmlPart::EndDocument;) {
        if (token == XmlPart::StartElement && xml.Is(kManifestNs, "file-entry")) {
            std::string_view path = xml.Attribute(kManifestNs, "full-path");
            // full-path may begin with a slash, so "/content.xml" matches as well.
            if (!path.empty() && path.front() == '/')
                path.remove_prefix(1);
            inContent = path == "content.xml";
        } else if (token == XmlPart::EndElement && xml.Is(kManifestNs, "file-entry")) {
            inContent = false;
        } else if (token == XmlPart::StartElement && inContent && xml.Is(kManifestNs, "encryption-data")) {
            encrypted = true;
        }
    }
    return encrypted;
}

}  // namespace

// Units are matched by suffix in table order. For example, "2.54cm" is one inch, which is 1440 /
// 127, about 11.34 characters, and "96px" gives the same. A length with no listed unit, such as
// "10em" or a bare number, gives nothing. Negative values and values above 1e6 are refused.
std::optional<double> OdsLengthToCharacters(QStringView length)
{
    static const struct {
        const char16_t* unit;
        double perInch;
    } kUnits[] = {{u"in", 1}, {u"cm", 2.54}, {u"mm", 25.4}, {u"pt", 72}, {u"pc", 6}, {u"px", 96}};
    length = length.trimmed();
    for (const auto& u : kUnits) {
        const QStringView unit(u.unit);
        if (!length.endsWith(unit))
            continue;
        bool ok = false;
        const double value = length.chopped(unit.size()).toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0 || value > 1e6)
            return std::nullopt;
        return value / u.perInch * kTwipsPerInch / kTwipsPerCharacter;
    }
    return std::nullopt;
}

bool IsOpenDocumentSpreadsheet(ZipArchive& zip)
{
    // A package without a mimetype entry is not an ODS. The content is trimmed, so a trailing
    // newline still matches, and both the spreadsheet and the template type are accepted.
    if (!zip.Contains(QStringLiteral("mimetype")))
        return false;
    const std::optional<QByteArray> mime = zip.Read(QStringLiteral("mimetype"));
    return mime && (mime->trimmed() == "application/vnd.oasis.opendocument.spreadsheet" ||
                    mime->trimmed() == "application/vnd.oasis.opendocument.spreadsheet-template");
}

std::vector<std::unique_ptr<SheetData>> ReadOds(ZipArchive& zip, LoadBudget& budget)
{
    // Encryption is checked before content.xml is opened, so a password-protected file is reported
    // as Encrypted instead of being parsed as ciphered XML.
    if (ContentIsEncrypted(zip))
        throw Error("the spreadsheet is protected by a password (its content is encrypted)",
                    Error::Kind::Encrypted);
    std::unique_ptr<ZipEntryReader> content = zip.Open(QStringLiteral("content.xml"));
    if (!content)
        throw Error("the spreadsheet package has no content.xml", Error::Kind::Damaged);
    std::vector<std::unique_ptr<SheetData>> sheets = OdsReader(std::move(content), budget).Read();
    // EndLoad runs once per sheet, and only after the whole document has been read.
    for (const auto& sheet : sheets)
        sheet->EndLoad();
    return sheets;
}

std::vector<std::unique_ptr<SheetData>> ReadOds(ZipArchive& zip)
{
    // Uses a fresh budget with the default limits for a load of its own.
    LoadBudget budget;
    return ReadOds(zip, budget);
}

}  // namespace xls
