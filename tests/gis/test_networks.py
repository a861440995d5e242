#!/usr/bin/python3
"""thiessen weights and thiessen cells --clip on the real gauge networks of
../shared/data/gauge-networks, against an independent double-precision
computation: the Voronoi cells of the points as stored (GEOS through
shapely), AREA transformed into the points' system with pyproj, the overlay
with shapely, areas planar in a projected system and on the ellipsoid with
pyproj.Geod in a geographic one (the edges, straight in degrees, cut into
pieces of at most 0.0005 degrees). Points in longitude and latitude are run
with --planar, whose cells are those in degrees. Every weight row must be
within 1e-6 of the reference (a row missing on one side counts as 0), and
every cell's area and its difference from the reference cell within 1e-6
of the clip's total. Skipped when the data folder is absent.

usage: test_networks.py THIESSEN WORKDIR"""
import csv
import os

import gistest

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "..", "..", "shared", "data", "gauge-networks")
if not os.path.isdir(data):
    gistest.skip("the gauge networks (%s) are not here" % data)
try:
    import pyproj
    from shapely.geometry import MultiPoint, Point, Polygon, box, shape
    from shapely.ops import transform, unary_union, voronoi_diagram
    from shapely.strtree import STRtree
    from osgeo import ogr, osr
except ImportError as e:
    gistest.skip("python3-pyproj, python3-shapely or python3-gdal is missing: %s" % e)

# name, points, area, --id, --area-field
SETS = [
    ("ebro-subcatchments", "ebro/gauges.gpkg", "ebro/subcatchments.gpkg", "ID", "CUECHE_ID"),
    ("nith-subbasins", "nith/stations.geojson", "nith/subbasins.gpkg", None, "subID"),
    ("nz-catchment", "nz/sites.geojson", "nz/catchment.geojson", "site_id", None),
    ("nz-national", "nz/sites.geojson", "nz/nz_boundary.gpkg", "site_id", None),
    ("hawaii-kohala", "hawaii/stations.geojson", "hawaii/kohala.gpkg", "FID", None),
]


def layer_of(path):
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    srs = layer.GetSpatialRef()
    feats = []
    for f in layer:
        g = f.GetGeometryRef()
        feats.append((f.GetFID(), {k: f.GetField(k) for k in f.keys()}, shape(eval(g.ExportToJson())) if g else None))
    return ds, srs, feats


def site_ids(feats, id_field):
    """The ids the host gives: the --id values when they are distinct
    integers, otherwise the positions (1 for the first feature)."""
    if id_field:
        vals = [a.get(id_field) for _, a, _ in feats]
        try:
            ints = [int(v) for v in vals]
            if all(str(v).strip().lstrip("-").isdigit() for v in vals) and len(set(ints)) == len(ints):
                return ints
        except (TypeError, ValueError):
            pass
    return list(range(1, len(feats) + 1))


def area_of(geom, geod):
    if geod is None:
        return geom.area
    total = 0.0
    for poly in getattr(geom, "geoms", [geom]):
        if poly.geom_type != "Polygon" or poly.is_empty:
            continue
        rings = [gistest.densify(list(poly.exterior.coords), 0.0005)] + [gistest.densify(list(r.coords), 0.0005) for r in poly.interiors]
        a = abs(geod.geometry_area_perimeter(Polygon(rings[0]))[0])
        for r in rings[1:]:
            a -= abs(geod.geometry_area_perimeter(Polygon(r))[0])
        total += a
    return total


