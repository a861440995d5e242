#!/usr/bin/python3
"""thiessen series against an independent computation made step by step:
for every time step, the Voronoi cells (shapely/GEOS) of the gauges that
have a value, cut by each area feature, give
the weights; the mean is the weighted sum of the values. The means written
must agree within 1e-6 of the values' scale, in the wide and the long
layout, with outages in spells and with values missing at random, on
catchments with a hole and of several parts. Also: the weights table and the
steps table, the reports of unknown gauges and of gauges without values, the
bad inputs (message with the line, exit status, nothing left behind)."""
import csv
import io
import math
import os
import pty
import random
import re
import subprocess
import xml.etree.ElementTree as ET

import gistest
from gistest import MultiPoint, Point, Polygon, box, f32, ogr, unary_union
from shapely.geometry import MultiPolygon
from shapely.ops import voronoi_diagram

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
examples = os.path.join(here, "..", "..", "examples")
rng = random.Random(20261226)


def blob(cx, cy, r, n, wobble, phase):
    return [(cx + r * (1 + wobble * math.sin(3 * t + phase)) * math.cos(t),
             cy + r * (1 + wobble * math.sin(3 * t + phase)) * math.sin(t))
            for t in (2 * math.pi * k / n for k in range(n))]


# ---- the reference, one step at a time

def reference_step(pos, avail, values, features, envelope):
    """pos: position per gauge; avail: gauges with a value (in GAUGES
    order). Returns (means per feature or None, weights per feature as
    {gauge: share})."""
    first = {}
    for g in avail:
        first.setdefault(pos[g], g)  # the first gauge at a position has the cell
    pts = list(first)
    if len(pts) == 1:
        cells = {pts[0]: envelope}
    else:
        cells = {}
        for c in voronoi_diagram(MultiPoint(pts), envelope=envelope).geoms:
            for p in pts:
                if p not in cells and c.intersects(Point(p)) and c.contains(Point(p)):
                    cells[p] = c
                    break
    means, weights = [], []
    for feat in features:
        areas = {}
        for p, c in cells.items():
            if not c.envelope.intersects(feat.envelope):
                continue
            a = c.intersection(feat).area
            if a > 0:
                areas[first[p]] = a
        total = sum(areas.values())
        w = {g: a / total for g, a in areas.items()}
        weights.append(w)
        means.append(sum(s * values[g] for g, s in w.items()) if w else None)
    return means, weights


def read_csv(text):
    return list(csv.DictReader(io.StringIO(text)))


# ---- series files

def spells(n_gauges, n_steps, start, length):
    """have[t][g]: outages start with probability start a day and last up to length days."""
    down = [0] * n_gauges
    have = []
    for _ in range(n_steps):
        row = []
        for g in range(n_gauges):
            if down[g] == 0 and rng.random() < start:
                down[g] = rng.randint(2, length)
            row.append(down[g] == 0)
            down[g] = max(0, down[g] - 1)
        have.append(row)
    return have


def at_random(n_gauges, n_steps, p):
    return [[rng.random() >= p for _ in range(n_gauges)] for _ in range(n_steps)]


def rain(n_gauges, n_steps):
    return [[0.0 if rng.random() < 0.4 else round(rng.uniform(0, 40), 1) for _ in range(n_gauges)]
            for _ in range(n_steps)]


MISSING_TEXTS = ["", "NA", "NaN", "-9999", " nan "]


def write_wide(path, names, times, have, vals, extra_cols=(), skip=()):
    with open(path, "w", newline="") as f:
        cols = [g for g in range(len(names)) if g not in skip]
        f.write(",".join(["date"] + [names[g] for g in cols] + list(extra_cols)) + "\n")
        for t, time in enumerate(times):
            fields = [time]
            for g in cols:
                fields.append(repr(vals[t][g]) if have[t][g] else rng.choice(MISSING_TEXTS))
            fields += ["3.5"] * len(extra_cols)
            f.write(",".join(fields) + "\r\n")


