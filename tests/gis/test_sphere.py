#!/usr/bin/python3
"""thiessen cells and thiessen weights for points in longitude and latitude,
whose cells are made on the sphere, checked independently:

- nearest gauge: random places inside the areas of a continental network lie
  in the cell of the gauge nearest to them by great-circle distance, unless
  they are within the densification tolerance of a bisector;
- weights against a reference made here: scipy's SphericalVoronoi of the
  gauges on the unit sphere, its arcs densified, split at the antimeridian
  and cut by the areas with shapely, areas on the ellipsoid with pyproj's
  geodesics (edges straight in degrees, as the command measures them);
- at catchment scale, spherical weights against the weights of the same
  gauges and catchment in UTM (planar cells), and against --planar cells in
  degrees, which lean; the regional and continental networks likewise
  against UTM and an equal-area projection;
- the antimeridian (cells split there), the poles (a gauge at either pole,
  gauges around one: the cells cover the cap), and the networks that are
  refused (antipodes, both poles, more than a hemisphere, an area too far
  away), --densify's errors."""
import csv
import math
import os
import random
import re

import gistest
from gistest import Polygon, box, ogr, osr, unary_union

try:
    import numpy as np
    from pyproj import Geod
    from scipy.spatial import SphericalVoronoi
    from shapely import affinity
    from shapely.geometry import MultiPolygon
    import shapely.vectorized
except ImportError as e:
    gistest.skip("numpy, scipy or pyproj is missing (Debian: apt-get install python3-numpy python3-scipy "
                 "python3-pyproj): %s" % e)

ctx = gistest.Context()
GEOD = Geod(ellps="WGS84")
RADIUS = 6378137.0  # the command measures the densification tolerance on this sphere


# ---- the sphere: WGS 84's latitudes mapped conformally onto it

E = math.sqrt((2 - 1 / 298.257223563) / 298.257223563)


def conformal(lat_deg):
    phi = np.radians(np.asarray(lat_deg, dtype=float))
    s = np.sin(phi)
    with np.errstate(all="ignore"):
        chi = 2 * np.arctan(np.tan(math.pi / 4 + phi / 2) * ((1 - E * s) / (1 + E * s)) ** (E / 2)) - math.pi / 2
    return np.where(np.abs(lat_deg) == 90, lat_deg, np.degrees(chi))


def geodetic(chi_deg):
    if abs(chi_deg) == 90:
        return chi_deg
    chi = math.radians(chi_deg)
    phi = chi
    for _ in range(30):
        s = math.sin(phi)
        phi = 2 * math.atan(math.tan(math.pi / 4 + chi / 2) * ((1 + E * s) / (1 - E * s)) ** (E / 2)) - math.pi / 2
    return math.degrees(phi)


def xyz(lon, lat):
    """Unit vectors of geodetic lon/lat (degrees) on the conformal sphere."""
    lon = np.radians(np.asarray(lon, dtype=float))
    lat_deg = np.asarray(lat, dtype=float)
    lat = np.radians(conformal(lat_deg))
    v = np.stack([np.cos(lat) * np.cos(lon), np.cos(lat) * np.sin(lon), np.sin(lat)], axis=-1)
    v[..., 0] = np.where(np.abs(lat_deg) == 90, 0.0, v[..., 0])
    v[..., 1] = np.where(np.abs(lat_deg) == 90, 0.0, v[..., 1])
    return v


def lonlat_of(v):
    return math.degrees(math.atan2(v[1], v[0])), geodetic(math.degrees(math.atan2(v[2], math.hypot(v[0], v[1]))))


def wrap(d):
    return (d + 180.0) % 360.0 - 180.0


def clip_great_circle(poly, n):
    """The part of the spherical polygon poly (unit vectors, edges shorter
    than half a turn) where x . n >= 0."""
    out = []
    for i in range(len(poly)):
        a, b = poly[i], poly[(i + 1) % len(poly)]
        fa, fb = a @ n, b @ n
        if fa >= 0:
            out.append(a)
        if (fa >= 0) != (fb >= 0):
            p = (fa * b - fb * a) * (1 if fa >= 0 else -1)
            out.append(p / np.linalg.norm(p))
    return out


def lonlat_shape(ring, lon_ref):
    """A ring of lon/lat points (unwrapped) as a shapely geometry within
    -180..180, split at the antimeridian."""
    poly = Polygon(ring)
    if not poly.is_valid:
        poly = poly.buffer(0)
    lo, _, hi, _ = poly.bounds
    if lo >= -180 and hi <= 180:
        return poly
    parts = []
    for shift in (-360, 0, 360):
        piece = poly.intersection(box(-180 + shift, -90, 180 + shift, 90))
        if not piece.is_empty:
            parts.append(affinity.translate(piece, -shift, 0))
    return unary_union(parts)


