#!/usr/bin/python3
"""Bad inputs of thiessen cells and thiessen weights: each gives its message
and exit status 1 and leaves no file behind (nor changes an existing output);
points the run cannot use are reported by feature id and reason, and the
other points still get their cells; a command ended by a signal leaves no
temporary folder."""
import os
import random
import re
import signal
import subprocess
import time

import gistest
from gistest import box, ogr

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
ex = os.path.join(here, "..", "..", "examples")
gauges = os.path.join(ex, "gauges.geojson")
catch = os.path.join(ex, "catchments.geojson")

out = ctx.path("out", "x")[:-2]
garbage = ctx.path("in", "garbage.gpkg")
with open(garbage, "w") as f:
    f.write("this is no GeoPackage\n")
unreadable = ctx.path("in", "locked.geojson")
with open(gauges) as f, open(unreadable, "w") as g:
    g.write(f.read())
os.chmod(unreadable, 0)
readable_anyway = os.access(unreadable, os.R_OK)  # as root every file reads
existing = os.path.join(out, "existing.gpkg")
st, _, err = ctx.run("cells", gauges, "-o", existing)
ctx.check(st == 0, "an output to keep is written: " + err)
with open(existing, "rb") as f:
    existing_bytes = f.read()

cases = [
    # (name, args, status, message pattern)
    ("polygon layer as POINTS", ["cells", catch, "-o", os.path.join(out, "a.gpkg")], 1,
     r"holds Polygon geometries, not points"),
    ("weights with a polygon layer as POINTS", ["weights", catch, catch, "-o", os.path.join(out, "w.csv")], 1,
     r"holds Polygon geometries, not points"),
    ("missing --id field", ["cells", gauges, "-o", os.path.join(out, "a.gpkg"), "--id", "nosuch"], 1,
     r"has no field 'nosuch' \(--id\)"),
    ("missing --area-field", ["weights", gauges, catch, "-o", os.path.join(out, "w.csv"), "--area-field", "nosuch"],
     1, r"has no field 'nosuch' \(--area-field\)"),
    ("missing --layer", ["cells", gauges, "-o", os.path.join(out, "a.gpkg"), "--layer", "nosuch"], 1,
     r"has no layer 'nosuch' \(its layers: gauges\)"),
    ("POINTS that does not exist", ["cells", os.path.join(out, "none.gpkg"), "-o", os.path.join(out, "a.gpkg")], 1,
     r"cannot read POINTS .*none\.gpkg: No such file"),
    ("POINTS that is no GIS file", ["cells", garbage, "-o", os.path.join(out, "a.gpkg")], 1,
     r"cannot read POINTS .*garbage\.gpkg"),
    ("AREA that does not exist", ["cells", gauges, "-o", os.path.join(out, "a.gpkg"), "--clip",
                                  os.path.join(out, "none.shp")], 1, r"cannot read AREA .*none\.shp: No such file"),
    ("AREA that is no GIS file", ["weights", gauges, garbage, "-o", os.path.join(out, "w.csv")], 1,
     r"cannot read AREA .*garbage\.gpkg"),
    ("AREA of points", ["weights", gauges, gauges, "-o", os.path.join(out, "w.csv")], 1, r"holds no polygon"),
    ("output folder that does not exist", ["cells", gauges, "-o", os.path.join(out, "nofolder", "a.gpkg")], 1,
     r"folder .*nofolder of the output .* does not exist"),
    ("weights into a folder that does not exist",
     ["weights", gauges, catch, "-o", os.path.join(out, "nofolder", "w.csv")], 1, r"nofolder .* does not exist"),
    ("output of unknown format", ["cells", gauges, "-o", os.path.join(out, "a.txt")], 1,
     r"cannot tell the format of .*a\.txt"),
    ("output that is the input", ["cells", gauges, "-o", gauges], 1, r"is the POINTS file"),
    ("output that is a folder", ["cells", gauges, "-o", out], 1, r"is a directory"),
    ("existing output, AREA unreadable", ["cells", gauges, "-o", existing, "--clip", garbage], 1,
     r"cannot read AREA"),
    ("no output named", ["cells", gauges], 2, r"usage: thiessen cells"),
    ("unknown option", ["weights", gauges, catch, "--frobnicate"], 2, r"unknown option --frobnicate"),
]
if not readable_anyway:
    cases.append(("unreadable POINTS", ["cells", unreadable, "-o", os.path.join(out, "a.gpkg")], 1,
                  r"cannot read POINTS .*locked\.geojson"))

for name, args, status, pattern in cases:
    before = gistest.listing(out)
    st, so, err = ctx.run(*args)
    ctx.check(st == status, "%s: exit status %d (got %d): %s" % (name, status, st, err))
    ctx.check(re.search(pattern, err) is not None, "%s: message /%s/, got: %s" % (name, pattern, err))
    ctx.check(gistest.listing(out) == before, "%s: no file left behind: %s" % (name, gistest.listing(out)))
