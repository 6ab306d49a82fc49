// Fuzzes the .xlsx reader: the input holds the worksheet, shared strings, styles and workbook
// parts one after the other, split at "\n@@\n"; missing ones are filled with sound parts.

#include "fuzz_package.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts;
    // Splits on the four-byte separator into at most four parts; text after the fourth part's own
    // separator is dropped, and input A, separator, B gives parts A and B, with the other two
    // padded empty below.
    for (qsizetype at = 0;;) {
        const qsizetype next = input.indexOf("\n@@\n", at);
        parts << input.mid(at, next < 0 ? -1 : next - at);
        if (next < 0 || parts.size() == 4)
            break;
        at = next + 4;
    }
    while (parts.size() < 4)
        parts << QByteArray();
    // An empty part, whether missing or given empty, takes a sound default; an empty worksheet
    // stays empty.
    if (parts[1].isEmpty())
        parts[1] = "<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>";
    // The default styles give xf 1 the custom format 164 and xf 2 the built-in format 14.
    if (parts[2].isEmpty())
        parts[2] =
            "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yy\"/></numFmts>"
            "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    if (parts[3].isEmpty())
        parts[3] =
            "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheets><sheet name=\"a\" r:id=\"rId1\"/></sheets></workbook>";
    // The relationships tie the workbook's rId1 to worksheets/sheet1.xml and name the shared
    // strings relative to xl/ but the styles by the absolute /xl/styles.xml.
    ReadLikeTheCutList(StoredZip({
        {"[Content_Types].xml", "<Types/>"},
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"x/officeDocument\" "
                        "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", parts[3]},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"/xl/styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", parts[0]},
        {"xl/sharedStrings.xml", parts[1]},
        {"xl/styles.xml", parts[2]},
    }));
    return 0;
}