def reference_cells(lons, lats, window_lonlat, step_deg):
    """scipy's spherical Voronoi cells of the gauges, cut by a window of four
    great circles about the window's points, densified every step_deg along
    each arc, in lon/lat: a list of shapely geometries, in gauge order."""
    g = xyz(lons, lats)
    sv = SphericalVoronoi(g, radius=1.0, center=np.zeros(3))
    sv.sort_vertices_of_regions()
    w = xyz([p[0] for p in window_lonlat], [p[1] for p in window_lonlat])
    q = w.sum(axis=0)
    q /= np.linalg.norm(q)
    e = np.cross([0.0, 0.0, 1.0], q)
    e /= np.linalg.norm(e)
    nn = np.cross(q, e)
    allp = np.vstack([w, g])
    u = (allp @ e) / (allp @ q)
    v = (allp @ nn) / (allp @ q)
    U, V = 1.3 * np.abs(u).max() + 1e-3, 1.3 * np.abs(v).max() + 1e-3
    planes = [U * q - e, U * q + e, V * q - nn, V * q + nn]
    step = math.radians(step_deg)
    cells = []
    for i, region in enumerate(sv.regions):
        poly = [sv.vertices[k] for k in region]
        for n in planes:
            poly = clip_great_circle(poly, n)
            if len(poly) < 3:
                break
        if len(poly) < 3:
            cells.append(None)
            continue
        ring = []
        prev = lons[i]
        for k in range(len(poly)):
            a, b = poly[k], poly[(k + 1) % len(poly)]
            ang = math.atan2(np.linalg.norm(np.cross(a, b)), a @ b)
            m = max(1, int(math.ceil(ang / step)))
            for j in range(m):
                t = j / m
                p = (math.sin((1 - t) * ang) * a + math.sin(t * ang) * b) / math.sin(ang) if ang > 0 else a
                lon, lat = lonlat_of(p)
                lon = prev + wrap(lon - prev)
                prev = lon
                ring.append((lon, lat))
        cells.append(lonlat_shape(ring, lons[i]))
    return cells


def geodesic_area(geom):
    """Square metres on the WGS 84 ellipsoid of a lon/lat geometry whose edges
    are straight in degrees (densified before pyproj's geodesic polygons)."""
    total = 0.0
    for poly in getattr(geom, "geoms", [geom]):
        if poly.is_empty or poly.geom_type != "Polygon":
            continue
        for k, ring in enumerate([poly.exterior] + list(poly.interiors)):
            pts = gistest.densify(list(ring.coords), 0.005)
            a, _ = GEOD.polygon_area_perimeter([p[0] for p in pts], [p[1] for p in pts])
            total += abs(a) if k == 0 else -abs(a)
    return total


def reference_weights(lons, lats, ids, areas, names, step_deg):
    window = [c for a in areas for poly in getattr(a, "geoms", [a]) for c in poly.exterior.coords]
    cells = reference_cells(lons, lats, window, step_deg)
    out = {}
    for a, name in zip(areas, names):
        parts = {}
        for i, c in enumerate(cells):
            if c is None or not c.intersects(a):
                continue
            part = c.intersection(a)
            ar = geodesic_area(part) if part.area > 0 else 0.0
            if ar > 0:
                parts[ids[i]] = ar
        total = sum(parts.values())
        out[name] = {k: v / total for k, v in parts.items()}
    return out


# ---- running the commands

def write_case(name, lons, lats, areas, names, epsg=4326):
    folder = ctx.path(name, "x")[:-2]
    ppath = os.path.join(folder, "gauges.gpkg")
    apath = os.path.join(folder, "areas.gpkg")
    ids = [1000 + i for i in range(len(lons))]
    gistest.write_points(ppath, list(zip(lons, lats)), epsg, [("code", ogr.OFTInteger, ids)])
    gistest.write_polygons(apath, areas, epsg, names)
    return folder, ppath, apath, ids


def run_weights(name, ppath, apath, *extra):
    table = os.path.join(os.path.dirname(ppath), "weights%s.csv" % "".join(e.strip("-") for e in extra))
    st, _, err = ctx.run("weights", ppath, apath, "-o", table, "--area-field", "name", "--id", "code", *extra)
    if not ctx.check(st == 0, "%s: weights %s exits 0 (got %d): %s" % (name, " ".join(extra), st, err)):
        return None, err
    rows = {}
    with open(table, newline="") as f:
        for r in csv.DictReader(f):
            rows.setdefault(r["area_feature"], {})[int(r["site_id"])] = float(r["weight"])
    return rows, err


def largest_difference(a, b):
    worst = 0.0
    for name in set(a) | set(b):
        ra, rb = a.get(name, {}), b.get(name, {})
        for k in set(ra) | set(rb):
            worst = max(worst, abs(ra.get(k, 0.0) - rb.get(k, 0.0)))
    return worst


