#!/usr/bin/python3
"""Writes a 65,536-row x 5-column cut list as an OpenDocument spreadsheet (the content.xml a
spreadsheet writes for plain cells: texts, and numbers with their shown text), the same list
make_bench_xlsx.py writes. Usage: make_bench_ods.py OUT.ods"""
import sys
import zipfile

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def text(t):
    return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % t


def number(v):
    return ('<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p>'
            '</table:table-cell>' % (v, v))


rows = []
for r in range(65536):
    rows.append("<table:table-row>%s%s%s%s%s</table:table-row>" % (
        text("REF-%06d" % r), number(100 + r % 5000), number((r % 9) + 1), number(repr(r * 1.25)),
        text("Observación %d" % (r % 1000))))
content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s office:version="1.3">'
           '<office:body><office:spreadsheet><table:table table:name="Pedidos">%s</table:table>'
           '</office:spreadsheet></office:body></office:document-content>' % (NS, "".join(rows)))
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet", compress_type=zipfile.ZIP_STORED)
    z.writestr("content.xml", content, compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("META-INF/manifest.xml",
               '<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
               'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.3">'
               '<manifest:file-entry manifest:full-path="/" '
               'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
               '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
               '</manifest:manifest>', compress_type=zipfile.ZIP_DEFLATED)
