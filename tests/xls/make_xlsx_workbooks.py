#!/usr/bin/python3
"""Writes cut-list workbooks the way other programs write .xlsx files.
Usage: make_xlsx_workbooks.py openpyxl OUT.xlsx ROWS
       make_xlsx_workbooks.py xlsxwriter OUT.xlsx ROWS [constant_memory] [date_1904]
openpyxl: shared strings, numbers, dates, times, booleans, custom and built-in date formats,
column widths, a second sheet. xlsxwriter: a chart sheet before the first worksheet, formulas
with their cached results (numbers, texts, booleans, errors), inline strings in constant-memory
mode, the 1904 date system on demand."""
import datetime
import sys

HEADER = ["Referencia", "Longitud", "Piezas", "Hechas", "Medido", "Observación"]


def rows(count):
    for r in range(count):
        yield ["REF-%05d" % r, 100 + r % 5000, r % 9 + 1, 0, r * 1.25, "Línea %d ñ€" % (r % 7)]


def with_openpyxl(path, count):
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Pedidos"
    sheet.append(HEADER)
    for row in rows(count):
        sheet.append(row)
    r = count + 2
    sheet.cell(r, 1, "Tipos")
    sheet.cell(r, 2, 1234.5)
    sheet.cell(r, 3, 0.1)
    sheet.cell(r, 4, -7)
    sheet.cell(r, 5, 1e20)
    sheet.cell(r, 6, 123456789.123456789)
    sheet.cell(r + 1, 1, "Fechas")
    sheet.cell(r + 1, 2, datetime.datetime(2024, 2, 29, 13, 45, 30))
    sheet.cell(r + 1, 3, datetime.date(1999, 12, 31))
    sheet.cell(r + 1, 4, datetime.time(18, 30))
    custom = sheet.cell(r + 1, 5, 45351)
    custom.number_format = 'dd"/"mm"/"yyyy hh:mm'
    money = sheet.cell(r + 1, 6, 45351)
    money.number_format = '#,##0.00 "€"'
    sheet.cell(r + 2, 1, "Lógicos")
    sheet.cell(r + 2, 2, True)
    sheet.cell(r + 2, 3, False)
    sheet.cell(r + 2, 4, "tab\there\nline  two ")
    sheet.column_dimensions["A"].width = 20
    sheet.column_dimensions["B"].width = 11.7
    sheet.column_dimensions["F"].width = 35.25
    book.create_sheet("Segunda").append(["otra", 1])
    book.save(path)


def with_xlsxwriter(path, count, constant_memory, date_1904):
    import xlsxwriter
    book = xlsxwriter.Workbook(path, {"constant_memory": constant_memory, "date_1904": date_1904})
    chart_sheet = book.add_chartsheet("Gráfico")
    sheet = book.add_worksheet("Lista")
    data = book.add_worksheet("Datos")
    data.write_row(0, 0, [1, 2, 3])
    chart = book.add_chart({"type": "column"})
    chart.add_series({"values": "=Datos!$A$1:$C$1"})
    chart_sheet.set_chart(chart)
    sheet.set_column(0, 0, 18)
    sheet.set_column(1, 3, 9.5)
    sheet.set_column(10, 300, 4)
    date_format = book.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    sheet.write_row(0, 0, HEADER)
    for r, row in enumerate(rows(count), start=1):
        sheet.write_row(r, 0, row)
    r = count + 1
    sheet.write_string(r, 0, "Fórmulas")
    sheet.write_formula(r, 1, "=B2*2", None, 200)
    sheet.write_formula(r, 2, '=A2&" ó"', None, "REF-00000 ó")
    sheet.write_formula(r, 3, "=1=2", None, False)
    sheet.write_formula(r, 4, "=1/0", None, "#DIV/0!")
    sheet.write_formula(r, 5, "=NA()", None, "#N/A")
    sheet.write_string(r + 1, 0, "Fechas")
    sheet.write_datetime(r + 1, 1, datetime.datetime(2024, 2, 29, 13, 45, 30), date_format)
    sheet.write_datetime(r + 1, 2, datetime.datetime(1904, 1, 2), date_format)
    sheet.write_boolean(r + 1, 3, True)
    sheet.write_string(r + 1, 4, "  espacios  ")
    book.close()


if sys.argv[1] == "openpyxl":
    with_openpyxl(sys.argv[2], int(sys.argv[3]))
else:
    with_xlsxwriter(sys.argv[2], int(sys.argv[3]), "constant_memory" in sys.argv[4:],
                    "date_1904" in sys.argv[4:])