def check_against_reference(name, lons, lats, areas, names, densify_m, step_deg):
    _, ppath, apath, ids = write_case(name, lons, lats, areas, names)
    got, err = run_weights(name, ppath, apath, "--densify", str(densify_m))
    if got is None:
        return
    ctx.check("geographic" not in err, "%s: no warning about cells in degrees: %s" % (name, err))
    for n in names:
        ctx.check(abs(sum(got.get(n, {}).values()) - 1) <= 1e-9, "%s: the weights of %s add up to 1" % (name, n))
    ref = reference_weights(lons, lats, ids, areas, names, step_deg)
    worst = largest_difference(got, ref)
    ctx.check(worst <= 1e-6, "%s: weights agree with the reference within 1e-6 (largest difference %.3g)"
              % (name, worst))
    print("%s: largest difference from the reference %.2g" % (name, worst))


def wavy(cx, cy, rx, ry, n, seed):
    r = random.Random(seed)
    a, b = r.uniform(0, 6), r.uniform(0, 6)
    return Polygon([(cx + rx * (1 + 0.15 * math.sin(5 * t + a) + 0.05 * math.sin(13 * t + b)) * math.cos(t),
                     cy + ry * (1 + 0.15 * math.sin(5 * t + a) + 0.05 * math.sin(13 * t + b)) * math.sin(t))
                    for t in (2 * math.pi * k / n for k in range(n))])


rng = random.Random(20261226)

# ---- a continental network: nearest gauges, and weights

cont_lons = [rng.uniform(5.0, 35.0) for _ in range(400)]
cont_lats = [rng.uniform(40.0, 60.0) for _ in range(400)]
cont_areas = [wavy(16.0, 50.0, 8.0, 5.0, 600, 1),
              Polygon([(24, 42), (33, 43), (32, 52), (26, 50)], [[(27, 45), (30, 45), (29, 48)]]),
              wavy(12.0, 57.0, 5.0, 2.0, 300, 2)]
cont_names = ["central", "east-with-hole", "north"]


def check_nearest(name, lons, lats, areas, names, count):
    folder, ppath, apath, ids = write_case(name, lons, lats, areas, names)
    cells_out = os.path.join(folder, "cells.gpkg")
    st, _, err = ctx.run("cells", ppath, "-o", cells_out, "--clip", apath, "--id", "code")
    if not ctx.check(st == 0, "%s: cells exits 0 (got %d): %s" % (name, st, err)):
        return
    feats, _ = gistest.read_layer(cells_out)
    region = unary_union(areas)
    x0, y0, x1, y1 = region.bounds
    xs, ys = np.empty(0), np.empty(0)
    r = np.random.default_rng(7)
    while len(xs) < count:
        cx, cy = r.uniform(x0, x1, 4 * count), r.uniform(y0, y1, 4 * count)
        inside = shapely.vectorized.contains(region, cx, cy)
        xs, ys = np.concatenate([xs, cx[inside]]), np.concatenate([ys, cy[inside]])
    xs, ys = xs[:count], ys[:count]
    # The gauge whose cell holds each place (-1: none, -2: more than one).
    holder = np.full(count, -1)
    for items, geom in feats:
        bx0, by0, bx1, by1 = geom.bounds
        near = np.nonzero((xs >= bx0) & (xs <= bx1) & (ys >= by0) & (ys <= by1))[0]
        hit = near[shapely.vectorized.contains(geom, xs[near], ys[near])]
        holder[hit] = np.where(holder[hit] == -1, ids.index(items["site_id"]), -2)
    g = xyz(lons, lats)
    p = xyz(xs, ys)
    wrong = 0
    exempt = 0
    for start in range(0, count, 5000):
        pc = p[start:start + 5000]
        dots = pc @ g.T
        first = np.argmax(dots, axis=1)
        gf = g[first]
        # Distance (metres) from each place to the bisector of its nearest
        # gauge and every other gauge; the smallest is at most the distance
        # to its cell's edge.
        num = dots[np.arange(len(pc)), first][:, None] - dots
        den = np.linalg.norm(gf[:, None, :] - g[None, :, :], axis=2)
        den[np.arange(len(pc)), first] = 1.0
        ratio = num / den
        ratio[np.arange(len(pc)), first] = 1.0  # not its own bisector
        edge = np.min(np.arcsin(np.clip(ratio, -1, 1)), axis=1) * RADIUS
        far = edge > 10.0
        exempt += int(np.count_nonzero(~far))
        bad = far & (holder[start:start + 5000] != first)
        wrong += int(np.count_nonzero(bad))
        if np.any(bad) and wrong == int(np.count_nonzero(bad)):
            k = int(np.nonzero(bad)[0][0])
            print("%s: place (%.6f, %.6f) held by %d, nearest gauge %d, %.1f m from an edge"
                  % (name, xs[start + k], ys[start + k], holder[start + k], first[k], edge[k]))
    print("%s: %d places, %d within 10 m of a bisector, %d outside their nearest gauge's cell"
          % (name, count, exempt, wrong))
    ctx.check(wrong == 0, "%s: each of %d places farther than 10 m from a cell edge lies in the cell of its "
              "nearest gauge by great-circle distance (%d do not; %d within 10 m)" % (name, count, wrong, exempt))




