/*
 * Builds in memory the bytes of each hostile file that HostileFiles lists, with MakeHostileFile
 * choosing the generator by the prefix of the file's name. The .ods and .xlsx files start from the
 * default parts that OdsParts or XlsxParts return and are zipped by BuildZip. XlsxWithSheets adds
 * further worksheets and relationships by replacing text in those parts. The .csv file is plain
 * text.
 */
#include "hostile_files.h"

#include "zip_builder.h"

#include <stdexcept>

namespace xls_test {

namespace {

// An .xlsx whose worksheets hold the given sheet data, one shared string "x".
QByteArray XlsxWithSheets(const std::vector<QByteArray>& sheetData, const QByteArray& workbookRels = {})
{
    // With no sheet data, the first sheet is built from an empty QByteArray.
    std::vector<ZipEntry> parts =
        XlsxParts(SheetXml(sheetData.empty() ? QByteArray() : sheetData[0]), "<sst><si><t>x</t></si></sst>");
    QByteArray sheets, rels;
    // At least one sheet entry is written. Sheet i+1 gets name "H<i+1>" and relationship
    // "rIdS<i+1>", so i=1 gives H2, rIdS2 and worksheets/sheet2.xml.
    for (size_t i = 0; i < std::max<size_t>(sheetData.size(), 1); ++i) {
        const QByteArray n = QByteArray::number(qulonglong(i + 1));
        sheets += "<sheet name=\"H" + n + "\" sheetId=\"" + n + "\" r:id=\"rIdS" + n + "\"/>";
        rels += "<Relationship Id=\"rIdS" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        // Sheet 1's part already exists in the default parts, so only later sheets add new parts.
        if (i > 0)
            parts.push_back({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), SheetXml(sheetData[i])});
    }
    for (ZipEntry& e : parts) {
        if (e.name == QStringLiteral("xl/workbook.xml"))
            e.data.replace("<sheet name=\"Hoja1\" sheetId=\"1\" r:id=\"rId1\"/>", sheets);
        if (e.name == QStringLiteral("xl/_rels/workbook.xml.rels"))
            e.data.replace("</Relationships>", rels + workbookRels + "</Relationships>");
    }
    return BuildZip(parts);
}

}  // namespace

std::vector<HostileFile> HostileFiles()
{
    return {
        {"ods_256_tables_of_2M_repeated_cells.ods",
         ".ods: 256 tables, each one row of 32 cells repeated 65,536 times", "cells"},
        {"ods_400000_expanded_spaces.ods", ".ods: <text:s text:c=\"32767\"/> 400,000 times in one cell",
         "characters of text"},
        {"xlsx_nested_13M_levels.xlsx", ".xlsx: elements nested 13.5 M levels deep", "nests elements"},
        {"xlsx_1700000_relationships.xlsx", ".xlsx: 1.7 M relationships", "relationships", true},
        {"xlsx_8M_text_cells.xlsx", ".xlsx: 8.4 M text cells in two sheets", "cells", true},
        {"csv_65536x256_texts.csv", ".csv: 65,536 rows x 256 one-letter texts", "cells", true},
    };
}

QByteArray MakeHostileFile(const HostileFile& file)
{
    const QByteArray name(file.name);
    if (name.startsWith("ods_256_tables")) {
        const QByteArray table =
            "<table:table-row table:number-rows-repeated=\"65536\"><table:table-cell "
            "table:number-columns-repeated=\"32\" office:value-type=\"string\"><text:p>x</text:p>"
            "</table:table-cell></table:table-row>";
        QByteArray tables = table;
        // The first table's opening tag comes from OdsParts. Each of the other 255 tables closes
        // the previous one and opens "T<t>". That makes 256 × 65,536 rows × 32 cells = 536,870,912
        // cells.
        for (int t = 2; t <= 256; ++t)
            tables += "</table:table><table:table table:name=\"T" + QByteArray::number(t) + "\">" + table;
        return BuildZip(OdsParts(tables));
    }
    if (name.startsWith("ods_400000")) {
        // 400,000 elements of 32,767 spaces each expand to about 13 billion characters.
        return BuildZip(OdsParts("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
                                 QByteArray("<text:s text:c=\"32767\"/>").repeated(400000) +
                                 "</text:p></table:table-cell></table:table-row>"));
    }
    if (name.startsWith("xlsx_nested")) {
        // The 13.5 million <a> elements are never closed.
        return BuildZip(
            XlsxParts(SheetXml("<row><c t=\"inlineStr\"><is>" + QByteArray("<a>").repeated(13'500'000))));
    }
    if (name.startsWith("xlsx_1700000")) {
        QByteArray rels;
        // Each element takes roughly 48 bytes, so the string is sized once instead of regrowing.
        rels.reserve(1'700'000 * 48);
        for (int i = 0; i < 1'700'000; ++i)
            rels += "<Relationship Id=\"x" + QByteArray::number(i) + "\" Type=\"t\" Target=\"u\"/>";
        return XlsxWithSheets({"<row><c t=\"s\"><v>0</v></c></row>"}, rels);
    }
    if (name.startsWith("xlsx_8M")) {
        // 128 cells per row × 32,768 rows gives 4,194,304 cells per sheet and 8,388,608 across two
        // sheets. Every cell points to shared string 0.
        const QByteArray row = "<row>" + QByteArray("<c t=\"s\"><v>0</v></c>").repeated(128) + "</row>";
        const QByteArray half = row.repeated(32768);
        return XlsxWithSheets({half, half});
    }
    if (name.startsWith("csv_65536")) {
        // 255 "a;" pairs plus "a" give 256 fields per row.
        return (QByteArray("a;").repeated(255) + "a\n").repeated(65536);
    }
    // Any name that matches no prefix is rejected here.
    throw std::invalid_argument("no hostile file " + name.toStdString());
}

}  // namespace xls_test