def write_long(path, names, times, have, vals, by_gauge=False):
    """Rows of a step together, gauges shuffled (or, by_gauge, all rows of
    one gauge, then the next); a missing value is an absent row or a missing
    text."""
    rows = []
    for t, time in enumerate(times):
        order = list(range(len(names)))
        rng.shuffle(order)
        for g in order:
            if have[t][g]:
                rows.append((g, "%s,%s,%r\n" % (time, names[g], vals[t][g])))
            elif rng.random() < 0.5:
                rows.append((g, "%s,%s,%s\n" % (time, names[g], rng.choice(MISSING_TEXTS))))
    if by_gauge:
        rows.sort(key=lambda r: r[0])
    with open(path, "w", newline="") as f:
        f.write("time,station,value\n")
        f.write("".join(r for _, r in rows))


# ---- one case

def check_case(name, points, names, features, epsg, times, have, vals, layout, tol_scale=1e-6):
    folder = ctx.path(name, "x")[:-2]
    gpath = os.path.join(folder, "gauges.gpkg")
    apath = os.path.join(folder, "area.gpkg")
    spath = os.path.join(folder, "series.csv")
    gistest.write_points(gpath, points, epsg, [("code", ogr.OFTString, names)])
    gistest.write_polygons(apath, features, epsg, names=["F%d" % k for k in range(len(features))])
    if layout == "wide":
        write_wide(spath, names, times, have, vals)
    else:
        write_long(spath, names, times, have, vals, by_gauge=layout == "long-by-gauge")
    means_path = os.path.join(folder, "means.csv")
    wpath = os.path.join(folder, "weights.csv")
    st, _, err = ctx.run("series", gpath, apath, spath, "--id", "code", "--area-field", "name", "--missing",
                         "-9999", "-o", means_path, "--weights-out", wpath)
    if not ctx.check(st == 0, "%s: series exits 0 (got %d): %s" % (name, st, err)):
        return
    with open(means_path) as f:
        rows = read_csv(f.read())
    with open(wpath) as f:
        wrows = read_csv(f.read())
    with open(os.path.join(folder, "weights-steps.csv")) as f:
        srows = read_csv(f.read())

    pos = list(points)
    # Site ids: the codes when they are distinct integers, else the positions.
    site = [int(n) for n in names] if all(n.isdigit() for n in names) else [g + 1 for g in range(len(names))]
    envelope = gistest.cell_envelope(points, features)
    scale = max(abs(v) for row in vals for v in row) or 1.0
    got = {(r["area_feature"], r["time"]): r for r in rows}
    ctx.check(len(rows) == len(times) * len(features), "%s: one row per feature and step (%d)" % (name, len(rows)))
    set_weights = {}
    for r in wrows:
        set_weights.setdefault(r["set"], {}).setdefault(r["area_feature"], {})[r["site_id"]] = float(r["weight"])
    set_of_bits = {}
    worst = 0.0
    for t, time in enumerate(times):
        avail = [g for g in range(len(names)) if have[t][g]]
        srow = srows[t]
        ctx.check(srow["time"] == time and int(srow["gauges"]) == len(avail),
                  "%s: steps table row %d is time %s with %d gauges: %s" % (name, t, time, len(avail), srow))
        if not avail:
            for k in range(len(features)):
                r = got.get(("F%d" % k, time))
                ctx.check(r is not None and r["mean"] == "" and r["gauges"] == "0",
                          "%s: step %s without values has an empty mean: %s" % (name, time, r))
            ctx.check(srow["set"] == "", "%s: step %s without values uses no set" % (name, time))
            continue
        key = tuple(avail)
        if key in set_of_bits:
            ctx.check(srow["set"] == set_of_bits[key], "%s: step %s reuses the set of its gauges" % (name, time))
        else:
            ctx.check(srow["set"] not in set_of_bits.values(), "%s: step %s has a set of its own" % (name, time))
            set_of_bits[key] = srow["set"]
        means, weights = reference_step(pos, avail, vals[t], features, envelope)
        for k in range(len(features)):
            r = got.get(("F%d" % k, time))
            if not ctx.check(r is not None, "%s: a row for F%d at %s" % (name, k, time)):
                continue
            ctx.check(int(r["gauges"]) == len(avail), "%s: F%d at %s: %s gauges, %d had a value"
                      % (name, k, time, r["gauges"], len(avail)))
            if means[k] is None:
                ctx.check(r["mean"] == "", "%s: F%d at %s has no mean" % (name, k, time))
                continue
            diff = abs(float(r["mean"]) - means[k])
            worst = max(worst, diff / scale)
            ctx.check(diff <= tol_scale * scale, "%s: F%d at %s: mean %s, independently %.12g (%d gauges)"
                      % (name, k, time, r["mean"], means[k], len(avail)))
            ws = set_weights.get(srow["set"], {}).get("F%d" % k, {})
            ctx.check(abs(sum(ws.values()) - 1) <= 1e-9, "%s: set %s's weights of F%d add up to 1"
                      % (name, srow["set"], k))
            want = {str(site[g]): s for g, s in weights[k].items()}
            for sid in set(ws) | set(want):
                ctx.check(abs(ws.get(sid, 0.0) - want.get(sid, 0.0)) <= tol_scale,
                          "%s: set %s, F%d, gauge %s: weight %.12g, independently %.12g"
                          % (name, srow["set"], k, sid, ws.get(sid, 0.0), want.get(sid, 0.0)))
    ctx.check(len(set_weights) == len(set_of_bits),
              "%s: the weights table holds each distinct set once (%d, %d distinct)"
              % (name, len(set_weights), len(set_of_bits)))
    m = re.search(r"(\d+) steps? .*?(\d+) distinct gauge sets?", err)
    ctx.check(m is not None and int(m.group(1)) == len(times) and int(m.group(2)) == len(set_of_bits),
              "%s: the summary counts %d steps and %d sets: %s" % (name, len(times), len(set_of_bits), err))
    print("%s: %d steps, %d gauge sets, largest difference %.2g of the values' scale"
          % (name, len(times), len(set_of_bits), worst))
    return rows


