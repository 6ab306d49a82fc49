#!/usr/bin/python3
"""Writes a 65,536-row x 5-column cut list with python3-xlwt: references and remarks as text,
lengths, pieces and totals as numbers. Usage: make_bench_workbook.py OUT.xls"""
import sys

import xlwt

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("Pedidos")
for r in range(65536):
    row = sheet.row(r)
    row.write(0, "REF-%06d" % r)
    row.write(1, 100 + r % 5000)
    row.write(2, (r % 9) + 1)
    row.write(3, r * 1.25)
    row.write(4, "Observación %d" % (r % 1000))
    if r % 4096 == 0:
        sheet.flush_row_data()
book.save(sys.argv[1])
