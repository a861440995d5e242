#!/usr/bin/python3
"""Times the GIS commands on a large case and prints a table: N gauges
uniform over 40 km by 30 km in ETRS89 / UTM 32N, and a catchment whose outer
ring has M vertices (a wavy outline) with a 200-vertex hole, beside a second,
small catchment. Each command runs R times; the table gives the fastest
wall-clock time and its ratio to the library's own run on the same site
file (thiessen SITES OUT).

usage: bench_gis.py THIESSEN WORKDIR [N [M [R]]] [--before OTHER]
(defaults 100000 10000 3). --before OTHER times a second host (an earlier
build) on the same files in the same run, in a column of its own. The
printed table is the one in the README's GIS section."""
import math
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gistest  # noqa: E402
from gistest import Polygon, box, ogr  # noqa: E402

argv = sys.argv[1:]
before = None
if "--before" in argv:
    k = argv.index("--before")
    before = argv[k + 1]
    del argv[k:k + 2]
host, work = argv[0], argv[1]
n = int(argv[2]) if len(argv) > 2 else 100000
m = int(argv[3]) if len(argv) > 3 else 10000
reps = int(argv[4]) if len(argv) > 4 else 3
os.makedirs(work, exist_ok=True)

rng = random.Random(5)
pts = os.path.join(work, "gauges.gpkg")
area = os.path.join(work, "catchments.gpkg")
x0, y0 = 500000.0, 5500000.0
gistest.write_points(pts, [(x0 + rng.uniform(0, 40000), y0 + rng.uniform(0, 30000)) for _ in range(n)], 25832,
                     [("code", ogr.OFTInteger, list(range(1, n + 1)))])
ring = []
for k in range(m):
    t = 2 * math.pi * k / m
    r = 12000 * (1 + 0.15 * math.sin(7 * t) + 0.05 * math.sin(41 * t))
    ring.append((x0 + 20000 + r * math.cos(t), y0 + 15000 + 0.9 * r * math.sin(t)))
hole = [(x0 + 20000 + 2000 * math.cos(2 * math.pi * k / 200), y0 + 15000 + 2000 * math.sin(2 * math.pi * k / 200))
        for k in range(200)]
big = Polygon(ring, [hole])
assert big.is_valid
gistest.write_polygons(area, [big, box(x0 + 34000, y0 + 1000, x0 + 39000, y0 + 6000)], 25832)


def best(args, prog=None):
    t = []
    for k in range(reps):
        start = time.perf_counter()
        r = subprocess.run([prog or host] + args, capture_output=True, text=True)
        t.append(time.perf_counter() - start)
        if r.returncode != 0 and k == 0:
            print("note: %s exited %d: %s" % (" ".join(args[:1]), r.returncode, r.stderr.strip().splitlines()[-1]))
    return min(t)


# The library's run on the site file that the cells command writes.
subprocess.run([host, "cells", pts, "-o", os.path.join(work, "keep.fgb"), "--keep-run", os.path.join(work, "run")],
               capture_output=True)
rows = [
    ("library run on the site file (thiessen SITES OUT)", [os.path.join(work, "run.txt"), os.path.join(work, "run.out")]),
    ("cells POINTS -o CELLS.gpkg", ["cells", pts, "-o", os.path.join(work, "cells.gpkg")]),
    ("cells POINTS -o CELLS.fgb", ["cells", pts, "-o", os.path.join(work, "cells.fgb")]),
    ("cells POINTS -o CELLS.gpkg --clip AREA", ["cells", pts, "-o", os.path.join(work, "clip.gpkg"), "--clip", area]),
    ("weights POINTS AREA -o TABLE.csv", ["weights", pts, area, "-o", os.path.join(work, "w.csv")]),
]
print("%d points, catchment of %d + 200 vertices and a square; fastest of %d runs" % (n, m, reps))
if before:
    print("| command | seconds | ratio to the library run | seconds, --before host | ratio to it |")
    print("|---|---:|---:|---:|---:|")
else:
    print("| command | seconds | ratio to the library run |")
    print("|---|---:|---:|")
base = None
for name, args in rows:
    s = best(args)
    base = base or s
    if before:
        b = best(args, before)
        print("| %s | %.2f | %.1f | %.2f | %.2f |" % (name, s, s / base, b, s / b))
    else:
        print("| %s | %.2f | %.1f |" % (name, s, s / base))