def check_tiling(name, lons, lats, areas, names):
    """cells without --clip: they tile their window, every point that is not
    on the window's outline shared, to the last bit, by the cells that meet
    there (vertices and the densified points of the arcs alike)."""
    folder, ppath, apath, ids = write_case(name + "-tiling", lons, lats, areas, names)
    out = os.path.join(folder, "cells.gpkg")
    st, _, err = ctx.run("cells", ppath, "-o", out, "--id", "code")
    if not ctx.check(st == 0, "%s: cells exits 0 (got %d): %s" % (name, st, err)):
        return
    feats, _ = gistest.read_layer(out)
    ctx.check(len(feats) == len(set(zip(lons, lats))), "%s: a cell for every gauge (%d)" % (name, len(feats)))
    shapes = [g for _, g in feats]
    union = unary_union(shapes)
    overlap = sum(g.area for g in shapes) - union.area
    ctx.check(abs(overlap) <= 1e-9 * union.area, "%s: the cells do not overlap (%.3g square degrees)" % (name, overlap))
    count = {}
    for g in shapes:
        for poly in getattr(g, "geoms", [g]):
            for c in set(poly.exterior.coords):
                count[c] = count.get(c, 0) + 1
    outline = union.boundary
    loose = [c for c, k in count.items() if k == 1 and outline.distance(gistest.Point(c)) > 1e-9]
    ctx.check(not loose, "%s: every point inside the window is shared by the cells that meet there (%d are not, "
              "e.g. %s)" % (name, len(loose), loose[:2]))
    for items, g in feats:
        i = ids.index(items["site_id"])
        if not g.buffer(1e-9).contains(gistest.Point(lons[i], lats[i])):
            ctx.check(False, "%s: cell %d holds its gauge" % (name, items["site_id"]))




def check_written_lines(name, lons, lats, densify_m):
    """cells without --clip, --densify METRES: every written line of a cell
    (straight in longitude and latitude), its points and quarter points,
    lies within METRES of a bisector of the cell's gauge and another (a
    bisector's great circle is nearer than the arc on it), except the lines
    of the window's outline. Returns the largest distance in metres."""
    folder, ppath, _, ids = write_case("%s-lines-%g" % (name, densify_m), lons, lats, [box(0, 0, 1, 1)], ["a"])
    out = os.path.join(folder, "cells.gpkg")
    st, _, err = ctx.run("cells", ppath, "-o", out, "--id", "code", "--densify", str(densify_m))
    if not ctx.check(st == 0, "%s: cells --densify %g exits 0 (got %d): %s" % (name, densify_m, st, err)):
        return None
    feats, _ = gistest.read_layer(out)
    outline = unary_union([g for _, g in feats]).boundary
    g = xyz(lons, lats)
    worst = 0.0
    for items, shape in feats:
        i = ids.index(items["site_id"])
        others = np.delete(np.arange(len(lons)), i)
        normal = g[i] - g[others]
        normal /= np.linalg.norm(normal, axis=1)[:, None]
        for poly in getattr(shape, "geoms", [shape]):
            c = np.array(poly.exterior.coords)
            a, b = c[:-1], c[1:]
            inner = np.array([outline.distance(gistest.Point((a[k] + b[k]) / 2)) > 1e-9 for k in range(len(a))])
            a, b = a[inner], b[inner]
            for t in (0.0, 0.25, 0.5, 0.75):
                q = a + t * (b - a)
                x = xyz(q[:, 0], q[:, 1])
                off = np.min(np.abs(x @ normal.T), axis=1)
                worst = max(worst, float(np.max(np.arcsin(off)) * RADIUS) if len(off) else 0.0)
    ctx.check(worst <= densify_m, "%s: the written lines stay within %g m of the arcs (%.3g m)"
              % (name, densify_m, worst))
    return worst


check_nearest("continental", cont_lons, cont_lats, cont_areas, cont_names, 100000)
check_tiling("continental", cont_lons, cont_lats, cont_areas, cont_names)
far = {d: check_written_lines("continental", cont_lons, cont_lats, d) for d in (10, 100, 1000)}
print("continental: written lines at most %s m from the arcs" % ", ".join("%.3g (--densify %g)" % (w, d)
                                                                           for d, w in far.items() if w is not None))

# A grid of gauges every half degree: on the sphere every four neighbours lie
# on one circle, so every vertex is a tie of four cells.
grid_lons = [5.0 + 0.5 * i for i in range(21) for _ in range(15)]
grid_lats = [45.0 + 0.5 * j for _ in range(21) for j in range(15)]
check_nearest("grid", grid_lons, grid_lats, [wavy(10.0, 48.5, 4.0, 2.5, 500, 6)], ["basin"], 20000)
check_tiling("grid", grid_lons, grid_lats, [box(6, 46, 14, 51)], ["a"])
check_against_reference("continental", cont_lons, cont_lats, cont_areas, cont_names, 1.0, 0.005)

