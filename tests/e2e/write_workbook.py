#!/usr/bin/python3
"""Writes a one-sheet .xls with xlwt, as an office program would hand it to the operator.

Usage: write_workbook.py OUTPUT.xls < rows.json
rows.json: [[cell, ...], ...]; a cell is a string, a number, or null (no cell written).
"""
import json
import sys

import xlwt


def main():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Pedido")
    for r, row in enumerate(json.load(sys.stdin)):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, value)
    book.save(sys.argv[1])


if __name__ == "__main__":
    main()
