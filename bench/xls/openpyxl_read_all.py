#!/usr/bin/python3
"""Times openpyxl opening an .xlsx in read-only mode and reading every cell of its first
worksheet; prints the seconds."""
import sys
import time

import openpyxl

start = time.perf_counter()
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
sheet = book.worksheets[0]
total = 0
for row in sheet.iter_rows(values_only=True):
    for value in row:
        total += len(str(value))
book.close()
print("%.6f" % (time.perf_counter() - start))
