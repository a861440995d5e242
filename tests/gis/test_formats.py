#!/usr/bin/python3
"""Every output format of thiessen cells opens in GDAL and holds the same
cells with the points' attributes and coordinate system; the shapefile's
companion files are all there and no temporary file is left; CSV points with
x/y columns or a WKT column are read; without --clip the cells tile the
window."""
import os
import re

import gistest
from gistest import Point, unary_union

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
ex = os.path.join(here, "..", "..", "examples")
gauges = os.path.join(ex, "gauges.geojson")
catch = os.path.join(ex, "catchments.geojson")
src, src_srs = gistest.read_layer(gauges)
by_code = {a["code"]: a for a, _ in src}

out = ctx.path("formats", "x")[:-2]
files = {".gpkg": ["cells.gpkg"], ".shp": ["cells.cpg", "cells.dbf", "cells.prj", "cells.shp", "cells.shx"],
         ".geojson": ["cells.geojson"], ".fgb": ["cells.fgb"], ".csv": ["cells.csv", "cells.csvt", "cells.prj"]}
shapes = {}
# The CSV in a folder of its own: beside the shapefile its .prj would replace
# the shapefile's (refused, see test_guard.py).
out_csv = ctx.path("formats-csv", "x")[:-2]
for ext, names in files.items():
    name = "cells" + ext
    dest = out_csv if ext == ".csv" else out
    path = os.path.join(dest, name)
    before = set(gistest.listing(dest))
    st, _, err = ctx.run("cells", gauges, "-o", path, "--clip", catch, "--id", "code")
    if not ctx.check(st == 0, "%s: exit 0 (got %d): %s" % (ext, st, err)):
        continue
    ctx.check(sorted(set(gistest.listing(dest)) - before) == names,
              "%s: exactly its files are written, no temporary left: %s" % (ext, sorted(set(gistest.listing(dest)) - before)))
    feats, srs = gistest.read_layer(path)
    m = re.search(r"(\d+) cells written", err)
    ctx.check(m is not None and int(m.group(1)) == len(feats) > 0, "%s: %d cells, as reported: %s" % (ext, len(feats), err))
    if ext == ".csv":
        ctx.check(re.search(r"CSV holds no coordinate reference system", err) is not None,
                  "csv: the report says that CSV keeps no system: " + err)
    else:
        ctx.check(srs is not None and srs.IsSame(src_srs), "%s: the points' coordinate system is kept" % ext)
    for a, g in feats:
        s = by_code.get(int(a["code"]))
        if not ctx.check(s is not None, "%s: code %s is a gauge's" % (ext, a["code"])):
            continue
        ctx.check(a["station"] == s["station"] and abs(float(a["elev_m"]) - s["elev_m"]) < 1e-9 and
                  int(a["site_id"]) == s["code"],
                  "%s: attributes of %s round-trip: %s" % (ext, s["station"], a))
        ctx.check(0 < float(a["weight"]) <= 1 and float(a["area"]) > 0, "%s: area and weight of %s" % (ext, a))
        shapes.setdefault(int(a["code"]), []).append((ext, g))
for code, gs in shapes.items():
    g0 = gs[0][1]
    for ext, g in gs[1:]:
        ctx.check(g.symmetric_difference(g0).area <= 1e-6 * g0.area,
                  "cell %d in %s is the cell in %s" % (code, ext, gs[0][0]))

# Writing over an earlier shapefile of the same name replaces it wholly.
st, _, err = ctx.run("cells", gauges, "-o", os.path.join(out, "cells.shp"))
feats, _ = gistest.read_layer(os.path.join(out, "cells.shp"))
ctx.check(st == 0 and len(feats) == len(src) and "weight" not in feats[0][0],
          "a shapefile written again holds the new cells: %d, %s" % (len(feats), err))

# Without --clip the cells tile the window: no overlaps, no gaps, each
# cell holding its own point.
tile = os.path.join(out, "tiles.gpkg")
st, _, err = ctx.run("cells", gauges, "-o", tile, "--buffer", "20")
feats, _ = gistest.read_layer(tile)
ctx.check(st == 0 and len(feats) == len(src), "tiling: one cell per gauge: %s" % err)
union = unary_union([g for _, g in feats])
total = sum(g.area for _, g in feats)
# Cells that meet share their vertices exactly: no gap, no overlap beyond
# the rounding of the area sums.
tol = 1e-9 * total
ctx.check(abs(total - union.area) <= tol, "tiling: the cells do not overlap (%.12g vs %.12g)" % (total, union.area))
ctx.check(abs(union.area - union.envelope.area) <= tol, "tiling: the cells fill a rectangle (%.12g vs %.12g)"
          % (union.area, union.envelope.area))
