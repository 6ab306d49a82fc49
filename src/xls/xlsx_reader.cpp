/*
 * Reads an Office Open XML workbook package into SheetData, one per worksheet. The package
 * relationships lead to the workbook part, which gives the sheet names, their relationship ids and
 * the 1904 date flag. The workbook's own relationships lead to the shared strings, the styles and
 * each worksheet part. The shared strings are read once into a vector that every SheetData and
 * sheet reader holds, and the styles become one date flag per cell style. Each worksheet is then
 * streamed through XmlPart, placing a cell by its reference or, without one, after the previous
 * cell of its row. Text is measured against the LoadBudget as it is read, and EndLoad runs on each
 * sheet only after all of them are read.
 */
#include "xls/xlsx_reader.h"

#include "xls/cell_values.h"
#include "xls/number_format.h"
#include "xls/xml_part.h"

#include <string>

#include <QHash>
#include <algorithm>
#include <cmath>

namespace xls {

namespace {

// More cell styles than this is no workbook (Excel's own limit is lower).
constexpr qsizetype kMaxCellStyles = 65'536;
// No workbook part relates to more parts than a package may hold entries.
constexpr size_t kMaxRelationships = 10'000;

// One relationship of a part, keyed by its Id in the hash that ReadRelationships returns; external
// targets never become one.
struct Relationship {
    QString type;    // the last segment of the type URI: "worksheet", "sharedStrings", ...
    QString target;  // the part name, resolved against the source part's folder
};

// "xl/worksheets/../x.xml" -> "xl/x.xml"; a target beginning with '/' is taken from the root.
QString ResolveTarget(const QString& sourceFolder, const QString& target)
{
    // Segments are collected left to right: "." is dropped and ".." removes the last kept segment;
    // a ".." with nothing left to remove is ignored rather than refused, so "xl/" with
    // "../../../a" resolves to "a".
    QStringList parts;
    // An absolute target loses its leading '/' because SkipEmptyParts drops the empty first
    // segment: "/xl/a.xml" becomes "xl/a.xml".
    const QString joined = target.startsWith(u'/') ? target : sourceFolder + target;
    for (const QString& p : joined.split(u'/', Qt::SkipEmptyParts)) {
        if (p == u".")
            continue;
        if (p == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << p;
    }
    return parts.join(u'/');
}

// The folder keeps its trailing slash so a relative target can be appended directly:
// "xl/workbook.xml" gives "xl/"; a name without a slash gives empty text, the package root.
QString FolderOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash + 1);
}

std::unique_ptr<ZipEntryReader> OpenPart(ZipArchive& zip, const QString& name)
{
    std::unique_ptr<ZipEntryReader> part = zip.Open(name);
    if (!part)
        throw Error("the workbook package has no part \"" + name.toStdString() + "\"", Error::Kind::Damaged);
    return part;
}

// The relationships of a part, by id; empty when the part has no relationships part. A package
// whose parts all had one would still have fewer than the zip's entries: more is no workbook.
QHash<QString, Relationship> ReadRelationships(ZipArchive& zip, const QString& part)
{
    const QString folder = FolderOf(part);
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and the empty part name (the package
    // itself) gives "_rels/.rels".
    const QString relsName =
        folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
    QHash<QString, Relationship> rels;
    std::unique_ptr<ZipEntryReader> source = zip.Open(relsName);
    if (!source)
        return rels;
    XmlPart xml(std::move(source), relsName.toStdString());
    // Every Relationship element counts, external ones included, since the check comes before they
    // are skipped.
    size_t count = 0;
    while (xml.NextStart()) {
        if (xml.Name() != "Relationship")
            continue;
        if (++count > kMaxRelationships)
            throw Error("part \"" + xml.name() + "\" lists more than " + std::to_string(kMaxRelationships) +
                            " relationships, beyond what a cut list can be",
                        Error::Kind::TooLarge, Error::Detail::TooComplex);
        // External targets (links, web addresses) name no part in the package, so they are not
        // kept.
        if (xml.Attribute("TargetMode") == "External")
            continue;
        // Only what follows the last '/' of the type URI is kept, and a type with no '/' is kept
        // whole; an Id given twice keeps the later entry, as QHash::insert replaces.
        const std::string_view type = xml.Attribute("Type");
        const size_t slash = type.rfind('/');
        rels.insert(ToQString(xml.Attribute("Id")),
                    {ToQString(slash == std::string_view::npos ? type : type.substr(slash + 1)),
                     ResolveTarget(folder, ToQString(xml.Attribute("Target")))});
    }
    return rels;
}

// The first relationship of a type, or the given default name.
QString TargetOfType(const QHash<QString, Relationship>& rels, QStringView type, const QString& fallback)
{
    // QHash iterates in no defined order, so when a type occurs more than once the one returned is
    // not necessarily the first in the document.
    for (const Relationship& r : rels)
        if (r.type == type)
            return r.target;
    return fallback;
}

// An attribute in the relationships namespace (r:id), whichever of its two URIs is used.
std::string_view RelationshipId(const XmlPart& xml)
{
    // Any attribute called "id" in a non-empty namespace matches, which covers both relationship
    // namespace URIs without naming them; an unprefixed id is skipped.
    for (size_t i = 0; i < xml.AttributeCount(); ++i) {
        const XmlPart::Attr a = xml.AttributeAt(i);
        if (a.name == "id" && !a.ns.empty())
            return a.value;
    }
    return {};
}

// Excel's _xHHHH_ escapes undone.
QString Unescaped(QString text)
{
    // Text without "_x" cannot hold an escape and is returned as it came.
    if (!text.contains(u"_x"))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape needs seven characters, '_' 'x' four hex digits '_', so i + 6 must lie inside
        // the text; "_x0041_" becomes 'A'. A sequence whose four characters are not hex is copied
        // unchanged.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = text.sliced(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Text of the current element's <t> descendants (a shared string item or an inline string),
// leaving out phonetic runs, as UTF-8 into `text`. Its length counts against the load's text.
void StringItem(XmlPart& xml, std::string& text, const LoadBudget& budget)
{
    // depth starts at 1 for the item element itself and the loop ends on its end tag; phonetic
    // counts open rPh elements so their <t> text is left out.
    int depth = 1, phonetic = 0;
    bool inText = false;
    while (depth > 0) {
        switch (xml.Next()) {
        case XmlPart::StartElement:
            ++depth;
            if (xml.Name() == "rPh")
                ++phonetic;
            inText = xml.Name() == "t";
            break;
        case XmlPart::EndElement:
            --depth;
            if (xml.Name() == "rPh")
                --phonetic;
            inText = false;
            break;
        case XmlPart::Characters:
            if (inText && phonetic == 0) {
                // The item's bytes so far plus this piece are checked before appending, so an
                // oversized item is stopped before its buffer grows.
                if (!budget.TextFits(text.size() + xml.Text().size()))
                    LoadBudget::Refuse("characters of text", budget.Limits().maxTextCharacters,
                                       Error::Detail::TooMuchText);
                text += xml.Text();
            }
            break;
        // A part that ends inside the item leaves what was gathered in `text`.
        case XmlPart::EndDocument:
            return;
        }
    }
}

// A package without the part gives an empty table; any cell of type "s" then fails in ReadCell
// with an index beyond the table.
std::shared_ptr<std::vector<QString>> ReadSharedStrings(ZipArchive& zip, const QString& name,
                                                        LoadBudget& budget)
{
    auto strings = std::make_shared<std::vector<QString>>();
    std::unique_ptr<ZipEntryReader> part = zip.Open(name);
    if (!part)
        return strings;
    XmlPart xml(std::move(part), name.toStdString());
    std::string item;
    while (xml.NextStart()) {
        if (xml.Name() == "sst") {
            long long declared = 0;
            // The declared count only sizes the reservation, capped at 1,048,576 entries so a
            // false uniqueCount cannot reserve much memory; nothing else relies on it.
            if (ParseInt(xml.Attribute("uniqueCount"), declared) && declared > 0)
                strings->reserve(size_t(std::min(declared, 1LL << 20)));
        } else if (xml.Name() == "si") {
            // A cell refers to one string; more strings than cells a load takes is no cut list.
            if (strings->size() >= budget.Limits().maxCells)
                LoadBudget::Refuse("shared strings", budget.Limits().maxCells, Error::Detail::TooManyCells);
            item.clear();
            // The budget is charged with the unescaped text's length in UTF-16 units, after
            // StringItem checked the item's UTF-8 bytes piece by piece.
            StringItem(xml, item, budget);
            QString text = Unescaped(ToQString(item));
            budget.AddText(size_t(text.size()));
            strings->push_back(std::move(text));
        }
    }
    return strings;
}

// Whether each cell style (cellXfs entry, by index) shows numbers as dates.
std::vector<bool> ReadDateStyles(ZipArchive& zip, const QString& name)
{
    // Indexed by position in cellXfs, which is what a cell's s attribute refers to; a missing
    // styles part gives no entries, so no cell is taken for a date.
    std::vector<bool> dates;
    std::unique_ptr<ZipEntryReader> part = zip.Open(name);
    if (!part)
        return dates;
    XmlPart xml(std::move(part), name.toStdString());
    // Custom formats by id; only numFmt elements met before an xf decide its flag.
    QHash<long long, bool> customIsDate;
    bool inCellXfs = false;
    for (;;) {
        const XmlPart::Token token = xml.Next();
        if (token == XmlPart::EndDocument)
            break;
        // Leaving cellXfs matters because xf elements also appear under cellStyleXfs, and those
        // are not cell styles.
        if (token == XmlPart::EndElement && xml.Name() == "cellXfs")
            inCellXfs = false;
        if (token != XmlPart::StartElement)
            continue;
        const std::string_view element = xml.Name();
        if (element == "numFmt") {
            long long id = 0;
            if (ParseInt(xml.Attribute("numFmtId"), id))
                customIsDate.insert(id, IsDateFormatString(ToQString(xml.Attribute("formatCode"))));
        } else if (element == "cellXfs") {
            inCellXfs = true;
        } else if (element == "xf" && inCellXfs) {
            if (qsizetype(dates.size()) >= kMaxCellStyles)
                throw Error("the workbook has more cell styles than Excel allows", Error::Kind::TooLarge,
                            Error::Detail::TooComplex);
            long long id = 0;
            // A missing or unparsable numFmtId leaves id 0.
            ParseInt(xml.Attribute("numFmtId"), id);
            const auto custom = customIsDate.constFind(id);
            // A custom format with the id takes precedence; otherwise only ids 0 to 999 are
            // checked against the built-in date formats.
            dates.push_back(custom != customIsDate.constEnd()
                                ? *custom
                                : id >= 0 && id < 1000 && IsBuiltInDateFormat(int(id)));
            // The xf's children (alignment, protection) are passed over in one call.
            xml.Skip();
        }
    }
    return dates;
}

// "AB12" -> column 28, row 12 (from 1); false when the text is not a cell reference.
bool ParseReference(std::string_view ref, int& row, int& column)
{
    // Letters are read in base 26 with A = 1 ("AB" = 1 × 26 + 2 = 28), then digits in base 10; the
    // caps keep both far inside int. Lowercase letters, '$' and anything after the digits make the
    // text no reference, and "A0" is accepted with row 0.
    size_t i = 0;
    long long c = 0, r = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
        c = c * 26 + (ref[i] - 'A' + 1);
        if (c > 1'000'000)
            return false;
    }
    const size_t letters = i;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i) {
        r = r * 10 + (ref[i] - '0');
        if (r > 10'000'000)
            return false;
    }
    if (letters == 0 || i == letters || i != ref.size())
        return false;
    row = int(r);
    column = int(c);
    return true;
}

// Built for one worksheet and used once; it keeps references to the sheet, the date flags and the
// budget, which must outlive it. column_ is the column of the last cell read in the current row,
// so a cell without a reference takes the next one.
class XlsxSheetReader {
public:
    XlsxSheetReader(SheetData& sheet, std::shared_ptr<const std::vector<QString>> shared,
                    const std::vector<bool>& dates, bool date1904, const LoadBudget& budget)
        : sheet_(sheet), shared_(std::move(shared)), dates_(dates), date1904_(date1904), budget_(budget)
    {}

