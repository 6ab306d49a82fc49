#!/usr/bin/python3
"""Prints what xlrd reads from a workbook, as JSON: for every worksheet its name, every cell
(row, column, xlrd cell type, value) and each column's computed width in 1/256 of a character."""
import json
import sys

import xlrd

# xlrd writes its warnings (an Excel 95 workbook without CODEPAGE, say) to stdout by default.
book = xlrd.open_workbook(sys.argv[1], formatting_info=True, logfile=sys.stderr)
sheets = []
for sheet in book.sheets():
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            cells.append([r, c, cell.ctype, cell.value])
    sheets.append({
        "name": sheet.name,
        "cells": cells,
        "widths": [sheet.computed_column_width(c) for c in range(256)],
    })
json.dump({"datemode": book.datemode, "sheets": sheets}, sys.stdout, ensure_ascii=False)