for a, g in feats:
    pt = [p for b, p in src if b["code"] == a["code"]][0]
    ctx.check(g.buffer(1.0).contains(pt), "tiling: the cell of %s holds its gauge" % a["station"])
    ctx.check(abs(a["area"] - g.area) <= 1e-9 * g.area, "tiling: area of %s is its cell's" % a["station"])

# CSV points: x/y columns, and a WKT column.
xy = ctx.path("csvin", "gauges.csv")
wkt = ctx.path("csvin", "gauges_wkt.csv")
with open(xy, "w") as f, open(wkt, "w") as g:
    f.write("station,easting,northing,code\n")
    g.write("WKT,station,code\n")
    for a, p in src:
        f.write("%s,%.1f,%.1f,%d\n" % (a["station"], p.x, p.y, a["code"]))
        g.write('"POINT (%.1f %.1f)",%s,%d\n' % (p.x, p.y, a["station"], a["code"]))
for path in (xy, wkt):
    o = path[:-4] + "_cells.geojson"
    st, _, err = ctx.run("cells", path, "-o", o, "--clip", catch, "--id", "code")
    ctx.check(st == 0 and re.search(r"no coordinate reference system", err) is not None,
              "%s: read, with the warning that it has no system: %s" % (os.path.basename(path), err))
    if st == 0:
        feats, _ = gistest.read_layer(o)
        ref = dict((int(a["code"]), g) for a, g in gistest.read_layer(os.path.join(out, "cells.gpkg"))[0])
        ctx.check(len(feats) == len(ref) and all(
            g.symmetric_difference(ref[int(a["code"])]).area <= 1e-6 * g.area for a, g in feats),
            "%s: the same cells as from the GeoJSON points" % os.path.basename(path))

# The points' own site_id field as --id: the cells carry it as site_id, once.
# A site_id field that is not the ids is kept, and the cells' ids are named
# apart, with a note.
sid_pts = [(100.0 * i, 37.0 * (i % 5)) for i in range(12)]
sid_path = ctx.path("siteid", "points.gpkg")
gistest.write_points(sid_path, sid_pts, 3857, [("site_id", gistest.ogr.OFTInteger, [500 + i for i in range(12)]),
                                               ("code", gistest.ogr.OFTInteger, [i for i in range(12)])])
for idf, want_field, note in (("site_id", "site_id", None), ("code", "site_id_2", r"'site_id' already")):
    o = ctx.path("siteid", "cells-%s.geojson" % idf)
    st, _, err = ctx.run("cells", sid_path, "-o", o, "--id", idf)
    if not ctx.check(st == 0, "--id %s: exit 0 (got %d): %s" % (idf, st, err)):
        continue
    feats, _ = gistest.read_layer(o)
    ctx.check(len(feats) == 12, "--id %s: 12 cells" % idf)
    for a, _ in feats:
        ctx.check(want_field in a and a[want_field] == (a["site_id"] if idf == "site_id" else a["code"]),
                  "--id %s: the ids are in %s: %s" % (idf, want_field, a))
        if idf == "site_id":
            ctx.check("site_id_2" not in a and 500 <= a["site_id"] < 512, "--id site_id: one site_id field: %s" % a)
    ctx.check(note is None or re.search(note, err) is not None, "--id %s: the note on the field name: %s" % (idf, err))

# Area features without a value in --area-field are told apart by their
# feature ids, with a warning, never merged into one row group.
from gistest import box  # noqa: E402
ap = ctx.path("unnamed", "area.gpkg")
gistest.write_polygons(ap, [box(0, 0, 500, 60), box(500, 0, 1100, 60), box(0, 60, 1100, 200)], 3857,
                       names=[None, None, "north"])
table = ctx.path("unnamed", "w.csv")
st, _, err = ctx.run("weights", sid_path, ap, "-o", table, "--area-field", "name")
if ctx.check(st == 0, "unnamed features: exit 0 (got %d): %s" % (st, err)):
    import csv  # noqa: E402
    sums = {}
    with open(table, newline="") as f:
        for r in csv.DictReader(f):
            sums[r["area_feature"]] = sums.get(r["area_feature"], 0.0) + float(r["weight"])
    ctx.check(sorted(sums) == ["fid 1", "fid 2", "north"], "unnamed features: one group each: %s" % sorted(sums))
    ctx.check(all(abs(v - 1) <= 1e-9 for v in sums.values()), "unnamed features: each group adds up to 1: %s" % sums)
    ctx.check(len(re.findall(r"has no value in --area-field name", err)) == 2,
              "unnamed features: a warning for each: %s" % err)

ctx.finish()