    void Read(std::unique_ptr<ZipEntryReader> part, const std::string& name)
    {
        XmlPart xml(std::move(part), name);
        // Row 0 until the first row element; such cells are moved to row 1 in ReadCell.
        int row = 0;
        while (xml.NextStart()) {
            const std::string_view element = xml.Name();
            if (element == "c") {
                ReadCell(xml, row);
            } else if (element == "row") {
                const std::string_view r = xml.Attribute("r");
                // A row without r follows the previous one. A given number must be at least 1 and
                // is capped at 2^30 so it fits an int; rows beyond kMaxRows are still read, but
                // their cells are dropped in ReadCell.
                int next = row + 1;
                if (!r.empty()) {
                    long long n = 0;
                    if (!ParseInt(r, n) || n < 1)
                        throw Error(name + ": row number \"" + std::string(r) + "\"");
                    next = int(std::min<long long>(n, 1LL << 30));
                }
                row = next;
                // A new row starts over so its first cell without a reference lands in column 1.
                column_ = 0;
            } else if (element == "col") {
                ReadColumn(xml);
            } else if (element == "sheetFormatPr") {
                // defaultColWidth, in characters, becomes the standard width in 1/256 of a
                // character; only without it is baseColWidth used, clamped to 0–255 whole
                // characters.
                if (const auto w = XmlNumber(xml.Attribute("defaultColWidth")))
                    sheet_.SetStandardWidth(Width256(*w));
                else if (const auto base = XmlNumber(xml.Attribute("baseColWidth")))
                    sheet_.SetDefaultColumnWidth(uint16_t(std::clamp(*base, 0.0, 255.0)));
            } else if (element == "f" || element == "extLst" || element == "mergeCells" ||
                       element == "conditionalFormatting" || element == "dataValidations") {
                xml.Skip();
            }
        }
    }

private:
    // 8.43 characters gives lround(2158.08) = 2158; a negative width gives 0, and anything from
    // 255.998 characters up gives 65535.
    static uint16_t Width256(double characters)
    {
        return uint16_t(std::clamp(std::lround(characters * 256), 0L, 65535L));
    }

