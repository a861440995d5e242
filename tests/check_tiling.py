"""Checks cells written by `thiessen polygons` as a GIS user's topology rules
would, with shapely, independently of the command's own geometry.

Usage: check_tiling.py MANIFEST
Each line of MANIFEST: NAME GEOJSON SITES X0 Y0 X1 Y1 (the clip window).
Prints one line per case: "NAME ok" or "NAME FAIL reason; reason; ...".

Rules checked for every case:
- every polygon is valid (simple ring), counterclockwise, one per site id;
- the union of the cells is the window and the cell areas add up to its
  area, both within 1e-10 relative;
- overlaps between cells and gaps in the window stay below 1e-10 of its area;
- two cells that meet share their vertices exactly: every point where they
  meet is a vertex of both;
- every distinct site inside the window has a cell, and the cell covers
  it within a few single-precision steps at the site's magnitude;
- every vertex of a cell is as near its own site as any other site, within
  a few single-precision steps (scipy's k-d tree finds the nearest).
"""
import json
import math
import struct
import sys
import warnings

from shapely.geometry import Point, Polygon, box
from shapely.ops import unary_union
from shapely.strtree import STRtree
from shapely.validation import explain_validity

warnings.filterwarnings("ignore", message="STRtree will be changed")


def f32(text):
    return struct.unpack("f", struct.pack("f", float(text)))[0]


def tolerance(x, y):
    """A few single-precision steps at the magnitude of a point."""
    m = max(abs(x), abs(y))
    return 4 * math.ldexp(1.0, math.frexp(m)[1] - 24) if m > 0 else 1e-30


def distinct_sites(path):
    """The sites as the run stores them (single precision), first of each position."""
    seen, sites = set(), []
    with open(path) as f:
        next(f)
        for line in f:
            fields = line.split()
            if len(fields) < 3:
                continue
            p = (f32(fields[1]), f32(fields[2]))
            if p not in seen:
                seen.add(p)
                sites.append((int(fields[0]), p))
    return sites


def meeting_points(geom):
    """The coordinates of the points and lines where two cells meet."""
    if geom.is_empty:
        return []
    if hasattr(geom, "geoms"):
        return [c for g in geom.geoms for c in meeting_points(g)]
    if geom.geom_type == "Polygon":
        return list(geom.exterior.coords)
    return list(geom.coords)


def check(geojson, sites_path, window):
    faults = []
    win = box(*window)
    area = win.area
    with open(geojson) as f:
        features = json.load(f)["features"]
    cells, ids = [], []
    for feat in features:
        ring = feat["geometry"]["coordinates"][0]
        poly = Polygon(ring)
        cid = feat["properties"]["id"]
        if not poly.is_valid:
            faults.append("cell %d invalid: %s" % (cid, explain_validity(poly)))
            poly = poly.buffer(0)
        elif not poly.exterior.is_ccw:
            faults.append("cell %d clockwise" % cid)
        cells.append(poly)
        ids.append(cid)
    if len(set(ids)) != len(ids):
        faults.append("a site id has two cells")
    union = unary_union(cells)
    if abs(union.area - area) > 1e-10 * area:
        faults.append("union area off by %.3g of the window" % ((union.area - area) / area))
    total = sum(c.area for c in cells)
    if abs(total - area) > 1e-10 * area:
        faults.append("cell areas add up to %.3g of the window off" % ((total - area) / area))
    gap = win.difference(union).area
    if gap > 1e-10 * area:
        faults.append("gaps %.3g of the window" % (gap / area))
    tree = STRtree(cells)
    index = {id(c): k for k, c in enumerate(cells)}
    vertices = [set(c.exterior.coords) for c in cells]
    overlap, unshared = 0.0, 0
    for k, c in enumerate(cells):
        for other in tree.query(c):
            # shapely 1.8 gives the geometries, 2.x their indices
            j = index[id(other)] if hasattr(other, "geom_type") else int(other)
            if j <= k:
                continue
            meet = c.intersection(other)
            overlap += meet.area
            for p in meeting_points(meet) if meet.area == 0 else []:
                if p not in vertices[k] or p not in vertices[j]:
                    unshared += 1
    if overlap > 1e-10 * area:
        faults.append("overlaps %.3g of the window" % (overlap / area))
    if unshared:
        faults.append("%d meeting points are not vertices of both cells" % unshared)
    # Every vertex of a cell is at least as near its own site as any other
    # site, within a few single-precision steps: the cells are the Voronoi
    # cells of the sites (the run's own within its rounding).
    from scipy.spatial import cKDTree
    sites = distinct_sites(sites_path)
    where = {sid: p for sid, p in sites}
    tree_sites = cKDTree([p for _, p in sites])
    nearer = []
    for cid, c in zip(ids, cells):
        if cid not in where or c.is_empty or c.geom_type != "Polygon":
            continue
        sx, sy = where[cid]
        coords = list(c.exterior.coords)
        dist, _ = tree_sites.query(coords)
        for (x, y), d in zip(coords, dist):
            own = math.hypot(x - sx, y - sy)
            if d < own - 4 * tolerance(x, y) - 4 * tolerance(sx, sy):
                nearer.append(cid)
                break
    if nearer:
        faults.append("%d cells have a vertex nearer another site than their own, e.g. site %d"
                      % (len(nearer), nearer[0]))
    by_id = {}
    for cid, c in zip(ids, cells):
        by_id.setdefault(cid, []).append(c)
    x0, y0, x1, y1 = window
    for sid, (x, y) in distinct_sites(sites_path):
        if not (x0 < x < x1 and y0 < y < y1):
            continue
        mine = by_id.get(sid, [])
        if not mine:
            faults.append("site %d has no cell" % sid)
        elif not any(c.distance(Point(x, y)) <= tolerance(x, y) for c in mine):
            faults.append("site %d not covered by its cell" % sid)
    return faults


def main():
    with open(sys.argv[1]) as manifest:
        for line in manifest:
            fields = line.split()
            if not fields:
                continue
            name, geojson, sites = fields[:3]
            window = tuple(float(v) for v in fields[3:7])
            try:
                faults = check(geojson, sites, window)
            except Exception as e:  # a file that does not even parse
                faults = ["%s: %s" % (type(e).__name__, e)]
            print(name, "ok" if not faults else "FAIL " + "; ".join(faults[:6]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
