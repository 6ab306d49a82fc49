#!/usr/bin/python3
"""Writes a one-sheet .xls with xlwt for the console tests.

Usage: write_workbook.py OUTPUT.xls < description.json
description: {"rows": [[cell, ...], ...], "widths": [[column, width_in_256ths], ...]}
A cell is a string (text), a number, or null (no cell written).
"""
import json
import sys

import xlwt


def main():
    description = json.load(sys.stdin)
    book = xlwt.Workbook()
    sheet = book.add_sheet("Hoja1")
    for r, row in enumerate(description.get("rows", [])):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r, c, value)
    for column, width in description.get("widths", []):
        sheet.col(column).width = width
    book.save(sys.argv[1])


if __name__ == "__main__":
    main()
