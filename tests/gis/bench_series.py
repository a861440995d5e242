#!/usr/bin/python3
"""Times thiessen series on 30 years of daily values (10,958 steps) at 300
gauges with 3 catchments of a few hundred vertices each, against recomputing
the cells with shapely (GEOS) day by day: shapely is timed on the first few
hundred days and extrapolated to all of them, in the same run. Two series:
outages in spells, and values missing at random (nearly every day its own
gauge set). Also the peak memory of the command on 1 year and on 30 years
of the same series (it streams the steps), and in the long layout sorted by
gauge (read again for each batch of steps).

usage: bench_series.py THIESSEN SCRATCH [--days N] [--shapely-days N]
Prints a table; the machine's load is printed with it."""
import argparse
import math
import os
import random
import re
import subprocess
import time
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
from osgeo import ogr, osr  # noqa: E402
from shapely.geometry import MultiPoint, Point, Polygon  # noqa: E402
from shapely.ops import voronoi_diagram  # noqa: E402
from shapely.prepared import prep  # noqa: E402

ogr.UseExceptions()
ap = argparse.ArgumentParser()
ap.add_argument("host")
ap.add_argument("scratch")
ap.add_argument("--days", type=int, default=10958)
ap.add_argument("--shapely-days", type=int, default=300)
ap.add_argument("--gauges", type=int, default=300)
args = ap.parse_args()
os.makedirs(args.scratch, exist_ok=True)
rng = random.Random(26)

X0, Y0, W, H = 420000.0, 5450000.0, 160000.0, 120000.0  # UTM 32N, metres


def blob(cx, cy, r, n, phase):
    return [(cx + r * (1 + 0.22 * math.sin(3 * t + phase) + 0.08 * math.sin(11 * t)) * math.cos(t),
             cy + r * (1 + 0.22 * math.sin(3 * t + phase) + 0.08 * math.sin(11 * t)) * 0.8 * math.sin(t))
            for t in (2 * math.pi * k / n for k in range(n))]


catchments = [
    Polygon(blob(X0 + 0.3 * W, Y0 + 0.35 * H, 30000, 420, 0.2),
            [blob(X0 + 0.3 * W + 5000, Y0 + 0.35 * H, 4000, 60, 1.0)[::-1]]),
    Polygon(blob(X0 + 0.7 * W, Y0 + 0.4 * H, 26000, 360, 1.3)),
    Polygon(blob(X0 + 0.5 * W, Y0 + 0.75 * H, 22000, 300, 2.4)),
]
assert all(c.is_valid for c in catchments)
gauges = [(rng.uniform(X0, X0 + W), rng.uniform(Y0, Y0 + H)) for _ in range(args.gauges)]
names = ["G%03d" % i for i in range(len(gauges))]


def srs():
    s = osr.SpatialReference()
    s.ImportFromEPSG(25832)
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s


def write_layers(folder):
    gp, ap_ = os.path.join(folder, "gauges.gpkg"), os.path.join(folder, "catchments.gpkg")
    for path in (gp, ap_):
        if os.path.exists(path):
            os.remove(path)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(gp)
    lay = ds.CreateLayer("gauges", srs(), ogr.wkbPoint)
    lay.CreateField(ogr.FieldDefn("code", ogr.OFTString))
    for n, (x, y) in zip(names, gauges):
        f = ogr.Feature(lay.GetLayerDefn())
        f["code"] = n
        g = ogr.Geometry(ogr.wkbPoint)
        g.AddPoint_2D(x, y)
        f.SetGeometry(g)
        lay.CreateFeature(f)
    ds = None
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(ap_)
    lay = ds.CreateLayer("catchments", srs(), ogr.wkbPolygon)
    lay.CreateField(ogr.FieldDefn("basin", ogr.OFTString))
    for k, c in enumerate(catchments):
        f = ogr.Feature(lay.GetLayerDefn())
        f["basin"] = "C%d" % (k + 1)
        f.SetGeometry(ogr.CreateGeometryFromWkb(c.wkb))
        lay.CreateFeature(f)
    ds = None
    return gp, ap_


def spells(days):
    down = [0] * len(gauges)
    out = []
    for _ in range(days):
        row = []
        for g in range(len(gauges)):
            if down[g] == 0 and rng.random() < 0.002:
                down[g] = rng.randint(5, 90)
            row.append(down[g] == 0)
            down[g] = max(0, down[g] - 1)
        out.append(row)
    return out


def at_random(days, p=0.05):
    return [[rng.random() >= p for _ in gauges] for _ in range(days)]


def values(days):
    return [[0.0 if rng.random() < 0.5 else round(rng.expovariate(0.2), 1) for _ in gauges] for _ in range(days)]


def date(d):
    return time.strftime("%Y-%m-%d", time.gmtime(d * 86400 + 86400 * 3652))  # from 1980-01-01


def write_series(path, have, vals, days):
    with open(path, "w") as f:
        f.write("date," + ",".join(names) + "\n")
        for t in range(days):
            f.write(date(t) + "," + ",".join(repr(vals[t][g]) if have[t][g] else "" for g in range(len(gauges)))
                    + "\n")


def write_long_by_gauge(path, have, vals, days):
    """The long layout with all rows of one gauge, then the next: the steps
    are spread over the whole file."""
    with open(path, "w") as f:
        f.write("time,gauge,value\n")
        for g in range(len(gauges)):
            f.write("".join("%s,%s,%r\n" % (date(t), names[g], vals[t][g]) for t in range(days) if have[t][g]))


