#!/usr/bin/python3
"""Times the GIS commands on gauges in longitude and latitude (cells on the
sphere) against the same gauges in a projected system (planar cells), and
prints a table: N gauges uniform over 10 degrees of longitude and 7 of
latitude in central Europe, in WGS 84 (EPSG:4326) and, transformed, in
ETRS89 / LAEA Europe (EPSG:3035), with a catchment of M vertices (a wavy
outline) in each system. Each command runs R times; the table gives the
fastest wall-clock time and the ratio of the longitude/latitude time to the
projected one, and the time of the longitude/latitude gauges with --planar
(cells in degrees, areas still on the ellipsoid): what the sphere costs
beyond measuring on the ellipsoid.

usage: bench_sphere.py THIESSEN WORKDIR [N [M [R]]]   (defaults 100000 10000 3)"""
import math
import os
import random
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gistest  # noqa: E402
from gistest import Polygon, ogr, osr  # noqa: E402

argv = sys.argv[1:]
host, work = argv[0], argv[1]
n = int(argv[2]) if len(argv) > 2 else 100000
m = int(argv[3]) if len(argv) > 3 else 10000
reps = int(argv[4]) if len(argv) > 4 else 3
os.makedirs(work, exist_ok=True)

rng = random.Random(11)
lonlat = [(rng.uniform(5.0, 15.0), rng.uniform(45.0, 52.0)) for _ in range(n)]
ring = []
for k in range(m):
    t = 2 * math.pi * k / m
    r = 1 + 0.15 * math.sin(7 * t) + 0.05 * math.sin(41 * t)
    ring.append((10.0 + 3.0 * r * math.cos(t), 48.5 + 2.0 * r * math.sin(t)))
to_laea = osr.CoordinateTransformation(gistest.srs_of(4326), gistest.srs_of(3035))
cases = {}
for name, epsg, tf in [("lon/lat", 4326, lambda p: p), ("projected", 3035, lambda p: to_laea.TransformPoint(*p)[:2])]:
    pts = os.path.join(work, "gauges-%d.gpkg" % epsg)
    area = os.path.join(work, "catchment-%d.gpkg" % epsg)
    gistest.write_points(pts, [tf(p) for p in lonlat], epsg, [("code", ogr.OFTInteger, list(range(1, n + 1)))])
    gistest.write_polygons(area, [Polygon([tf(p) for p in ring])], epsg)
    cases[name] = (pts, area, epsg)


def best(args):
    t = []
    for k in range(reps):
        start = time.perf_counter()
        r = subprocess.run([host] + args, capture_output=True, text=True)
        t.append(time.perf_counter() - start)
        if r.returncode != 0 and k == 0:
            print("note: %s exited %d: %s" % (" ".join(args[:1]), r.returncode, r.stderr.strip().splitlines()[-1]))
    return min(t)


def commands(pts, area, epsg):
    out = lambda name: os.path.join(work, "%d-%s" % (epsg, name))  # noqa: E731
    return [
        ("cells POINTS -o CELLS.fgb", ["cells", pts, "-o", out("cells.fgb")]),
        ("cells POINTS -o CELLS.gpkg", ["cells", pts, "-o", out("cells.gpkg")]),
        ("cells POINTS -o CELLS.gpkg --clip AREA", ["cells", pts, "-o", out("clip.gpkg"), "--clip", area]),
        ("weights POINTS AREA -o TABLE.csv", ["weights", pts, area, "-o", out("w.csv")]),
    ]


try:
    load = os.getloadavg()[0]
except OSError:
    load = float("nan")
print("%d gauges, catchment of %d vertices; fastest of %d runs; load average %.1f on %d CPUs"
      % (n, m, reps, load, os.cpu_count()))
print("| command | lon/lat (sphere) s | projected (plane) s | ratio | lon/lat --planar s |")
print("|---|---:|---:|---:|---:|")
ll = commands(*cases["lon/lat"])
pr = commands(*cases["projected"])
for (name, a), (_, b) in zip(ll, pr):
    s, p, d = best(a), best(b), best(a + ["--planar"])
    print("| %s | %.2f | %.2f | %.2f | %.2f |" % (name, s, p, s / p, d))