def check_set(name, pts_rel, area_rel, id_field, area_field):
    pts_path, area_path = os.path.join(data, pts_rel), os.path.join(data, area_rel)
    _ds, psrs, pfeats = layer_of(pts_path)
    _ds2, asrs, afeats = layer_of(area_path)
    geographic = psrs is not None and psrs.IsGeographic()
    ids = site_ids(pfeats, id_field)
    # AREA in the points' system.
    pcrs = pyproj.CRS.from_wkt(psrs.ExportToWkt())
    acrs = pyproj.CRS.from_wkt(asrs.ExportToWkt())
    tr = pyproj.Transformer.from_crs(acrs, pcrs, always_xy=True)
    areas = []
    for fid, attrs, g in afeats:
        g = transform(tr.transform, g)
        if not g.is_valid:
            g = g.buffer(0)
        label = str(attrs[area_field]) if area_field else str(fid)
        areas.append((label, g))
    region = unary_union([g for _, g in areas])
    geod = pyproj.Geod(ellps="WGS84") if geographic else None
    if geographic:
        geod = pcrs.get_geod()
    # Reference cells of the distinct positions, first point keeping the cell.
    first = {}
    for k, (_, _, g) in enumerate(pfeats):
        if g is not None:
            first.setdefault((g.x, g.y), k)
    pos = sorted(first)
    xs = [p[0] for p in pos] + [region.bounds[0], region.bounds[2]]
    ys = [p[1] for p in pos] + [region.bounds[1], region.bounds[3]]
    w = max(max(xs) - min(xs), max(ys) - min(ys))
    env = box(min(xs) - w, min(ys) - w, max(xs) + w, max(ys) + w)
    ref = {}
    polys = list(voronoi_diagram(MultiPoint(pos), envelope=env).geoms)
    index = {id(c): k for k, c in enumerate(polys)}
    tree = STRtree(polys)
    for p in pos:
        for c in tree.query(Point(p)):
            c = polys[int(c)] if not hasattr(c, "geom_type") else c
            if c.contains(Point(p)):
                ref[ids[first[p]]] = c
                break
    del index
    extra = ["--planar"] if geographic else []
    idopt = ["--id", id_field] if id_field else []
    folder = ctx.path(name, "x")[:-2]

    # weights
    table = os.path.join(folder, "w.csv")
    fopt = ["--area-field", area_field] if area_field else []
    st, _, err = ctx.run("weights", pts_path, area_path, "-o", table, *idopt, *fopt, *extra)
    if not ctx.check(st == 0, "%s: weights exits 0 (got %d): %s" % (name, st, err)):
        return
    got = {}
    with open(table, newline="") as f:
        for r in csv.DictReader(f):
            got[(r["area_feature"], int(r["site_id"]))] = float(r["weight"])
    want = {}
    for label, g in areas:
        parts = {sid: area_of(c.intersection(g), geod) for sid, c in ref.items() if c.intersects(g)}
        total = sum(parts.values())
        for sid, a in parts.items():
            if a > 0:
                want[(label, sid)] = a / total
    worst = max(abs(got.get(k, 0.0) - want.get(k, 0.0)) for k in set(got) | set(want))
    ctx.check(worst <= 1e-6, "%s: every weight within 1e-6 of the reference (worst %.3g)" % (name, worst))

    # cells --clip
    cells = os.path.join(folder, "c.gpkg")
    st, _, err = ctx.run("cells", pts_path, "-o", cells, "--clip", area_path, *idopt, *extra)
    if not ctx.check(st == 0, "%s: cells exits 0 (got %d): %s" % (name, st, err)):
        return
    feats, _ = gistest.read_layer(cells)
    # The points' own site_id field, when it is not the ids, keeps its name
    # and the cells' ids are site_id_2.
    own = any("site_id" in a for _, a, _ in pfeats[:1]) and not (id_field == "site_id" and ids != list(range(1, len(pfeats) + 1)))
    id_name = "site_id_2" if own else "site_id"
    clip_total = area_of(region, geod)
    worst_area = worst_shape = 0.0
    for attrs, g in feats:
        cell = ref.get(attrs[id_name])
        if not ctx.check(cell is not None, "%s: cell of site %s has a reference" % (name, attrs[id_name])):
            continue
        expect = cell.intersection(region)
        worst_area = max(worst_area, abs(attrs["area"] - area_of(expect, geod)) / clip_total)
        worst_shape = max(worst_shape, area_of(g.symmetric_difference(expect), geod) / clip_total)
    ctx.check(worst_area <= 1e-6, "%s: every cell's area within 1e-6 of the clip's total (worst %.3g)" % (name, worst_area))
    ctx.check(worst_shape <= 1e-6, "%s: every cell within 1e-6 of its reference (worst %.3g)" % (name, worst_shape))
    print("%s: worst weight %.3g, cell area %.3g, cell shape %.3g" % (name, worst, worst_area, worst_shape))


for s in SETS:
    check_set(*s)
ctx.finish()
