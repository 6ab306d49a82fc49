#!/usr/bin/python3
"""Prints every sheet of an .xls as JSON, read with xlrd: [{"name": ..., "rows": [[...], ...]}].

With --types each sheet also gives "types" (xlrd's cell type of every cell, row by row: 1 text,
2 number, 3 date, ...) and "widths" (each column's computed width in 1/256 of a character),
which xlrd reads only with the formatting records."""
import json
import sys

import xlrd

types = "--types" in sys.argv[2:]
book = xlrd.open_workbook(sys.argv[1], formatting_info=types, logfile=sys.stderr)
sheets = []
for sheet in book.sheets():
    entry = {"name": sheet.name,
             "rows": [sheet.row_values(r) for r in range(sheet.nrows)]}
    if types:
        entry["types"] = [list(sheet.row_types(r)) for r in range(sheet.nrows)]
        entry["widths"] = [sheet.computed_column_width(c) for c in range(sheet.ncols)]
    sheets.append(entry)
json.dump(sheets, sys.stdout)
