#include "xls/ods_reader.h"

#include "xls/cell_values.h"
#include "xls/xml_part.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace xls {

namespace {

constexpr QStringView kTableNs = u"urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr QStringView kOfficeNs = u"urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr QStringView kTextNs = u"urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr QStringView kStyleNs = u"urn:oasis:names:tc:opendocument:xmlns:style:1.0";
constexpr QStringView kCalcExtNs = u"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

// More cells than this in one table is no cut list; a table that repeats rows of cells down to
// the last row of the sheet would otherwise take gigabytes.
constexpr size_t kMaxCells = size_t(1) << 21;
constexpr double kDefaultWidthInches = 0.889;
constexpr double kTwipsPerInch = 1440;
constexpr double kTwipsPerCharacter = 127;

bool Is(const QXmlStreamReader& r, QStringView ns, QStringView name)
{
    return r.name() == name && r.namespaceUri() == ns;
}

// A repeat count attribute: 1 when absent, at least 1, at most `cap`.
long long Repeat(const QXmlStreamAttributes& a, QStringView name, long long cap)
{
    const QStringView v = Attribute(a, kTableNs, name);
    if (v.isEmpty())
        return 1;
    bool ok = false;
    const long long n = v.toLongLong(&ok);
    if (!ok || n < 1)
        return 1;
    return std::min(n, cap);
}

uint16_t Width256(double characters)
{
    return uint16_t(std::clamp(std::lround(characters * 256), 0L, 65535L));
}

// The text of a paragraph (the reader is on its start element): spans and links read through,
// <text:s/> spaces, tabs and line breaks as characters; notes and annotations left out.
void AppendParagraph(XmlPart& xml, QString& text)
{
    for (int depth = 1; depth > 0;) {
        switch (xml.Next()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamReader& r = xml.reader();
            if (Is(r, kTextNs, u"s")) {
                bool ok = false;
                const int n = Attribute(r.attributes(), kTextNs, u"c").toInt(&ok);
                text += QString(ok ? std::clamp(n, 1, 32767) : 1, u' ');
                xml.Skip();
            } else if (Is(r, kTextNs, u"tab")) {
                text += u'\t';
                xml.Skip();
            } else if (Is(r, kTextNs, u"line-break")) {
                text += u'\n';
                xml.Skip();
            } else if (Is(r, kTextNs, u"note") || Is(r, kOfficeNs, u"annotation") ||
                       Is(r, kTextNs, u"ruby-text")) {
                xml.Skip();
            } else {
                ++depth;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            text += xml.reader().text();
            break;
        case QXmlStreamReader::EndDocument:
            return;
        default:
            break;
        }
    }
}

class OdsReader {
public:
    explicit OdsReader(std::unique_ptr<ZipEntryReader> content) : xml_(std::move(content), "content.xml") {}

    std::vector<std::unique_ptr<SheetData>> Read()
    {
        while (xml_.NextStart()) {
            const QXmlStreamReader& r = xml_.reader();
            if (Is(r, kStyleNs, u"style")) {
                ReadStyle();
            } else if (Is(r, kTableNs, u"table")) {
                ReadTable();
            } else if (Is(r, kOfficeNs, u"scripts") || Is(r, kOfficeNs, u"font-face-decls") ||
                       Is(r, kTableNs, u"named-expressions") || Is(r, kTableNs, u"database-ranges")) {
                xml_.Skip();
            }
        }
        return std::move(sheets_);
    }

private:
    void ReadStyle()
    {
        const QXmlStreamAttributes a = xml_.reader().attributes();
        if (Attribute(a, kStyleNs, u"family") != u"table-column") {
            xml_.Skip();
            return;
        }
        const QString name = Attribute(a, kStyleNs, u"name").toString();
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = xml_.Next();
            if (token == QXmlStreamReader::EndElement)
                --depth;
            else if (token == QXmlStreamReader::EndDocument)
                return;
            else if (token == QXmlStreamReader::StartElement) {
                ++depth;
                if (Is(xml_.reader(), kStyleNs, u"table-column-properties"))
                    if (const auto w = OdsLengthToCharacters(
                            Attribute(xml_.reader().attributes(), kStyleNs, u"column-width")))
                        columnWidths_.insert(name, *w);
            }
        }
    }

    void ReadTable()
    {
        auto sheet = std::make_unique<SheetData>(
            Attribute(xml_.reader().attributes(), kTableNs, u"name").toString(), noShared_);
        sheet->SetStandardWidth(Width256(kDefaultWidthInches * kTwipsPerInch / kTwipsPerCharacter));
        SheetData& s = *sheet;
        sheets_.push_back(std::move(sheet));
        int nextColumn = 0, nextRow = 0;
        size_t cells = 0;
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = xml_.Next();
            if (token == QXmlStreamReader::EndDocument)
                return;
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamReader& r = xml_.reader();
            if (Is(r, kTableNs, u"table-column")) {
                const QXmlStreamAttributes a = r.attributes();
                const long long n = Repeat(a, u"number-columns-repeated", kMaxColumns);
                const auto width = columnWidths_.constFind(Attribute(a, kTableNs, u"style-name").toString());
                for (long long i = 0; i < n && nextColumn < kMaxColumns; ++i, ++nextColumn)
                    if (width != columnWidths_.constEnd())
                        s.SetColumnInfoWidth(nextColumn, Width256(*width));
                xml_.Skip();
            } else if (Is(r, kTableNs, u"table-row")) {
                ReadRow(s, nextRow, cells);
            } else if (Is(r, kTableNs, u"table") || Is(r, kOfficeNs, u"forms") ||
                       Is(r, kTableNs, u"shapes") || Is(r, kTableNs, u"named-expressions")) {
                xml_.Skip();
            } else {
                ++depth;  // column and row groups, header rows and columns: read through
            }
        }
    }

