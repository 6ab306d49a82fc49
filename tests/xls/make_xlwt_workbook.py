#!/usr/bin/python3
"""Writes a cut-list workbook with python3-xlwt: accents, long shared strings that run into
CONTINUE records, integers (RK) and fractions, dates, booleans, formulas, set column widths and
many rows. Usage: make_xlwt_workbook.py OUT.xls [ROWS]"""
import datetime
import sys

import xlwt

out = sys.argv[1]
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 3000

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Pedidos")
date_style = xlwt.easyxf(num_format_str="dd/mm/yyyy hh:mm")
day_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
money_style = xlwt.easyxf(num_format_str="#,##0.00")

for c, title in enumerate(["Referencia", "Longitud", "Piezas", "Hechas", "Medido", "Observación"]):
    sheet.write(0, c, title)
sheet.col(0).width = 256 * 20
sheet.col(1).width = 3000
sheet.col(5).width = 256 * 35 + 100

sheet.write(1, 0, "Cañón Ñandú")
sheet.write(1, 1, 1500)
sheet.write(1, 2, 3)
sheet.write(1, 3, 0)
sheet.write(1, 4, 0)
sheet.write(1, 5, "áéíóú ÁÉÍÓÚ ü ¿¡ €")

sheet.write(2, 0, "P2")
sheet.write(2, 1, 1234.5)
sheet.write(2, 2, 0.1)
sheet.write(2, 3, -7)
sheet.write(2, 4, 1e20)
sheet.write(2, 5, 123456789.123456789)

sheet.write(3, 0, "Fechas")
sheet.write(3, 1, datetime.datetime(2024, 2, 29, 13, 45, 30), date_style)
sheet.write(3, 2, datetime.date(1999, 12, 31), day_style)
sheet.write(3, 3, True)
sheet.write(3, 4, False)
sheet.write(3, 5, 1234.5678, money_style)

sheet.write(4, 0, "Fórmulas")
sheet.write(4, 1, xlwt.Formula("B2*2"))
sheet.write(4, 2, xlwt.Formula('"a"&"b"'))
sheet.write(4, 3, "tab\there\nline\\back")

# Long shared strings: one in Latin-1, one with characters beyond it, both far longer than one
# record holds, so they continue into CONTINUE records, one switching width at the join.
latin = "".join("Línea %05d; " % i for i in range(1500))
wide = "".join("Ω%04d€ñ" % i for i in range(1800))
mixed = "x" * 8200 + "Ω" * 300
sheet.write(5, 0, "Largas")
sheet.write(5, 1, latin)
sheet.write(5, 2, wide)
sheet.write(5, 3, mixed)

for r in range(6, rows):
    sheet.write(r, 0, "REF-%05d" % r)
    sheet.write(r, 1, 100 + r)
    sheet.write(r, 2, (r % 7) + 1)
    sheet.write(r, 3, r * 0.25)
    sheet.write(r, 4, "Texto %d ñ" % (r % 50))

second = book.add_sheet("Segunda")
second.write(0, 0, "otra hoja")
book.save(out)