# A regional network (100 km): the densification must be fine for 1e-6.
reg_lons = [rng.uniform(9.0, 11.0) for _ in range(40)]
reg_lats = [rng.uniform(47.0, 48.5) for _ in range(40)]
reg_areas = [wavy(10.0, 47.75, 0.8, 0.55, 800, 3), box(9.1, 47.1, 9.6, 47.4)]
check_against_reference("regional", reg_lons, reg_lats, reg_areas, ["basin", "square"], 0.05, 0.002)

# Across the antimeridian: gauges on both sides of 180; a catchment written
# in two parts split at 180 (as GeoJSON has it), and one just west of it.
am_lons = [wrap(rng.uniform(172.0, 188.0)) for _ in range(60)]
am_lats = [rng.uniform(-24.0, -12.0) for _ in range(60)]
split = MultiPolygon([Polygon([(177.5, -20), (180, -20.5), (180, -16.5), (178, -16)]),
                      Polygon([(-180, -20.5), (-177.2, -21), (-176.8, -17), (-180, -16.5)])])
west = Polygon([(178.6, -14.5), (179.95, -14.2), (179.9, -13), (178.8, -12.8)])
check_against_reference("antimeridian", am_lons, am_lats, [split, west], ["split", "west"], 0.2, 0.002)
# The same catchment as one polygon in longitudes 0 to 360, as some Pacific
# data has it: the cells are written in that range, the weights are the same.
whole = Polygon([(177.5, -20), (180, -20.5), (182.8, -21), (183.2, -17), (180, -16.5), (178, -16)])
_, ppath, apath, ids = write_case("antimeridian-0-360", am_lons, am_lats, [whole, west], ["split", "west"])
_, _, apath2, _ = write_case("antimeridian-split", am_lons, am_lats, [split, west], ["split", "west"])
w360, _ = run_weights("antimeridian 0-360", ppath, apath)
wsplit, _ = run_weights("antimeridian split", ppath, apath2)
if w360 and wsplit:
    d = largest_difference(w360, wsplit)
    ctx.check(d <= 1e-9 and len(w360["split"]) > 1,
              "antimeridian: a catchment in longitudes 0 to 360 gets the weights of its split form (%.3g)" % d)
out360 = os.path.join(os.path.dirname(ppath), "cells360.gpkg")
st, _, err = ctx.run("cells", ppath, "-o", out360, "--clip", apath, "--id", "code")
if ctx.check(st == 0, "antimeridian 0-360: cells exits 0 (got %d): %s" % (st, err)):
    feats, _ = gistest.read_layer(out360)
    lo = min(g.bounds[0] for _, g in feats)
    hi = max(g.bounds[2] for _, g in feats)
    ctx.check(lo >= 0 and hi <= 360 and hi > 180, "antimeridian 0-360: the cells lie within 0..360 (%.9g..%.9g)"
              % (lo, hi))
folder, ppath, apath, ids = write_case("antimeridian-cells", am_lons, am_lats, [split, west], ["split", "west"])
check_tiling("antimeridian", am_lons, am_lats, [split, west], ["split", "west"])
cells_out = os.path.join(folder, "cells.geojson")
st, _, err = ctx.run("cells", ppath, "-o", cells_out, "--id", "code")
if ctx.check(st == 0, "antimeridian: cells exits 0 (got %d): %s" % (st, err)):
    feats, _ = gistest.read_layer(cells_out)
    lon_lo = min(g.bounds[0] for _, g in feats)
    lon_hi = max(g.bounds[2] for _, g in feats)
    ctx.check(lon_lo >= -180 and lon_hi <= 180, "antimeridian: every cell within -180..180 (%.9g..%.9g)"
              % (lon_lo, lon_hi))
    split_cells = [items["site_id"] for items, g in feats if g.geom_type == "MultiPolygon"
                   and min(p.bounds[0] for p in g.geoms) == -180 and max(p.bounds[2] for p in g.geoms) == 180]
    ctx.check(len(split_cells) >= 2, "antimeridian: cells that cross 180 are split there (%d)" % len(split_cells))
    for items, g in feats:
        if items["site_id"] in split_cells[:1]:
            i = ids.index(items["site_id"])
            ctx.check(g.contains(gistest.Point(am_lons[i], am_lats[i])), "antimeridian: a split cell holds its gauge")

# ---- catchment scale: spherical against planar-projected weights

