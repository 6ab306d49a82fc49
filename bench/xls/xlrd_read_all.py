#!/usr/bin/python3
"""Times xlrd opening a workbook with formatting information and reading every cell of its
first worksheet; prints the seconds."""
import sys
import time

import xlrd

start = time.perf_counter()
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
total = 0
for r in range(sheet.nrows):
    for c in range(sheet.ncols):
        total += len(str(sheet.cell_value(r, c)))
print("%.6f" % (time.perf_counter() - start))
