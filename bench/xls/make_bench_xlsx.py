#!/usr/bin/python3
"""Writes a 65,536-row x 5-column cut list with python3-openpyxl: references and remarks as
text, lengths, pieces and totals as numbers. Usage: make_bench_xlsx.py OUT.xlsx"""
import sys

import openpyxl

book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet("Pedidos")
for r in range(65536):
    sheet.append(["REF-%06d" % r, 100 + r % 5000, (r % 9) + 1, r * 1.25, "Observación %d" % (r % 1000)])
book.save(sys.argv[1])