to_utm = osr.CoordinateTransformation(gistest.srs_of(4326), gistest.srs_of(32632))
c_lons = [rng.uniform(10.0, 10.66) for _ in range(14)]
c_lats = [rng.uniform(47.3, 47.75) for _ in range(14)]
catchments = [wavy(10.33, 47.52, 0.25, 0.17, 3000, 4), wavy(10.2, 47.4, 0.08, 0.06, 1000, 5)]
_, ppath, apath, _ = write_case("catchment-lonlat", c_lons, c_lats, catchments, ["upper", "lower"])
# Edges 10 km long stray 2 m from the straight lines between their ends, all
# to one side; unless each line is balanced against its arc, that moves the
# weights of the 12 km catchment by 4e-4 at the default 10 m.
sph, _ = run_weights("catchment", ppath, apath, "--densify", "1")
coarse, _ = run_weights("catchment", ppath, apath)
deg, err = run_weights("catchment", ppath, apath, "--planar")
ctx.check(re.search(r"--planar the cells are nearest regions in degrees", err or "") is not None,
          "catchment: --planar warns that the cells are in degrees: %s" % err)
utm_pts = [to_utm.TransformPoint(x, y)[:2] for x, y in zip(c_lons, c_lats)]
utm_areas = [Polygon([to_utm.TransformPoint(x, y)[:2] for x, y in a.exterior.coords]) for a in catchments]
_, uppath, uapath, _ = write_case("catchment-utm", [p[0] for p in utm_pts], [p[1] for p in utm_pts], utm_areas,
                                  ["upper", "lower"], epsg=32632)
utm, _ = run_weights("catchment", uppath, uapath)
if sph and utm and deg and coarse:
    d_utm = largest_difference(sph, utm)
    d_deg = largest_difference(sph, deg)
    print("catchment (50 km): spherical against UTM %.2g (%.2g with arcs within 10 m), against cells in degrees "
          "%.2g" % (d_utm, largest_difference(coarse, utm), d_deg))
    for how, d in [("arcs within 1 m", d_utm), ("arcs within 10 m", largest_difference(coarse, utm))]:
        ctx.check(d <= 1e-4, "catchment, %s: spherical and UTM weights agree within 1e-4 (%.3g)" % (how, d))
    ctx.check(d_deg > 1e-3, "catchment: cells in degrees at 47 N differ visibly (%.3g)" % d_deg)

# Wider networks against a projected system: the regional network in UTM,
# the continental one in an equal-area projection (ETRS89 / LAEA), whose
# distances stretch by up to a few percent across it. The areas' edges,
# straight in degrees, are densified before they are projected.


def projected(a, tf):
    ring = lambda c: [tf.TransformPoint(x, y)[:2] for x, y in gistest.densify(list(c), 0.01)]  # noqa: E731
    return Polygon(ring(a.exterior.coords), [ring(r.coords) for r in a.interiors])


for name, lons, lats, areas, names, epsg, bound in [
        ("regional", reg_lons, reg_lats, reg_areas, ["basin", "square"], 32632, 1e-4),
        ("continental", cont_lons, cont_lats, cont_areas, cont_names, 3035, 2e-3)]:
    tf = osr.CoordinateTransformation(gistest.srs_of(4326), gistest.srs_of(epsg))
    _, ppath, apath, _ = write_case(name + "-lonlat", lons, lats, areas, names)
    pts = [tf.TransformPoint(x, y)[:2] for x, y in zip(lons, lats)]
    _, uppath, uapath, _ = write_case(name + "-projected", [q[0] for q in pts], [q[1] for q in pts],
                                      [projected(a, tf) for a in areas], names, epsg=epsg)
    sph, _ = run_weights(name, ppath, apath, "--densify", "1")
    proj, _ = run_weights(name, uppath, uapath)
    deg, _ = run_weights(name, ppath, apath, "--planar")
    if sph and proj and deg:
        d_proj, d_deg = largest_difference(sph, proj), largest_difference(sph, deg)
        print("%s: spherical against EPSG:%d %.2g, against cells in degrees %.2g" % (name, epsg, d_proj, d_deg))
        ctx.check(d_proj <= bound and d_deg > 10 * d_proj,
                  "%s: spherical and EPSG:%d weights agree within %g (%.3g), ten times closer than cells in degrees "
                  "(%.3g)" % (name, epsg, bound, d_proj, d_deg))

# ---- the poles: a gauge at either pole, and gauges around a pole without
# one there. The cell of the gauge nearest to the pole holds it (all
# longitudes, up to the pole's latitude), no other cell reaches it, and the
# cells cover the cap: their areas add up to its geodesic area (a cell
# closed the wrong way round the pole would lose or double a part of it).


def cap_area(edge, pole):
    ring = [(-180 + 0.005 * k, edge) for k in range(72000)] + [(180, edge), (180, pole), (-180, pole)]
    a, _ = GEOD.polygon_area_perimeter([q[0] for q in ring], [q[1] for q in ring])
    return abs(a)


