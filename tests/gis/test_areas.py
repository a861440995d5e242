#!/usr/bin/python3
"""thiessen cells --clip and thiessen weights against an independent
computation: for the bundled example and for generated cases, every cell
written must be the reference Voronoi cell (shapely/GEOS, from the points in
double precision) cut by the union of the area's polygons, with that
intersection's area within 1e-6 of it; the weights of the cells and of each area feature
must add up to 1 within 1e-9; every position whose reference cell meets the
area must have a cell, and every dropped point must be reported."""
import csv
import math
import os
import random
import re

import gistest
from gistest import Point, Polygon, box, f32, ogr, osr, unary_union

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
examples = os.path.join(here, "..", "..", "examples")


def ulp32(v):
    """The spacing of single-precision numbers at the magnitude of v."""
    return 2.0 ** (math.frexp(max(abs(v), 1e-30))[1] - 24)


# ---- areas on the ellipsoid, independently: an equal-area projection

def ellipsoid_area(geom):
    """Area in square metres of a lon/lat geometry whose edges are straight in
    degrees, by the Lambert azimuthal equal-area projection (EPSG:3035)."""
    ct = osr.CoordinateTransformation(gistest.srs_of(4326), gistest.srs_of(3035))
    total = 0.0
    for poly in getattr(geom, "geoms", [geom]):
        if poly.is_empty or poly.geom_type != "Polygon":
            continue
        rings = []
        for ring in [poly.exterior] + list(poly.interiors):
            pts = gistest.densify(list(ring.coords), 0.002)
            rings.append([ct.TransformPoint(x, y)[:2] for x, y in pts])
        total += Polygon(rings[0], rings[1:]).area
    return total


# ---- one case

