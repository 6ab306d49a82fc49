#!/usr/bin/python3
"""Writes data/pedido-demo.xls, the demo cut list the ./run demo loads.

Run with Debian's /usr/bin/python3 (it has python3-xlwt):
    /usr/bin/python3 scripts/make-demo-cutlist.py [output.xls]
"""
import os
import sys

import xlwt

HEADER = ["Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"]
ROWS = [
    ["P-1001", 1500, 3, 0, 0],
    ["P-1002", 2500, 2, 0, 0],
    ["P-1003", 800, 5, 0, 0],
    ["P-1004", 1200, 1, 0, 0],
    ["P-1005", 350, 4, 0, 0],
]
# Column widths in characters (the list shows them as width x 10 pixels).
WIDTHS = [14, 14, 8, 8, 12]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "pedido-demo.xls")
    book = xlwt.Workbook()
    sheet = book.add_sheet("Pedido")
    for c, (caption, width) in enumerate(zip(HEADER, WIDTHS)):
        sheet.write(0, c, caption)
        sheet.col(c).width = width * 256
    for r, row in enumerate(ROWS, start=1):
        for c, value in enumerate(row):
            sheet.write(r, c, value)
    book.save(out)


if __name__ == "__main__":
    main()
