#!/usr/bin/python3
"""Times xlsx2csv (Debian's /usr/bin/xlsx2csv, loaded as a module) converting the first
worksheet of an .xlsx to CSV text in memory; prints the seconds."""
import importlib.machinery
import importlib.util
import io
import sys
import time

loader = importlib.machinery.SourceFileLoader("xlsx2csv", "/usr/bin/xlsx2csv")
loader_spec = importlib.util.spec_from_loader("xlsx2csv", loader)
xlsx2csv = importlib.util.module_from_spec(loader_spec)
loader.exec_module(xlsx2csv)

start = time.perf_counter()
out = io.StringIO()
xlsx2csv.Xlsx2csv(sys.argv[1], outputencoding="utf-8").convert(out, sheetid=1)
total = len(out.getvalue())
print("%.6f" % (time.perf_counter() - start))