def check_case(name, points, polys, epsg=None, ids=None, attrs=None, expect_notes=(), area_file=None, extra=()):
    """points: (x, y) or None per feature; polys: shapely polygons of AREA in
    the points' system. area_file, when given, is (polygons, EPSG code): AREA
    as written, in another system, whose vertices transformed are polys.
    extra: more options for both commands."""
    folder = ctx.path(name, "x")[:-2]
    ppath = os.path.join(folder, "points.gpkg")
    apath = os.path.join(folder, "area.gpkg")
    fields = [("code", ogr.OFTInteger, ids)] if ids else []
    fields += attrs or []
    gistest.write_points(ppath, points, epsg, fields)
    if area_file:
        gistest.write_polygons(apath, area_file[0], area_file[1])
    else:
        gistest.write_polygons(apath, polys, epsg)
    geographic = epsg == 4326

    cells_out = os.path.join(folder, "cells.gpkg")
    args = ["cells", ppath, "-o", cells_out, "--clip", apath] + (["--id", "code"] if ids else []) + list(extra)
    st, _, err = ctx.run(*args)
    if not ctx.check(st == 0, "%s: cells exits 0 (got %d): %s" % (name, st, err)):
        return
    for note in expect_notes:
        ctx.check(re.search(note, err) is not None, "%s: the report says /%s/: %s" % (name, note, err))

    # The reference: cells of the distinct positions, in double precision.
    usable = [p for p in points if p is not None]
    region = unary_union(polys)
    envelope = gistest.cell_envelope(usable, polys)
    ref, same_as = gistest.reference_cells(usable, envelope)
    # The run holds the points in single precision about a local origin:
    # vertices are off by units of the last place at the magnitude of the
    # points' and the area's spread, not of their coordinates.
    xs = [p[0] for p in usable] + [v for g in polys for v in g.bounds[0::2]]
    ys = [p[1] for p in usable] + [v for g in polys for v in g.bounds[1::2]]
    step = 2 * ulp32(max(max(xs) - min(xs), max(ys) - min(ys)))

    def planar_tol(geom):
        return step * max(geom.length, 1e-9)

    id_of_feature = {}
    for i, p in enumerate(points):
        id_of_feature[i] = ids[i] if ids else i + 1
    pos_of_id = {id_of_feature[i]: same_as[p] for i, p in enumerate(points) if p is not None}

    feats, srs = gistest.read_layer(cells_out)
    m = re.search(r"(\d+) cells? written", err)
    ctx.check(m is not None and int(m.group(1)) == len(feats),
              "%s: the report's count of cells written matches the file (%d): %s" % (name, len(feats), err))
    if epsg:
        ctx.check(srs is not None and srs.IsSame(gistest.srs_of(epsg)), "%s: cells keep EPSG:%d" % (name, epsg))

    total_w = 0.0
    got_area = {}
    seen_pos = set()
    for items, geom in feats:
        sid = items["site_id"]
        pos = pos_of_id.get(sid)
        if not ctx.check(pos is not None, "%s: site_id %s names a usable point" % (name, sid)):
            continue
        ctx.check(pos not in seen_pos, "%s: one cell per position (%s)" % (name, pos))
        seen_pos.add(pos)
        expect = ref[pos].intersection(region)
        tol = planar_tol(expect)
        diff = geom.symmetric_difference(expect).area
        ctx.check(diff <= tol, "%s: cell of site %s is its reference cell cut by the area (difference %.3g > %.3g)"
                  % (name, sid, diff, tol))
        want = gistest_area(expect, geographic)
        atol = tol * (want / expect.area if geographic and expect.area > 0 else 1) + 1e-5 * want * geographic
        ctx.check(abs(items["area"] - want) <= atol,
                  "%s: area of site %s: %.12g, independently %.12g" % (name, sid, items["area"], want))
        ctx.check(abs(items["area"] - want) <= 1e-6 * max(want, region.area * 1e-3) * (1 + 10 * geographic),
                  "%s: area of site %s within 1e-6: %.12g, independently %.12g" % (name, sid, items["area"], want))
        got_area[sid] = items["area"]
        total_w += items["weight"]
        for fname, _, values in attrs or []:
            idx = [i for i in id_of_feature if id_of_feature[i] == sid][0]
            ctx.check(items[fname] == values[idx], "%s: attribute %s of site %s round-trips" % (name, fname, sid))
    ctx.check(abs(total_w - 1) <= 1e-9, "%s: cell weights add up to 1 (%.17g)" % (name, total_w))
    total_a = sum(got_area.values())
    for items, _ in feats:
        if items["site_id"] in got_area:
            ctx.check(abs(items["weight"] - items["area"] / total_a) <= 1e-12,
                      "%s: weight of site %s is its share" % (name, items["site_id"]))
    for pos, cell in ref.items():
        part = cell.intersection(region)
        if part.area > 4 * planar_tol(part):
            ctx.check(pos in seen_pos, "%s: the position %s, whose cell meets the area, has a cell" % (name, pos))

    # The weights table, one area feature at a time.
    table = os.path.join(folder, "weights.csv")
    st, _, err = ctx.run("weights", ppath, apath, "-o", table, "--area-field", "name",
                         *(["--id", "code"] if ids else []), *extra)
    if not ctx.check(st == 0, "%s: weights exits 0 (got %d): %s" % (name, st, err)):
        return
    rows = {}
    with open(table, newline="") as f:
        for r in csv.DictReader(f):
            rows.setdefault(r["area_feature"], {})[int(r["site_id"])] = (float(r["area"]), float(r["weight"]))
    for k, poly in enumerate(polys):
        fname = "area%d" % k
        got = rows.get(fname, {})
        ctx.check(abs(sum(w for _, w in got.values()) - 1) <= 1e-9, "%s: weights of %s add up to 1" % (name, fname))
        got_by_pos = {}
        for sid, (a, _) in got.items():
            pos = pos_of_id.get(sid)
            ctx.check(pos is not None and pos not in got_by_pos,
                      "%s: %s: site %s is a usable point with one row per position" % (name, fname, sid))
            got_by_pos[pos] = a
        for pos, cell in ref.items():
            part = cell.intersection(poly)
            ref_area = gistest_area(part, geographic) if part.area > 0 else 0.0
            tol = planar_tol(part) if part.area > 0 else 0.0
            if geographic and part.area > 0:
                tol = tol * ref_area / part.area + 1e-5 * ref_area
            a = got_by_pos.get(pos, 0.0)
            ctx.check(abs(a - ref_area) <= tol, "%s: %s row of the point at %s: area %.12g, independently %.12g"
                      % (name, fname, pos, a, ref_area))


def gistest_area(geom, geographic):
    return ellipsoid_area(geom) if geographic else geom.area


# ---- the cases

rng = random.Random(20261223)

# The bundled example: gauges in ETRS89 / UTM 32N, two catchments, one with a hole.
ex_pts, _ = gistest.read_layer(os.path.join(examples, "gauges.geojson"))
ex_area = gistest.read_polygons(os.path.join(examples, "catchments.geojson"))
check_case("example", [(g.x, g.y) for _, g in ex_pts], ex_area, 25832,
           ids=[a["code"] for a, _ in ex_pts],
           attrs=[("station", ogr.OFTString, [a["station"] for a, _ in ex_pts]),
                  ("elev_m", ogr.OFTReal, [a["elev_m"] for a, _ in ex_pts])])