    // A col element gives one width to columns min to max, from 1. Any missing or unparsable
    // attribute, or a reversed range, leaves the element without effect, and max is capped at
    // kMaxColumns so "max=16384" sets no more than that.
    void ReadColumn(const XmlPart& xml)
    {
        long long first = 0, last = 0;
        const auto width = XmlNumber(xml.Attribute("width"));
        if (!ParseInt(xml.Attribute("min"), first) || !ParseInt(xml.Attribute("max"), last) || !width ||
            first < 1 || last < first)
            return;
        for (long long c = first; c <= std::min<long long>(last, kMaxColumns); ++c)
            sheet_.SetColumnInfoWidth(int(c - 1), Width256(*width));
    }

    void ReadCell(XmlPart& xml, int row)
    {
        // One pass over the cell's attributes for the three it may have (a sheet has a <c> per
        // cell; three lookups by name cost more than the pass). expat refuses an attribute
        // given twice.
        std::string_view ref, type, styleText;
        for (size_t i = 0; i < xml.AttributeCount(); ++i) {
            const XmlPart::Attr a = xml.AttributeAt(i);
            // Only unprefixed one-letter attributes can be r, t or s.
            if (a.name.size() != 1 || !a.ns.empty())
                continue;
            if (a.name[0] == 'r')
                ref = a.value;
            else if (a.name[0] == 't')
                type = a.value;
            else if (a.name[0] == 's')
                styleText = a.value;
        }
        // Without a reference the cell takes the current row and the column after the previous
        // cell.
        int cellRow = row, column = column_ + 1;
        // The views point into the parser's buffer, which the value's tokens may replace.
        const std::string refText(ref), typeText(type);
        if (!ref.empty() && !ParseReference(ref, cellRow, column))
            throw Error(xml.name() + ": cell reference \"" + refText + "\"");
        if (cellRow < 1)
            cellRow = 1;  // a cell outside any row element
        column_ = column;
        // A missing or unparsable style is -1, which the date check below treats as not a date.
        long long style = -1;
        if (!styleText.empty() && !ParseInt(styleText, style))
            style = -1;

        // The value's text goes into one buffer kept from cell to cell: a worksheet has a
        // value per cell, and a new string for each was a good part of the load.
        std::string& value = value_;
        value.clear();
        bool hasValue = false, inlineString = false;
        // Reads the cell's children until its end tag. ReadText and StringItem consume the end
        // tags of v and is themselves, so depth only ever sees the cell's own end.
        for (int depth = 1; depth > 0;) {
            const XmlPart::Token token = xml.Next();
            if (token == XmlPart::EndElement) {
                --depth;
            } else if (token == XmlPart::StartElement) {
                if (xml.Name() == "v") {
                    ReadText(xml, value);
                    hasValue = true;
                } else if (xml.Name() == "is") {
                    StringItem(xml, value, budget_);
                    hasValue = inlineString = true;
                } else {
                    xml.Skip();  // the formula and anything else
                }
            } else if (token == XmlPart::EndDocument) {
                break;
            }
        }
        // Cells with no value (a styled empty cell) and cells beyond the sheet's limits are
        // dropped here, after their elements have been consumed so the stream stays in step.
        if (!hasValue || cellRow > kMaxRows || column > kMaxColumns)
            return;

        StoredCell cell;
        // Errors of the default kind, Damaged, naming the cell and its value text.
        auto bad = [&](const char* what) {
            return Error(xml.name() + ": cell " + refText + " holds " + what + " \"" + value + "\"");
        };
        // A shared string index must fall within the table already read, which holds every string
        // the part lists.
        if (typeText == "s") {
            long long index = 0;
            if (!ParseInt(value, index) || index < 0 || size_t(index) >= shared_->size())
                throw bad("a shared string index beyond the table,");
            cell.kind = StoredCell::SharedText;
            cell.string = uint32_t(index);
        } else if (typeText == "str" || typeText == "inlineStr" || inlineString) {
            cell.kind = StoredCell::OwnText;
            cell.string = sheet_.AddOwnString(inlineString ? Unescaped(ToQString(value)) : ToQString(value));
        } else if (typeText == "b") {
            cell.kind = StoredCell::Boolean;
            // Only "1" and "true" are true; any other value is false.
            cell.code = value == "1" || value == "true";
        } else if (typeText == "e") {
            // An error value that is not a known error code is kept as text instead of being
            // refused.
            const QString text = ToQString(value);
            if (const auto code = ErrorCodeOf(text)) {
                cell.kind = StoredCell::Error;
                cell.code = uint8_t(*code);
            } else {
                cell.kind = StoredCell::OwnText;
                cell.string = sheet_.AddOwnString(text);
            }
        } else if (typeText == "d") {
            // A "d" cell holds an ISO date that becomes a serial day number; one that does not
            // convert is refused.
            const auto serial = IsoDateToSerial(ToQString(value));
            if (!serial)
                throw bad("a date that is not one,");
            cell.kind = StoredCell::Date;
            cell.number = *serial;
        } else {
            // No type, or "n", is a number. A value that is only whitespace leaves the cell out;
            // any other unparsable value is refused.
            const auto number = XmlNumber(std::string_view(value));
            if (!number) {
                if (ToQString(value).trimmed().isEmpty())
                    return;
                throw bad("a number that is not one,");
            }
            // A style index beyond the flags read, or no style at all, means a plain number.
            const bool date = style >= 0 && size_t(style) < dates_.size() && dates_[size_t(style)];
            cell.kind = date ? StoredCell::Date : StoredCell::Number;
            // In the 1904 date system the serial moves by 1462 days to the 1900 system: 0 (1
            // January 1904) becomes 1462.
            cell.number = date && date1904_ ? *number + 1462 : *number;
        }
        sheet_.Put(cellRow - 1, column - 1, cell);
    }

