#include "xls/xlsx_reader.h"

#include "xls/cell_values.h"
#include "xls/number_format.h"
#include "xls/xml_part.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace xls {

namespace {

// More shared strings or cell styles than this is no cut list (Excel's own limits are lower).
constexpr qsizetype kMaxSharedStrings = 4'000'000;
constexpr qsizetype kMaxCellStyles = 65'536;

struct Relationship {
    QString type;    // the last segment of the type URI: "worksheet", "sharedStrings", ...
    QString target;  // the part name, resolved against the source part's folder
};

// "xl/worksheets/../x.xml" -> "xl/x.xml"; a target beginning with '/' is taken from the root.
QString ResolveTarget(const QString& sourceFolder, const QString& target)
{
    QStringList parts;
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

// The relationships of a part, by id; empty when the part has no relationships part.
QHash<QString, Relationship> ReadRelationships(ZipArchive& zip, const QString& part)
{
    const QString folder = FolderOf(part);
    const QString relsName =
        folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
    QHash<QString, Relationship> rels;
    const std::optional<QByteArray> bytes = zip.Read(relsName);
    if (!bytes)
        return rels;
    XmlPart xml(*bytes, relsName.toStdString());
    while (xml.NextStart()) {
        if (xml.reader().name() != u"Relationship")
            continue;
        const QXmlStreamAttributes a = xml.reader().attributes();
        if (Attribute(a, u"TargetMode") == u"External")
            continue;
        const QStringView type = Attribute(a, u"Type");
        rels.insert(Attribute(a, u"Id").toString(),
                    {type.sliced(type.lastIndexOf(u'/') + 1).toString(),
                     ResolveTarget(folder, Attribute(a, u"Target").toString())});
    }
    return rels;
}

// The first relationship of a type, or the given default name.
QString TargetOfType(const QHash<QString, Relationship>& rels, QStringView type, const QString& fallback)
{
    for (const Relationship& r : rels)
        if (r.type == type)
            return r.target;
    return fallback;
}

// An attribute in the relationships namespace (r:id), whichever of its two URIs is used.
QStringView RelationshipId(const QXmlStreamAttributes& attributes)
{
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value();
    return {};
}

// Text of the current element's <t> descendants (a shared string item or an inline string),
// leaving out phonetic runs. Excel's _xHHHH_ escapes are undone.
QString StringItem(XmlPart& xml)
{
    QString text;
    int depth = 1, phonetic = 0;
    bool inText = false;
    while (depth > 0) {
        switch (xml.Next()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.reader().name() == u"rPh")
                ++phonetic;
            inText = xml.reader().name() == u"t";
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (xml.reader().name() == u"rPh")
                --phonetic;
            inText = false;
            break;
        case QXmlStreamReader::Characters:
            if (inText && phonetic == 0)
                text += xml.reader().text();
            break;
        case QXmlStreamReader::EndDocument:
            return text;
        default:
            break;
        }
    }
    if (!text.contains(u"_x"))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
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

std::shared_ptr<std::vector<QString>> ReadSharedStrings(ZipArchive& zip, const QString& name)
{
    auto strings = std::make_shared<std::vector<QString>>();
    std::unique_ptr<ZipEntryReader> part = zip.Open(name);
    if (!part)
        return strings;
    XmlPart xml(std::move(part), name.toStdString());
    while (xml.NextStart()) {
        if (xml.reader().name() == u"sst") {
            const qsizetype declared = Attribute(xml.reader().attributes(), u"uniqueCount").toLongLong();
            if (declared > 0)
                strings->reserve(size_t(std::min(declared, qsizetype(1) << 20)));
        } else if (xml.reader().name() == u"si") {
            if (qsizetype(strings->size()) >= kMaxSharedStrings)
                throw Error("the workbook has more shared strings than a cut list can have",
                            Error::Kind::TooLarge);
            strings->push_back(StringItem(xml));
        }
    }
    return strings;
}

// Whether each cell style (cellXfs entry, by index) shows numbers as dates.
std::vector<bool> ReadDateStyles(ZipArchive& zip, const QString& name)
{
    std::vector<bool> dates;
    const std::optional<QByteArray> bytes = zip.Read(name);
    if (!bytes)
        return dates;
    XmlPart xml(*bytes, name.toStdString());
    QHash<int, bool> customIsDate;
    bool inCellXfs = false;
    for (;;) {
        const QXmlStreamReader::TokenType token = xml.Next();
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::EndElement && xml.reader().name() == u"cellXfs")
            inCellXfs = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = xml.reader().name();
        if (element == u"numFmt") {
            const QXmlStreamAttributes a = xml.reader().attributes();
            customIsDate.insert(Attribute(a, u"numFmtId").toInt(),
                                IsDateFormatString(Attribute(a, u"formatCode").toString()));
        } else if (element == u"cellXfs") {
            inCellXfs = true;
        } else if (element == u"xf" && inCellXfs) {
            if (qsizetype(dates.size()) >= kMaxCellStyles)
                throw Error("the workbook has more cell styles than Excel allows", Error::Kind::TooLarge);
            const int id = Attribute(xml.reader().attributes(), u"numFmtId").toInt();
            const auto custom = customIsDate.constFind(id);
            dates.push_back(custom != customIsDate.constEnd() ? *custom : IsBuiltInDateFormat(id));
            xml.Skip();
        }
    }
    return dates;
}

// "AB12" -> column 28, row 12 (from 1); false when the text is not a cell reference.
bool ParseReference(QStringView ref, int& row, int& column)
{
    qsizetype i = 0;
    long long c = 0, r = 0;
    for (; i < ref.size() && ref[i] >= u'A' && ref[i] <= u'Z'; ++i) {
        c = c * 26 + (ref[i].unicode() - u'A' + 1);
        if (c > 1'000'000)
            return false;
    }
    const qsizetype letters = i;
    for (; i < ref.size() && ref[i] >= u'0' && ref[i] <= u'9'; ++i) {
        r = r * 10 + (ref[i].unicode() - u'0');
        if (r > 10'000'000)
            return false;
    }
    if (letters == 0 || i == letters || i != ref.size())
        return false;
    row = int(r);
    column = int(c);
    return true;
}

class SheetReader {
public:
    SheetReader(SheetData& sheet, std::shared_ptr<const std::vector<QString>> shared,
                const std::vector<bool>& dates, bool date1904)
        : sheet_(sheet), shared_(std::move(shared)), dates_(dates), date1904_(date1904)
    {}