# ---- the cases

n_steps = 120
times = ["2021-%02d-%02d" % (1 + d // 28, 1 + d % 28) for d in range(n_steps)]

# Gauges over a 10 km square; a catchment with a hole, one of two parts, one
# reaching beyond the gauges.
pts = [(rng.uniform(0, 10000), rng.uniform(0, 10000)) for _ in range(45)]
names = ["G%02d" % i for i in range(len(pts))]
holed = Polygon(blob(4000, 5000, 2500, 180, 0.2, 0.3), [blob(4200, 4800, 700, 60, 0.1, 1.0)[::-1]])
parts = MultiPolygon([Polygon(blob(8000, 2000, 1200, 90, 0.25, 2.0)),
                      Polygon(blob(8200, 7800, 1000, 70, 0.15, 0.5))])
beyond = Polygon([(6000, 9000), (13000, 8500), (12500, 12500), (5500, 11800)])
features = [holed, parts, beyond]
for k, f in enumerate(features):
    assert f.is_valid, k

have = spells(len(pts), n_steps, 0.03, 25)
have[10] = [False] * len(pts)  # a step without any value
have[11] = [g == 7 for g in range(len(pts))]  # one gauge only
vals = rain(len(pts), n_steps)
wide_rows = check_case("spells-wide", pts, names, features, 3857, times, have, vals, "wide")
long_rows = check_case("spells-long", pts, names, features, 3857, times, have, vals, "long")
by_gauge_rows = check_case("spells-long-by-gauge", pts, names, features, 3857, times, have, vals, "long-by-gauge")
if wide_rows and long_rows and by_gauge_rows:
    ctx.check(wide_rows == long_rows, "the long layout gives the rows of the wide layout")
    ctx.check(wide_rows == by_gauge_rows, "a long file sorted by gauge gives the rows of the wide layout")

rand_have = at_random(len(pts), n_steps, 0.3)
check_case("random-wide", pts, names, features, 3857, times, rand_have, rain(len(pts), n_steps), "wide")
check_case("random-long", pts, names, features, 3857, times, rand_have, rain(len(pts), n_steps), "long")

# The bundled example (ETRS89 / UTM 32N), outages in spells.
ex_pts, _ = gistest.read_layer(os.path.join(examples, "gauges.geojson"))
ex_area = gistest.read_polygons(os.path.join(examples, "catchments.geojson"))
ex_xy = [(g.x, g.y) for _, g in ex_pts]
ex_names = [str(a["code"]) for a, _ in ex_pts]
check_case("example-utm", ex_xy, ex_names, ex_area, 25832, times[:60], spells(len(ex_xy), 60, 0.05, 15),
           rain(len(ex_xy), 60), "wide")

# ---- the wide output, the picture, the reports

folder = ctx.path("misc", "x")[:-2]
gpath = os.path.join(folder, "gauges.gpkg")
apath = os.path.join(folder, "area.gpkg")
gistest.write_points(gpath, pts, 3857, [("code", ogr.OFTString, names)])
gistest.write_polygons(apath, features, 3857, names=["F0", "F1", "F2"])
spath = os.path.join(folder, "series.csv")
few = 20
write_wide(spath, names, times[:few], have[:few], vals[:few], extra_cols=("X1", "X2"), skip=(3, 4))
st, long_out, err = ctx.run("series", gpath, apath, spath, "--id", "code", "--area-field", "name")
ctx.check(st == 0, "series to standard output exits 0: " + err)
ctx.check(len(re.findall(r"X1", err)) == 1 and re.search(r"2 gauges not in .*: X1, X2", err) is not None,
          "the gauges of the series that GAUGES lacks are reported once: " + err)
ctx.check(re.search(r"2 gauges of .* never have a value .*: G03, G04", err) is not None,
          "the gauges never in the series are reported: " + err)
svg = os.path.join(folder, "means.svg")
st, wide_out, err = ctx.run("series", gpath, apath, spath, "--id", "code", "--area-field", "name", "--wide",
                            "--svg", svg)
ctx.check(st == 0, "series --wide exits 0: " + err)
wide = read_csv(wide_out)
longr = {(r["area_feature"], r["time"]): r for r in read_csv(long_out)}
ctx.check(len(wide) == few and list(wide[0].keys()) == ["time", "gauges", "F0", "F1", "F2"],
          "the wide output has a row per step and a column per feature: %s" % (wide[:1],))
ctx.check(all(longr[(k, r["time"])]["mean"] == r[k] and longr[(k, r["time"])]["gauges"] == r["gauges"]
              for r in wide for k in ("F0", "F1", "F2")), "the wide output holds the long output's means")
try:
    root = ET.parse(svg).getroot()
    paths = [e for e in root.iter() if e.tag.endswith("path")]
    texts = "".join(e.text or "" for e in root.iter() if e.tag.endswith("text"))
    ctx.check(len(paths) == 4 and "F1" in texts and times[0] in texts and times[few - 1] in texts,
              "the picture draws a line per feature and the gauges, with the names and times: %d paths" % len(paths))
except (ET.ParseError, OSError) as e:
    ctx.check(False, "the picture is well-formed XML: %s" % e)

# A set met again long after: thousands of sets in between push its weights
# out of memory, so it is computed again. It keeps its number, its weights
# are written once, and its means are those of its first steps.
n_first, n_again = 5000, 100
again_times = ["r%d" % t for t in range(n_first + n_again)]
again_have = at_random(len(pts), n_first, 0.3)
again_vals = rain(len(pts), n_first)
again_have += again_have[:n_again]
again_vals += again_vals[:n_again]
spath = os.path.join(folder, "again.csv")
write_wide(spath, names, again_times, again_have, again_vals)
wpath = os.path.join(folder, "again-weights.csv")
st, out, err = ctx.run("series", gpath, apath, spath, "--id", "code", "--area-field", "name", "--missing",
                       "-9999", "--wide", "--weights-out", wpath)
if ctx.check(st == 0, "a series of %d steps exits 0: %s" % (len(again_times), err)):
    ctx.check(re.search(r"\(\d+ computed again", err) is not None,
              "the sets of the first steps are computed again: " + err)
    means = read_csv(out)
    with open(wpath) as f:
        wrows = read_csv(f.read())
    with open(os.path.join(folder, "again-weights-steps.csv")) as f:
        srows = read_csv(f.read())
    keys = [(r["set"], r["area_feature"], r["site_id"]) for r in wrows]
    ctx.check(len(keys) == len(set(keys)), "no weight of a set computed again is written twice")
    distinct = len({tuple(h) for h in again_have[:n_first]})
    ctx.check(len({r["set"] for r in wrows}) == distinct, "the weights table holds the %d sets" % distinct)
    first, later = srows[:n_again], srows[n_first:]
    ctx.check([r["set"] for r in first] == [r["set"] for r in later],
              "a set computed again keeps its number: %s, %s" % (first[:3], later[:3]))
    ctx.check([{k: v for k, v in r.items() if k != "time"} for r in means[:n_again]] ==
              [{k: v for k, v in r.items() if k != "time"} for r in means[n_first:]],
              "a set computed again gives the means of its first steps")
    ctx.check("\x1b" not in err and "\r" not in err, "no progress is written when standard error is a file")

    # The same run with standard error on a terminal: the progress line is
    # cleared at the end, before the summary; a run that spent longer than
    # the progress interval among the steps showed the steps done and the
    # sets computed.
    leader, follower = pty.openpty()
    p = subprocess.Popen([ctx.host, "series", gpath, apath, spath, "--id", "code", "--area-field", "name",
                          "--missing", "-9999", "-o", os.path.join(folder, "again-means.csv")],
                         stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the terminal's other end is closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(leader)
    st = p.wait()
    shown = shown.decode(errors="replace")
    summary = re.search(r"\x1b\[K[^\r\n]*?(\d+) steps \(wide.*?, [\d.]+ seconds \(diagrams ([\d.]+), "
                        r"cutting cells ([\d.]+)", shown)
    if ctx.check(st == 0 and summary is not None and int(summary.group(1)) == len(again_times),
                 "on a terminal the progress is cleared before the summary: %r" % shown[-400:]):
        progress = re.findall(r"\r[^\r\n]*?: (\d+) steps, (\d+) gauge sets computed\x1b\[K", shown)
        # The diagrams and the cutting are done while the steps are read.
        busy = float(summary.group(2)) + float(summary.group(3))
        print("on a terminal: %d progress lines, %.3f seconds among the steps" % (len(progress), busy))
        if busy > 0.3:
            ctx.check(progress and all(0 < int(s) <= len(again_times) for s, _ in progress),
                      "a run of %.3f seconds among the steps shows its progress: %r" % (busy, shown[:400]))

# ---- bad inputs: the message, the status, nothing left behind

bad = ctx.path("bad", "x")[:-2]


def series_file(name, text):
    p = os.path.join(bad, name)
    with open(p, "w") as f:
        f.write(text)
    return p


outp = os.path.join(bad, "out", "means.csv")
os.makedirs(os.path.dirname(outp))
base = ["series", gpath, apath]
errors = [
    # (name, series text or None, extra args, status, message pattern)
    ("a gauge twice in one step", "time,gauge,value\nd1,G01,1\nd1,G02,2\nd1,G01,3\n", [], 1,
     r"line 4: gauge 'G01' is given twice for time 'd1' \(also on line 2\)"),
    ("a gauge twice in a step spread over the file", "date,station,value\nd1,G01,1\nd2,G01,2\nd1,G01,\n", [], 1,
     r"line 4: gauge 'G01' is given twice for time 'd1' \(also on line 2\)"),
    ("a value that is no number", "date,G01,G02\nd1,1,2\nd2,1,abc\n", [], 1,
     r"line 3, gauge G02: 'abc' is not a number"),
    ("an infinite value", "date,G01,G02\nd1,inf,2\n", [], 1, r"line 2, gauge G01: 'inf' is not a finite number"),
    ("a row of the wrong width", "date,G01,G02\nd1,1,2\nd2,1\n", [], 1, r"line 3: 2 fields, but the header has 3"),
    ("a gauge named twice in the header", "date,G01,G02,G01\nd1,1,2,3\n", [], 1,
     r"line 1: gauge 'G01' names columns 2 and 4"),
    ("an empty series", "", [], 1, r"is empty"),
    ("an open quote", "date,G01\n\"d1,1\n", [], 1, r"line 2: a quoted field is not closed"),
    ("no value column", "date,G01\nd1,1\n", ["--gauge-column", "G01"], 1, r"no value column"),
    ("a --time-column that is not there", "date,G01\nd1,1\n", ["--time-column", "when"], 1,
     r"has no column 'when' \(--time-column\)"),
    ("the output is the series", "date,G01\nd1,1\n", ["-o", "SERIES"], 1, r"SERIES file"),
    ("an output folder that does not exist", "date,G01\nd1,1\n", ["-o", os.path.join(bad, "no", "m.csv")], 1,
     r"no"),
    ("a missing --id field", "date,G01\nd1,1\n", ["--id", "nosuch"], 1, r"has no field 'nosuch'"),
    ("an unknown option", "date,G01\nd1,1\n", ["--frobnicate"], 2, r"unknown option --frobnicate"),
    ("an option without its value", "date,G01\nd1,1\n", ["--missing"], 2, r"--missing needs a value"),
]
for name, text, extra, status, pattern in errors:
    s = series_file("s.csv", text)
    extra = [s if a == "SERIES" else a for a in extra]
    args = base + [s] + (["--id", "code"] if "--id" not in extra else [])
    if "-o" not in extra:
        args += ["-o", outp, "--weights-out", os.path.join(bad, "out", "w.csv")]
    args += extra
    before = gistest.listing(bad)
    st, _, err = ctx.run(*args)
    ctx.check(st == status, "%s: exit status %d (got %d): %s" % (name, status, st, err))
    ctx.check(re.search(pattern, err) is not None, "%s: the message says /%s/: %s" % (name, pattern, err))
    ctx.check(gistest.listing(os.path.join(bad, "out")) == [] and gistest.listing(bad) == before,
              "%s: nothing is left behind: %s" % (name, gistest.listing(os.path.join(bad, "out"))))
st, _, err = ctx.run("series", gpath, apath)
ctx.check(st == 2 and "usage" in err, "two files only: a usage error: %s" % err)

# An existing file is replaced when it is an earlier output, else only with --overwrite.
keep = os.path.join(bad, "keep.csv")
with open(keep, "w") as f:
    f.write("precious,data\n")
ok_series = series_file("ok.csv", "date,G00,G01\nd1,1,2\n")
st, _, err = ctx.run("series", gpath, apath, ok_series, "--id", "code", "-o", keep)
with open(keep) as f:
    ctx.check(st == 1 and "only with --overwrite" in err and f.read() == "precious,data\n",
              "a file of other contents is not replaced without --overwrite: %s" % err)
st, _, err = ctx.run("series", gpath, apath, ok_series, "--id", "code", "-o", keep, "--overwrite")
with open(keep) as f:
    ctx.check(st == 0 and f.readline().startswith("area_feature,time,mean,gauges"),
              "--overwrite replaces it: %s" % err)
again = [ctx.run("series", gpath, apath, ok_series, "--id", "code", "-o", keep, "--weights-out",
                 os.path.join(bad, "w.csv"), "--svg", os.path.join(bad, "p.svg"))[0] for _ in range(2)]
ctx.check(again == [0, 0], "a second run replaces its own earlier outputs: %s" % again)
for name in ("keep.csv", "w.csv", "w-steps.csv", "p.svg", "ok.csv"):
    os.remove(os.path.join(bad, name))

# Two gauges of one name cannot be told apart in the series.
twin = os.path.join(bad, "twins.gpkg")
gistest.write_points(twin, pts[:3], 3857, [("code", ogr.OFTString, ["G00", "G01", "G00"])])
st, _, err = ctx.run("series", twin, apath, series_file("s.csv", "date,G00\nd1,1\n"), "--id", "code", "-o", outp)
ctx.check(st == 1 and re.search(r"feature 3 .*both called 'G00'", err) is not None and not os.path.exists(outp),
          "two gauges of one name are refused: %s" % err)

# From a pipe a long series is streamed: its steps must come together.
piped = "time,gauge,value\nd1,G01,1\nd2,G01,2\nd1,G02,3\n"
r = subprocess.run([ctx.host, "series", gpath, apath, "/dev/stdin", "--id", "code"], input=piped,
                   capture_output=True, text=True)
ctx.check(r.returncode == 1 and re.search(r"line 4: time 'd1' was a step already \(from line 2\); read from a "
                                          r"pipe", r.stderr) is not None,
          "a piped long series whose steps are spread is refused with both lines: %s" % r.stderr)
r = subprocess.run([ctx.host, "series", gpath, apath, "/dev/stdin", "--id", "code"],
                   input="time,gauge,value\nd1,G01,1\nd1,G02,3\nd2,G01,2\n", capture_output=True, text=True)
ctx.check(r.returncode == 0 and len(read_csv(r.stdout)) == 6, "a piped long series is read: %s" % r.stderr)

ctx.finish()