    // The text of the current element, which holds only text, into `out`.
    void ReadText(XmlPart& xml, std::string& out)
    {
        // The value's bytes so far plus each piece are checked against the budget before
        // appending, as in StringItem.
        for (;;) {
            switch (xml.Next()) {
            case XmlPart::Characters:
                if (!budget_.TextFits(out.size() + xml.Text().size()))
                    LoadBudget::Refuse("characters of text", budget_.Limits().maxTextCharacters,
                                       Error::Detail::TooMuchText);
                out += xml.Text();
                break;
            case XmlPart::EndElement:
            case XmlPart::EndDocument:
                return;
            case XmlPart::StartElement:
                throw Error("part \"" + xml.name() +
                            "\" is not well-formed XML: an element inside a value (line " +
                            std::to_string(xml.Line()) + ")");
            }
        }
    }

    // References: the sheet, date flags and budget belong to ReadXlsx and outlive the reader.
    SheetData& sheet_;
    // Shared with each SheetData, which resolves SharedText cells through the same table.
    std::shared_ptr<const std::vector<QString>> shared_;
    const std::vector<bool>& dates_;
    bool date1904_;
    const LoadBudget& budget_;
    int column_ = 0;
    // Reused for every cell's value, and cleared at the start of each.
    std::string value_;
};

}  // namespace