    void ReadRow(SheetData& s, int& row, size_t& cells)
    {
        const long long repeat = Repeat(xml_.reader().attributes(), u"number-rows-repeated", kMaxRows);
        struct Placed {
            int column;
            long long count;
            StoredCell cell;
        };
        std::vector<Placed> placed;
        int column = 0;
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = xml_.Next();
            if (token == QXmlStreamReader::EndDocument)
                return;
            if (token == QXmlStreamReader::EndElement) {
                --depth;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamReader& r = xml_.reader();
            if (Is(r, kTableNs, u"table-cell") || Is(r, kTableNs, u"covered-table-cell")) {
                const long long n = Repeat(r.attributes(), u"number-columns-repeated", kMaxColumns);
                if (const std::optional<StoredCell> cell = ReadCell(s); cell && column < kMaxColumns)
                    placed.push_back({column, std::min<long long>(n, kMaxColumns - column), *cell});
                column = int(std::min<long long>(column + n, kMaxColumns));
            } else {
                xml_.Skip();
            }
        }
        for (long long i = 0; i < repeat && row < kMaxRows; ++i, ++row) {
            for (const Placed& p : placed) {
                cells += size_t(p.count);
                if (cells > kMaxCells)
                    throw Error("table \"" + s.Name().toStdString() + "\" holds more than " +
                                    std::to_string(kMaxCells) + " cells, beyond what a cut list can be",
                                Error::Kind::TooLarge);
                for (long long c = 0; c < p.count; ++c)
                    s.Put(row, p.column + int(c), p.cell);
            }
        }
    }

    // The cell's value, or nothing for an empty cell. The reader is on the cell's start element
    // and ends on its end element.
    std::optional<StoredCell> ReadCell(SheetData& s)
    {
        const QXmlStreamAttributes a = xml_.reader().attributes();
        const QStringView type = Attribute(a, kOfficeNs, u"value-type");
        const bool error = Attribute(a, kCalcExtNs, u"value-type") == u"error";
        QString text;
        bool paragraphs = false;
        for (int depth = 1; depth > 0;) {
            const QXmlStreamReader::TokenType token = xml_.Next();
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token == QXmlStreamReader::EndElement) {
                --depth;
            } else if (token == QXmlStreamReader::StartElement) {
                if (Is(xml_.reader(), kTextNs, u"p") || Is(xml_.reader(), kTextNs, u"h")) {
                    if (paragraphs)
                        text += u'\n';
                    paragraphs = true;
                    AppendParagraph(xml_, text);
                } else {
                    xml_.Skip();  // annotations, drawings, detective marks
                }
            }
        }

        StoredCell cell;
        auto bad = [&](const char* what) {
            return Error("content.xml: a cell of table \"" + s.Name().toStdString() + "\" holds " + what);
        };
        if (error) {
            if (const auto code = ErrorCodeOf(text)) {
                cell.kind = StoredCell::Error;
                cell.code = uint8_t(*code);
                return cell;
            }
        }
        if (type == u"float" || type == u"percentage" || type == u"currency") {
            const auto v = XmlNumber(Attribute(a, kOfficeNs, u"value"));
            if (!v)
                throw bad("a number that is not one");
            cell.kind = StoredCell::Number;
            cell.number = *v;
        } else if (type == u"date") {
            const auto v = IsoDateToSerial(Attribute(a, kOfficeNs, u"date-value"));
            if (!v)
                throw bad("a date that is not one");
            cell.kind = StoredCell::Date;
            cell.number = *v;
        } else if (type == u"time") {
            const auto v = IsoDurationToDays(Attribute(a, kOfficeNs, u"time-value"));
            if (!v)
                throw bad("a time that is not one");
            cell.kind = StoredCell::Date;
            cell.number = *v;
        } else if (type == u"boolean") {
            const QStringView v = Attribute(a, kOfficeNs, u"boolean-value");
            cell.kind = StoredCell::Boolean;
            cell.code = v == u"true" || v == u"1";
        } else {
            // A string, or a cell with text but no value type.
            if (HasAttribute(a, kOfficeNs, u"string-value"))
                text = Attribute(a, kOfficeNs, u"string-value").toString();
            if (text.isEmpty())
                return std::nullopt;
            cell.kind = StoredCell::OwnText;
            cell.string = s.AddOwnString(std::move(text));
        }
        return cell;
    }

    XmlPart xml_;
    QHash<QString, double> columnWidths_;
    std::shared_ptr<const std::vector<QString>> noShared_ = std::make_shared<const std::vector<QString>>();
    std::vector<std::unique_ptr<SheetData>> sheets_;
};

}  // namespace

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
    if (!zip.Contains(QStringLiteral("mimetype")))
        return false;
    const std::optional<QByteArray> mime = zip.Read(QStringLiteral("mimetype"));
    return mime && (mime->trimmed() == "application/vnd.oasis.opendocument.spreadsheet" ||
                    mime->trimmed() == "application/vnd.oasis.opendocument.spreadsheet-template");
}

std::vector<std::unique_ptr<SheetData>> ReadOds(ZipArchive& zip)
{
    std::unique_ptr<ZipEntryReader> content = zip.Open(QStringLiteral("content.xml"));
    if (!content)
        throw Error("the spreadsheet package has no content.xml", Error::Kind::Damaged);
    return OdsReader(std::move(content)).Read();
}

}  // namespace xls
