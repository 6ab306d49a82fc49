#!/usr/bin/python3
"""Prints every sheet of an .xls as JSON, read with xlrd: [{"name": ..., "rows": [[...], ...]}]."""
import json
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
sheets = []
for sheet in book.sheets():
    sheets.append({"name": sheet.name,
                   "rows": [sheet.row_values(r) for r in range(sheet.nrows)]})
json.dump(sheets, sys.stdout)