    void Read(std::unique_ptr<ZipEntryReader> part, const std::string& name)
    {
        XmlPart xml(std::move(part), name);
        int row = 0;
        while (xml.NextStart()) {
            const QStringView element = xml.reader().name();
            if (element == u"c") {
                ReadCell(xml, row);
            } else if (element == u"row") {
                const QStringView r = Attribute(xml.reader().attributes(), u"r");
                int next = row + 1;
                if (!r.isEmpty()) {
                    bool ok = false;
                    next = r.toInt(&ok);
                    if (!ok || next < 1)
                        throw Error(name + ": row number \"" + r.toString().toStdString() + "\"");
                }
                row = next;
                column_ = 0;
            } else if (element == u"col") {
                ReadColumn(xml.reader().attributes());
            } else if (element == u"sheetFormatPr") {
                const QXmlStreamAttributes a = xml.reader().attributes();
                if (const auto w = XmlNumber(Attribute(a, u"defaultColWidth")))
                    sheet_.SetStandardWidth(Width256(*w));
                else if (const auto base = XmlNumber(Attribute(a, u"baseColWidth")))
                    sheet_.SetDefaultColumnWidth(uint16_t(std::clamp(*base, 0.0, 255.0)));
            } else if (element == u"f" || element == u"extLst" || element == u"mergeCells" ||
                       element == u"conditionalFormatting" || element == u"dataValidations") {
                xml.Skip();
            }
        }
    }

private:
    static uint16_t Width256(double characters)
    {
        return uint16_t(std::clamp(std::lround(characters * 256), 0L, 65535L));
    }

    void ReadColumn(const QXmlStreamAttributes& a)
    {
        const int first = Attribute(a, u"min").toInt(), last = Attribute(a, u"max").toInt();
        const auto width = XmlNumber(Attribute(a, u"width"));
        if (!width || first < 1 || last < first)
            return;
        for (int c = first; c <= std::min(last, kMaxColumns); ++c)
            sheet_.SetColumnInfoWidth(c - 1, Width256(*width));
    }

    void ReadCell(XmlPart& xml, int row)
    {
        const QXmlStreamAttributes a = xml.reader().attributes();
        // One pass over the cell's attributes for the three it may have (a sheet has a <c> per
        // cell; three lookups by name cost more than the pass). The XML reader refuses an
        // attribute given twice.
        QStringView ref, type, styleText;
        for (const QXmlStreamAttribute& attribute : a) {
            const QStringView name = attribute.name();
            if (name.size() != 1 || !attribute.namespaceUri().isEmpty())
                continue;
            if (name[0] == u'r')
                ref = attribute.value();
            else if (name[0] == u't')
                type = attribute.value();
            else if (name[0] == u's')
                styleText = attribute.value();
        }
        int cellRow = row, column = column_ + 1;
        if (!ref.isEmpty() && !ParseReference(ref, cellRow, column))
            throw Error(xml.name() + ": cell reference \"" + ref.toString().toStdString() + "\"");
        if (cellRow < 1)
            cellRow = 1;  // a cell outside any row element
        column_ = column;
        const int style = styleText.toInt();

        // The value's text goes into one buffer kept from cell to cell: a worksheet has a
        // value per cell, and a new string for each was a good part of the load.
        QString& value = value_;
        value.resize(0);
        bool hasValue = false, inlineString = false;
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = xml.Next();
            if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::StartElement) {
                if (xml.reader().name() == u"v") {
                    ReadText(xml, value);
                    hasValue = true;
                } else if (xml.reader().name() == u"is") {
                    value = StringItem(xml);
                    hasValue = inlineString = true;
                } else {
                    xml.Skip();  // the formula and anything else
                }
            } else if (token == QXmlStreamReader::EndDocument) {
                break;
            }
        }
        if (!hasValue || cellRow > kMaxRows || column > kMaxColumns)
            return;