prng = random.Random(90)
polar = [
    ("north-pole", [0.0] + [rng.uniform(-180, 180) for _ in range(30)], [90.0] + [rng.uniform(78, 88) for _ in range(30)],
     80, 90),
    ("south-pole", [0.0] + [prng.uniform(-180, 180) for _ in range(30)],
     [-90.0] + [prng.uniform(-88, -78) for _ in range(30)], -80, -90),
    ("around-north", [prng.uniform(-180, 180) for _ in range(30)], [prng.uniform(78, 88) for _ in range(30)], 80,
     90),
    ("two-at-north", [0.0, 30.0], [90.0, 80.0], 80, 90),
]
for name, lons, lats, edge, pole in polar:
    cap = Polygon([(-180, edge), (180, edge), (180, pole), (-180, pole)])
    check_nearest(name, lons, lats, [cap], ["cap"], 20000)
    folder, ppath, apath, ids = write_case(name + "-cells", lons, lats, [cap], ["cap"])
    cells_out = os.path.join(folder, "cells.geojson")
    st, _, err = ctx.run("cells", ppath, "-o", cells_out, "--id", "code")
    if ctx.check(st == 0, "%s: cells exits 0 (got %d): %s" % (name, st, err)):
        feats, _ = gistest.read_layer(cells_out)
        nearest = ids[max(range(len(lats)), key=lambda i: lats[i] * pole)]
        reach = [(items["site_id"], g) for items, g in feats if (g.bounds[3] if pole > 0 else -g.bounds[1]) == 90]
        ctx.check(len(reach) == 1 and reach[0][0] == nearest and reach[0][1].bounds[0] == -180
                  and reach[0][1].bounds[2] == 180,
                  "%s: only the cell of the gauge nearest to the pole reaches it, over all longitudes (%s)"
                  % (name, [(k, g.bounds) for k, g in reach]))
        ctx.check(all(g.is_valid for _, g in feats), "%s: every cell is a valid polygon" % name)
    table = os.path.join(folder, "weights.csv")
    st, _, err = ctx.run("weights", ppath, apath, "-o", table, "--id", "code")
    if ctx.check(st == 0, "%s: weights exits 0 (got %d): %s" % (name, st, err)):
        with open(table, newline="") as f:
            total = sum(float(r["area"]) for r in csv.DictReader(f))
        want = cap_area(edge, pole)
        ctx.check(abs(total / want - 1) <= 1e-7, "%s: the cells' areas in the cap add up to its area (%.12g against "
                  "%.12g square metres)" % (name, total, want))

# Gauges evenly around a pole, all at one latitude: the pole is a vertex of
# all their cells, which split the cap into equal parts.
for name, lons, lat, edge, pole in [("two-about-north", [0.0, 180.0], 85.0, 80, 90),
                                    ("three-about-south", [10.0, 130.0, -110.0], -85.0, -80, -90),
                                    ("four-about-north", [0.0, 90.0, 180.0, -90.0], 85.0, 80, 90)]:
    cap = Polygon([(-180, edge), (180, edge), (180, pole), (-180, pole)])
    folder, ppath, apath, ids = write_case(name, lons, [lat] * len(lons), [cap], ["cap"])
    cells_out = os.path.join(folder, "cells.geojson")
    st, _, err = ctx.run("cells", ppath, "-o", cells_out, "--id", "code")
    if ctx.check(st == 0, "%s: cells exits 0 (got %d): %s" % (name, st, err)):
        feats, _ = gistest.read_layer(cells_out)
        reach = [g for _, g in feats if (g.bounds[3] if pole > 0 else -g.bounds[1]) == 90]
        ctx.check(len(feats) == len(lons) and len(reach) == len(lons) and all(g.is_valid for g in reach),
                  "%s: every cell reaches the pole and is valid (%d of %d)" % (name, len(reach), len(feats)))
    table = os.path.join(folder, "weights.csv")
    st, _, err = ctx.run("weights", ppath, apath, "-o", table, "--id", "code")
    if ctx.check(st == 0, "%s: weights exits 0 (got %d): %s" % (name, st, err)):
        with open(table, newline="") as f:
            rows = list(csv.DictReader(f))
        total = sum(float(r["area"]) for r in rows)
        worst = max(abs(float(r["weight"]) - 1 / len(lons)) for r in rows)
        ctx.check(len(rows) == len(lons) and worst <= 1e-9 and abs(total / cap_area(edge, pole) - 1) <= 1e-7,
                  "%s: %d equal weights (off by %.3g), the cap's area (%.12g square metres)"
                  % (name, len(rows), worst, total))

# ---- thiessen series: each step's gauge set gets the spherical weights that
# thiessen weights gives those gauges (the two windows differ, and with them
# the ends of the arcs that leave the areas, so their densified lines: a
# fine --densify makes that difference small)

s_lons = [rng.uniform(8.0, 16.0) for _ in range(12)]
s_lats = [rng.uniform(58.0, 64.0) for _ in range(12)]
s_areas = [wavy(12.0, 61.0, 2.5, 1.5, 400, 7), box(9.0, 58.5, 10.5, 59.5)]
folder, ppath, apath, ids = write_case("series", s_lons, s_lats, s_areas, ["basin", "box"])
steps = [("2026-01-01", set(range(12))), ("2026-01-02", set(range(12)) - {2, 5, 7}),
         ("2026-01-03", {0, 1, 3, 4, 6, 8}), ("2026-01-04", set(range(12)) - {2, 5, 7})]
