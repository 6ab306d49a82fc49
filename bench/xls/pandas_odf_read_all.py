#!/usr/bin/python3
"""Times pandas with odfpy (engine "odf") reading the first sheet of an .ods and the text of
every cell; prints the seconds."""
import sys
import time

import pandas

start = time.perf_counter()
frame = pandas.read_excel(sys.argv[1], engine="odf", header=None, dtype=object)
total = 0
for row in frame.itertuples(index=False):
    for value in row:
        total += len(str(value))
print("%.6f" % (time.perf_counter() - start))