square = box(0, 0, 1000, 1000)
uniform = [(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(300)]
check_case("uniform", uniform, [square], 3857,
           attrs=[("rain_mm", ogr.OFTReal, [round(rng.uniform(0, 50), 1) for _ in uniform])])

clusters = [(rng.uniform(100, 900), rng.uniform(100, 900)) for _ in range(5)]
clustered = [(cx + rng.gauss(0, 15), cy + rng.gauss(0, 15)) for cx, cy in clusters for _ in range(40)]
check_case("clustered", clustered, [square.buffer(-50)], 3857)

# A C-shaped boundary with a hole, and a second polygon beside it.
concave = Polygon([(0, 0), (800, 0), (800, 250), (300, 250), (300, 550), (800, 550), (800, 800), (0, 800)],
                  [[(60, 300), (200, 300), (200, 500), (60, 500)]])
check_case("concave-with-hole", [(rng.uniform(0, 900), rng.uniform(0, 900)) for _ in range(120)],
           [concave, box(850, 100, 950, 700)], 3857)

# A detailed outline (4000 vertices, a 600-vertex hole): the boundary is cut
# into pieces before the cells are cut by it.
wavy = [(500 + 400 * (1 + 0.2 * math.sin(9 * t)) * math.cos(t), 500 + 400 * (1 + 0.2 * math.sin(9 * t)) * math.sin(t))
        for t in (2 * math.pi * k / 4000 for k in range(4000))]
lake = [(520 + 90 * math.cos(2 * math.pi * k / 600), 480 + 60 * math.sin(2 * math.pi * k / 600)) for k in range(600)]
check_case("detailed-boundary", [(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(400)],
           [Polygon(wavy, [lake])], 3857)

# Points in a small corner, the boundary reaching far beyond the window that
# the points alone would make.
far = Polygon([(0, 0), (5000, -2000), (9000, 6000), (1000, 8000)])
check_case("boundary-beyond-window", [(rng.uniform(0, 100), rng.uniform(0, 100)) for _ in range(25)], [far], 3857)

# Half of the points outside the boundary; some cells miss it entirely.
outside = [(rng.uniform(-3000, 4000), rng.uniform(-3000, 4000)) for _ in range(80)]
check_case("points-outside", outside, [box(0, 0, 1000, 1000)], 3857, expect_notes=[r"outside .* left out"])

# Duplicates: exact, and a nanometre apart; ids from --id.
dup = [(rng.uniform(0, 1000), rng.uniform(0, 1000)) for _ in range(40)]
dup += [dup[3], dup[7], (dup[11][0] + 1e-9, dup[11][1])]
check_case("duplicates", dup, [square], 3857, ids=[100 + i for i in range(len(dup))],
           expect_notes=[r"feature (41 \(code 140\)|4 \(code 103\)).*has the position of feature (4|41) ",
                         r"feature (43 \(code 142\)|12 \(code 111\)).*has the position of feature (12|43) "])

# Geographic coordinates as plane coordinates in degrees (--planar): the
# warning, and areas on the ellipsoid. (Cells on the sphere: test_sphere.py.)
lonlat = [(rng.uniform(9.0, 11.0), rng.uniform(49.0, 50.5)) for _ in range(60)]
check_case("geographic", lonlat, [Polygon([(9.2, 49.1), (10.9, 49.3), (10.6, 50.4), (9.4, 50.2)])], 4326,
           expect_notes=[r"geographic .*WGS 84", r"ellipsoid"], extra=["--planar"])

# AREA in longitude and latitude, the points in UTM: AREA's vertices are
# transformed into the points' system.
to_utm = osr.CoordinateTransformation(gistest.srs_of(4326), gistest.srs_of(25832))
ll_area = Polygon([(9.9, 50.0), (10.12, 49.98), (10.2, 50.1), (10.05, 50.16), (9.95, 50.12)],
                  [[(10.02, 50.05), (10.08, 50.05), (10.06, 50.09)]])
utm_area = Polygon([to_utm.TransformPoint(x, y)[:2] for x, y in ll_area.exterior.coords],
                   [[to_utm.TransformPoint(x, y)[:2] for x, y in ll_area.interiors[0].coords]])
bx0, by0, bx1, by1 = utm_area.bounds
check_case("area-in-another-system",
           [(rng.uniform(bx0 - 2000, bx1 + 2000), rng.uniform(by0 - 2000, by1 + 2000)) for _ in range(150)],
           [utm_area], 25832, area_file=([ll_area], 4326))

# No coordinate system: accepted, with a warning.
check_case("no-crs", uniform[:50], [square], None, expect_notes=[r"no coordinate reference system"])

ctx.finish()