values = [[round(rng.uniform(0, 30), 1) for _ in range(12)] for _ in steps]
series_csv = os.path.join(folder, "series.csv")
with open(series_csv, "w") as f:
    f.write("time," + ",".join(str(i) for i in ids) + "\n")
    for (t, avail), vals in zip(steps, values):
        f.write(t + "," + ",".join(str(vals[i]) if i in avail else "" for i in range(12)) + "\n")
means_csv = os.path.join(folder, "means.csv")
wout = os.path.join(folder, "sets.csv")
st, _, err = ctx.run("series", ppath, apath, series_csv, "-o", means_csv, "--id", "code", "--area-field", "name",
                     "--weights-out", wout, "--densify", "0.05")
if ctx.check(st == 0, "series: exits 0 (got %d): %s" % (st, err)):
    ctx.check("degrees" not in err, "series: no warning about cells in degrees: %s" % err)
    sets = {}
    with open(wout, newline="") as f:
        for r in csv.DictReader(f):
            sets.setdefault(r["set"], {}).setdefault(r["area_feature"], {})[int(r["site_id"])] = float(r["weight"])
    with open(os.path.join(folder, "sets-steps.csv"), newline="") as f:
        set_of = {r["time"]: r["set"] for r in csv.DictReader(f)}
    means = {}
    with open(means_csv, newline="") as f:
        for r in csv.DictReader(f):
            means[(r["area_feature"], r["time"])] = float(r["mean"])
    for (t, avail), vals in zip(steps, values):
        keep = sorted(avail)
        sub = os.path.join(folder, "subset-%s.gpkg" % t)
        gistest.write_points(sub, [(s_lons[i], s_lats[i]) for i in keep], 4326,
                             [("code", ogr.OFTInteger, [ids[i] for i in keep])])
        want, _ = run_weights("series " + t, sub, apath, "--densify", "0.05")
        got = sets.get(set_of.get(t), {})
        if want is not None:
            d = largest_difference(want, got)
            ctx.check(d <= 1e-7, "series %s: the step's weights are the spherical weights of its gauges (%.3g)"
                      % (t, d))
            for name in ["basin", "box"]:
                m = sum(w * vals[ids.index(k)] for k, w in got.get(name, {}).items())
                ctx.check(abs(means.get((name, t), float("nan")) - m) <= 1e-9 * max(1.0, abs(m)),
                          "series %s: mean of %s %.12g, from the weights %.12g" % (t, name, means.get((name, t)), m))
    ctx.check(len(sets) == 3, "series: the repeated gauge set is computed once (%d sets)" % len(sets))

# ---- refused networks and bad options

# (name, gauges, AREA for --clip or None, the message)
errors = [
    ("antipodes", [(10.0, 45.0), (-170.0, -45.0)], None, r"hemisphere.*--planar"),
    ("both poles", [(0.0, 90.0), (0.0, -90.0)], None, r"hemisphere.*--planar"),
    ("around the equator", [(40.0 * k, 0.0) for k in range(9)], None, r"hemisphere.*--planar"),
    ("more than a hemisphere", [(-80.0, 0.0), (0.0, 0.0), (80.0, 0.0)], None, r"80 degrees from the network's centre"),
    ("area far away", [(10.0, 45.0), (11.0, 46.0), (12.0, 45.0)], box(140, -30, 150, -20),
     r"the area's outline at \(150, -30\) lies 14\d\.\d+ degrees from the network's centre.*--planar"),
]
for name, pts, area, message in errors:
    _, ppath, apath, _ = write_case("refused-" + name, [p[0] for p in pts], [p[1] for p in pts],
                                    [area or box(0, 0, 1, 1)], ["a"])
    out = os.path.join(os.path.dirname(ppath), "cells.gpkg")
    clip = ["--clip", apath] if area is not None else []
    st, _, err = ctx.run("cells", ppath, "-o", out, *clip)
    ctx.check(st == 1 and re.search(message, err) is not None and not os.path.exists(out),
              "%s: refused with /%s/, nothing written (status %d): %s" % (name, message, st, err))
    st, _, err = ctx.run("cells", ppath, "-o", out, "--planar", *clip)
    ctx.check(st == 0, "%s: --planar makes cells in degrees (status %d): %s" % (name, st, err))

_, ppath, apath, _ = write_case("options", [10.0, 10.5], [47.0, 47.2], [box(9, 46, 11, 48)], ["a"])
for bad in ["0", "-1", "abc", "nan", ""]:
    st, _, err = ctx.run("weights", ppath, apath, "--densify", bad)
    ctx.check(st == 2 and "--densify" in err, "--densify %r is a usage error (status %d): %s" % (bad, st, err))

ctx.finish()