def run_series(gp, ap_, sp, out):
    """Seconds, peak resident memory in MB (by /usr/bin/time, Debian package
    time: the rusage of a child forked from this process would count this
    process's own pages), the summary line."""
    cmd = [args.host, "series", gp, ap_, sp, "--id", "code", "--area-field", "basin", "-o", out]
    timed = os.path.exists("/usr/bin/time")
    if timed:
        cmd = ["/usr/bin/time", "-f", "maxrss-kb %M"] + cmd
    t0 = time.perf_counter()
    r = subprocess.run(cmd, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - t0
    if r.returncode != 0:
        raise SystemExit("thiessen series failed: " + r.stderr)
    m = re.search(r"maxrss-kb (\d+)", r.stderr)
    lines = [ln for ln in r.stderr.strip().splitlines() if ln.startswith("thiessen series:")]
    return seconds, int(m.group(1)) / 1024.0 if m else float("nan"), lines[-1]


def shapely_days(have, vals, days):
    """Seconds for recomputing the cells of each day's gauges and cutting them
    by the catchments, with prepared catchments (a cell wholly inside needs
    no overlay)."""
    env = Polygon([(X0 - W, Y0 - H), (X0 + 2 * W, Y0 - H), (X0 + 2 * W, Y0 + 2 * H), (X0 - W, Y0 + 2 * H)])
    prepared = [prep(c) for c in catchments]
    t0 = time.perf_counter()
    means = []
    for t in range(days):
        avail = [g for g in range(len(gauges)) if have[t][g]]
        pts = [gauges[g] for g in avail]
        cells = voronoi_diagram(MultiPoint(pts), envelope=env).geoms
        # Each cell's gauge: the one inside it.
        owner = {}
        for c in cells:
            pc = prep(c)
            for g in avail:
                if g not in owner and pc.contains(Point(gauges[g])):
                    owner[g] = c
                    break
        day = []
        for c, pc in zip(catchments, prepared):
            total = acc = 0.0
            for g, cell in owner.items():
                if not pc.intersects(cell):
                    continue
                a = cell.area if pc.contains(cell) else cell.intersection(c).area
                total += a
                acc += a * vals[t][g]
            day.append(acc / total if total > 0 else None)
        means.append(day)
    return time.perf_counter() - t0, means


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


gp, ap_ = write_layers(args.scratch)
vals = values(args.days)
rows = []
for label, have in (("outages in spells", spells(args.days)), ("missing at random (5 %)", at_random(args.days))):
    sp = os.path.join(args.scratch, "series.csv")
    write_series(sp, have, vals, args.days)
    distinct = len({tuple(r) for r in have})
    seconds, rss, summary = run_series(gp, ap_, sp, os.path.join(args.scratch, "means.csv"))
    m = re.search(r"diagrams ([\d.]+), cutting cells ([\d.]+), the rest ([\d.]+)", summary)
    split = "diagrams %s s, cutting %s s, the rest %s s" % m.groups() if m else summary
    n = min(args.shapely_days, args.days)
    shp, _ = shapely_days(have, vals, n)
    per_day = shp / n
    rows.append((label, distinct, seconds, per_day * args.days, rss, split, n, load()))
    # Memory against the number of steps: one year and ten years of the same series.
    peaks = []
    for part in (366, 3653):
        part = min(part, args.days)
        write_series(sp, have, vals, part)
        peaks.append(run_series(gp, ap_, sp, os.path.join(args.scratch, "means.csv"))[1])
    rows[-1] = rows[-1] + (peaks,)
    last_have = have

# The same in the long layout sorted by gauge: its steps are spread over the
# file, which is read again for each batch of steps.
long_peaks = []
sp = os.path.join(args.scratch, "series-by-gauge.csv")
for part in (366, 3653, args.days):
    part = min(part, args.days)
    write_long_by_gauge(sp, last_have, vals, part)
    long_peaks.append(run_series(gp, ap_, sp, os.path.join(args.scratch, "means.csv"))[1])
os.remove(sp)

print("%d gauges, %d daily steps, 3 catchments (%s vertices); load average %s at the start"
      % (len(gauges), args.days, ", ".join(str(len(c.exterior.coords) - 1 + sum(len(i.coords) - 1 for i in c.interiors))
                                          for c in catchments), rows[0][7]))
print()
print("| series | distinct gauge sets | thiessen series, s | shapely day by day, s (extrapolated from %d days) | ratio "
      "| time split of thiessen series | peak memory for 1 / 10 / %d years of steps |"
      % (rows[0][6], round(args.days / 365.25)))
print("|---|---:|---:|---:|---:|---|---|")
for label, distinct, seconds, shp, rss, split, n, ld, peaks in rows:
    print("| %s | %d | %.2f | %.0f | %.0f | %s | %.0f / %.0f / %.0f MB |"
          % (label, distinct, seconds, shp, shp / seconds, split, peaks[0], peaks[1], rss))
print()
print("peak memory of the series missing at random in the long layout sorted by gauge, 1 / 10 / %d years: "
      "%.0f / %.0f / %.0f MB" % ((round(args.days / 365.25),) + tuple(long_peaks)))
print()
print("load average at the end: %s" % load())