with open(existing, "rb") as f:
    ctx.check(f.read() == existing_bytes, "a failed command leaves an existing output as it was")

# Points the run cannot use: reported one by one, the rest still get cells.
pts = [(10, 10), (90, 20), (50, 80), None, (30, 40), (1e39, 5), (60, 60), (50, 80), (70, 30)]
pfile = ctx.path("drops", "points.gpkg")
gistest.write_points(pfile, pts, 3857, [("code", ogr.OFTInteger, [11, 12, 13, 14, 15, 16, 17, 18, 19])],
                     geoms={4: "LINESTRING (0 0, 5 5)"})
afile = ctx.path("drops", "area.gpkg")
gistest.write_polygons(afile, [box(0, 0, 100, 100)], 3857)
cells_out = ctx.path("drops", "cells.geojson")
st, _, err = ctx.run("cells", pfile, "-o", cells_out, "--clip", afile, "--id", "code")
ctx.check(st == 0, "drops: exit 0 (got %d): %s" % (st, err))
for pattern in [r"feature 4 \(code 14\): no geometry",
                r"feature 5 \(code 15\): Line String, not a point",
                r"feature 6 \(code 16\): coordinates outside single precision",
                r"feature (8 \(code 18\)|3 \(code 13\)) at \(50, 80\) has the position of feature (3|8) \(code 1[38]\)"
                r".*which has the cell",
                r"\b5 cells written"]:
    ctx.check(re.search(pattern, err) is not None, "drops: report /%s/ in: %s" % (pattern, err))
feats, _ = gistest.read_layer(cells_out)
ctx.check(sorted(a["code"] for a, _ in feats if a["code"] not in (13, 18)) == [11, 12, 17, 19],
          "drops: the usable points have their cells: %s" % sorted(a["code"] for a, _ in feats))

# AREA without a coordinate system under points with one: taken as it is, with a warning.
nfile = ctx.path("drops", "area-nocrs.gpkg")
gistest.write_polygons(nfile, [box(0, 0, 100, 100)], None)
st, _, err = ctx.run("cells", pfile, "-o", ctx.path("drops", "nocrs.fgb"), "--clip", nfile)
ctx.check(st == 0 and re.search(r"area-nocrs\.gpkg has no coordinate reference system; its coordinates are taken "
                                 r"to be in the points' WGS 84 / Pseudo-Mercator", err) is not None,
          "AREA without a system: the warning: " + err)

# An --id field whose values repeat: the ids are the positions, with a note.
dfile = ctx.path("drops", "dupids.gpkg")
gistest.write_points(dfile, [(0, 0), (10, 0), (5, 9)], 3857, [("code", ogr.OFTInteger, [7, 7, 8])])
st, _, err = ctx.run("cells", dfile, "-o", ctx.path("drops", "dupids.fgb"), "--id", "code")
ctx.check(st == 0 and re.search(r"holds 7 more than once .*positions", err) is not None,
          "repeated --id values fall back to positions: " + err)
feats, _ = gistest.read_layer(ctx.path("drops", "dupids.fgb"))
ctx.check(sorted(a["site_id"] for a, _ in feats) == [1, 2, 3] and sorted(a["code"] for a, _ in feats) == [7, 7, 8],
          "repeated --id values: site_id 1..3, code kept")

# A command ended by SIGTERM at any moment leaves no temporary folder, neither
# the run's (under TMPDIR) nor the output's (beside the output's name).
rng = random.Random(9)
big = ctx.path("signal", "points.gpkg")
gistest.write_points(big, [(rng.uniform(0, 1e4), rng.uniform(0, 1e4)) for _ in range(40000)], 3857)
tmp = ctx.path("signal", "tmp", "x")[:-2]
sig_out = ctx.path("signal", "out", "x")[:-2]
env = dict(os.environ, TMPDIR=tmp)
start = time.perf_counter()
subprocess.run([ctx.host, "cells", big, "-o", os.path.join(sig_out, "whole.gpkg")], env=env, capture_output=True)
whole = time.perf_counter() - start
os.remove(os.path.join(sig_out, "whole.gpkg"))
for frac in (0.15, 0.3, 0.45, 0.6, 0.75, 0.9):
    p = subprocess.Popen([ctx.host, "cells", big, "-o", os.path.join(sig_out, "cells.gpkg")], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(whole * frac)
    p.send_signal(signal.SIGTERM)
    st = p.wait()
    left = gistest.listing(tmp) + [n for n in gistest.listing(sig_out) if n != "cells.gpkg"]
    ctx.check(left == [], "SIGTERM after %.0f%% of the time (status %d): nothing left: %s" % (100 * frac, st, left))
    if os.path.exists(os.path.join(sig_out, "cells.gpkg")):
        os.remove(os.path.join(sig_out, "cells.gpkg"))

ctx.finish()