        StoredCell cell;
        auto bad = [&](const char* what) {
            return Error(xml.name() + ": cell " + ref.toString().toStdString() + " holds " + what + " \"" +
                         value.toStdString() + "\"");
        };
        if (type == u"s") {
            bool ok = false;
            const uint index = value.toUInt(&ok);
            if (!ok || index >= shared_->size())
                throw bad("a shared string index beyond the table,");
            cell.kind = StoredCell::SharedText;
            cell.string = index;
        } else if (type == u"str" || type == u"inlineStr" || inlineString) {
            cell.kind = StoredCell::OwnText;
            cell.string = sheet_.AddOwnString(value);
        } else if (type == u"b") {
            cell.kind = StoredCell::Boolean;
            cell.code = value == u"1" || value == u"true";
        } else if (type == u"e") {
            if (const auto code = ErrorCodeOf(value)) {
                cell.kind = StoredCell::Error;
                cell.code = uint8_t(*code);
            } else {
                cell.kind = StoredCell::OwnText;
                cell.string = sheet_.AddOwnString(value);
            }
        } else if (type == u"d") {
            const auto serial = IsoDateToSerial(value);
            if (!serial)
                throw bad("a date that is not one,");
            cell.kind = StoredCell::Date;
            cell.number = *serial;
        } else {
            const auto number = XmlNumber(value);
            if (!number) {
                if (value.trimmed().isEmpty())
                    return;
                throw bad("a number that is not one,");
            }
            const bool date = style >= 0 && size_t(style) < dates_.size() && dates_[size_t(style)];
            cell.kind = date ? StoredCell::Date : StoredCell::Number;
            cell.number = date && date1904_ ? *number + 1462 : *number;
        }
        sheet_.Put(cellRow - 1, column - 1, cell);
    }

    // The text of the current element, which holds only text, into `out`.
    static void ReadText(XmlPart& xml, QString& out)
    {
        for (;;) {
            switch (xml.Next()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                out += xml.reader().text();
                break;
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return;
            case QXmlStreamReader::StartElement:
                xml.reader().raiseError(QStringLiteral("Expected character data."));
                xml.Next();  // reports the error
                return;
            default:
                break;
            }
        }
    }

    SheetData& sheet_;
    std::shared_ptr<const std::vector<QString>> shared_;
    const std::vector<bool>& dates_;
    bool date1904_;
    int column_ = 0;
    QString value_;
};

}  // namespace

bool IsOfficeOpenXml(const ZipArchive& zip) { return zip.Contains(QStringLiteral("[Content_Types].xml")); }

std::vector<std::unique_ptr<SheetData>> ReadXlsx(ZipArchive& zip)
{
    const QHash<QString, Relationship> packageRels = ReadRelationships(zip, QString());
    const QString workbookPart =
        TargetOfType(packageRels, u"officeDocument", QStringLiteral("xl/workbook.xml"));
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
    bool date1904 = false;
    {
        XmlPart xml(OpenPart(zip, workbookPart), workbookPart.toStdString());
        while (xml.NextStart()) {
            const QStringView element = xml.reader().name();
            if (element == u"workbookPr") {
                const QStringView v = Attribute(xml.reader().attributes(), u"date1904");
                date1904 = v == u"1" || v == u"true";
            } else if (element == u"sheet") {
                if (entries.size() >= 4096)
                    throw Error("the workbook lists more sheets than a workbook can have",
                                Error::Kind::TooLarge);
                const QXmlStreamAttributes a = xml.reader().attributes();
                entries.push_back({Attribute(a, u"name").toString(), RelationshipId(a).toString()});
            } else if (element == u"definedNames" || element == u"extLst") {
                xml.Skip();
            }
        }
    }

    const QHash<QString, Relationship> rels = ReadRelationships(zip, workbookPart);
    const QString folder = FolderOf(workbookPart);
    const auto shared = ReadSharedStrings(
        zip, TargetOfType(rels, u"sharedStrings", folder + QStringLiteral("sharedStrings.xml")));
    const std::vector<bool> dates =
        ReadDateStyles(zip, TargetOfType(rels, u"styles", folder + QStringLiteral("styles.xml")));

    std::vector<std::unique_ptr<SheetData>> sheets;
    for (const SheetEntry& entry : entries) {
        const auto rel = rels.constFind(entry.id);
        if (rel == rels.constEnd())
            throw Error("sheet \"" + entry.name.toStdString() + "\" has no part in the package",
                        Error::Kind::Damaged);
        if (rel->type != u"worksheet")
            continue;  // chart, dialog and macro sheets
        auto sheet = std::make_unique<SheetData>(entry.name, shared);
        SheetReader(*sheet, shared, dates, date1904)
            .Read(OpenPart(zip, rel->target), rel->target.toStdString());
        sheets.push_back(std::move(sheet));
    }
    return sheets;
}

}  // namespace xls
