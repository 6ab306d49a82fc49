#!/usr/bin/python3
"""Prints what openpyxl reads from an .xlsx workbook (cached formula results, not formulas), as
JSON: for every worksheet its name, every cell (row, column from 0, type, value; dates as Excel
serials in the 1900 date system), the widths the file gives ranges of columns ([min, max,
width]) and the sheet's default widths."""
import datetime
import json
import sys

import openpyxl
import openpyxl.reader.excel
from openpyxl.utils.datetime import MAC_EPOCH, to_excel

TYPES = {"s": 1, "n": 2, "d": 3, "b": 4, "e": 5}
ERRORS = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D,
          "#NUM!": 0x24, "#N/A": 0x2A}

# Drawings play no part in the cells; some writers list a drawing part they never wrote, which
# openpyxl refuses, so it is told to look for none.
openpyxl.reader.excel.find_images = lambda archive, path: ([], [])

book = openpyxl.load_workbook(sys.argv[1], data_only=True)
sheets = []
for sheet in book.worksheets:
    cells = []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None or cell.value == "":
                continue
            kind = TYPES[cell.data_type]
            value = cell.value
            if isinstance(value, (datetime.datetime, datetime.date, datetime.time, datetime.timedelta)):
                kind, value = 3, to_excel(value)
                # A serial below 1 comes back as a time of day, whatever the date system; in a
                # 1904 workbook it is a time on 1 Jan 1904 (as Excel shows it and as .xls reads).
                if isinstance(cell.value, datetime.time) and book.epoch == MAC_EPOCH:
                    value += 1462
            elif kind == 5:
                value = ERRORS[value]
            elif kind == 4:
                value = 1 if value else 0
            cells.append([cell.row - 1, cell.column - 1, kind, value])
    # openpyxl's customWidth is false for a width of 0, which hidden columns are often given.
    widths = [[d.min, d.max, d.width] for d in sheet.column_dimensions.values()
              if d.min and d.max and (d.customWidth or (d.hidden and d.width == 0))]
    fmt = sheet.sheet_format
    sheets.append({"name": sheet.title, "cells": cells, "widths": widths,
                   "defaultColWidth": fmt.defaultColWidth, "baseColWidth": fmt.baseColWidth})
json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)