// Only checks that the content-types part is present; the workbook part itself is looked for by
// ReadXlsx.
bool IsOfficeOpenXml(const ZipArchive& zip) { return zip.Contains(QStringLiteral("[Content_Types].xml")); }

std::vector<std::unique_ptr<SheetData>> ReadXlsx(ZipArchive& zip, LoadBudget& budget)
{
    const QHash<QString, Relationship> packageRels = ReadRelationships(zip, QString());
    // A package without relationships, or without an officeDocument one, is looked for at the
    // usual name "xl/workbook.xml".
    const QString workbookPart =
        TargetOfType(packageRels, u"officeDocument", QStringLiteral("xl/workbook.xml"));
    // A binary workbook's part ends in ".bin" and is refused as Unsupported before anything else
    // is read from it.
    if (workbookPart.endsWith(QStringLiteral(".bin"), Qt::CaseInsensitive))
        throw Error("an Excel binary workbook (.xlsb) is not read; save it as .xlsx or .xls",
                    Error::Kind::Unsupported);
    if (!zip.Contains(workbookPart))
        throw Error("the package has no workbook part \"" + workbookPart.toStdString() +
                        "\" (an Office document, but no workbook)",
                    Error::Kind::NotAWorkbook);

    struct SheetEntry {
        QString name, id;
    };
    std::vector<SheetEntry> entries;
    // One flag for the whole workbook, passed to every sheet's reader.
    bool date1904 = false;
    {
        XmlPart xml(OpenPart(zip, workbookPart), workbookPart.toStdString());
        while (xml.NextStart()) {
            const std::string_view element = xml.Name();
            if (element == "workbookPr") {
                const std::string_view v = xml.Attribute("date1904");
                date1904 = v == "1" || v == "true";
            } else if (element == "sheet") {
                // Every sheet element counts, chart and macro sheets included, since their type is
                // only known from the relationships read later.
                if (entries.size() >= budget.Limits().maxSheets)
                    LoadBudget::Refuse("sheets", budget.Limits().maxSheets, Error::Detail::TooManySheets);
                // A sheet without a relationship id gets an empty id, which matches no
                // relationship below and is refused as Damaged.
                entries.push_back({ToQString(xml.Attribute("name")), ToQString(RelationshipId(xml))});
            } else if (element == "definedNames" || element == "extLst") {
                xml.Skip();
            }
        }
    }

    const QHash<QString, Relationship> rels = ReadRelationships(zip, workbookPart);
    const QString folder = FolderOf(workbookPart);
    // Both are read before any worksheet, since cells refer to them; absent relationships fall
    // back to the usual names beside the workbook part.
    const auto shared = ReadSharedStrings(
        zip, TargetOfType(rels, u"sharedStrings", folder + QStringLiteral("sharedStrings.xml")), budget);
    const std::vector<bool> dates =
        ReadDateStyles(zip, TargetOfType(rels, u"styles", folder + QStringLiteral("styles.xml")));

    std::vector<std::unique_ptr<SheetData>> sheets;
    for (const SheetEntry& entry : entries) {
        const auto rel = rels.constFind(entry.id);
        if (rel == rels.constEnd())
            throw Error("sheet \"" + entry.name.toStdString() + "\" has no part in the package",
                        Error::Kind::Damaged);
        // A sheet related to anything but a worksheet part is left out of the result without being
        // read.
        if (rel->type != u"worksheet")
            continue;  // chart, dialog and macro sheets
        auto sheet = std::make_unique<SheetData>(entry.name, shared, &budget);
        // The reader is a temporary: it lives only for this one worksheet.
        XlsxSheetReader(*sheet, shared, dates, date1904, budget)
            .Read(OpenPart(zip, rel->target), rel->target.toStdString());
        sheets.push_back(std::move(sheet));
    }
    // EndLoad runs only once every sheet has been read.
    for (const auto& sheet : sheets)
        sheet->EndLoad();
    return sheets;
}

// Each call gets a fresh budget of its own, counted for this package alone.
std::vector<std::unique_ptr<SheetData>> ReadXlsx(ZipArchive& zip)
{
    LoadBudget budget;
    return ReadXlsx(zip, budget);
}

}  // namespace xls
