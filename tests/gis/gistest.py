"""Shared pieces of the GIS command tests: finding the host, skipping when
GDAL's Python bindings or shapely are missing, running a command, reading a
written layer back with GDAL, and the independent reference cells made with
shapely's own Voronoi diagram (GEOS), cut by shapely's own intersection.

Every script takes the host's path and a scratch folder as its arguments and
exits 0 when every check passed, 1 when one failed, 77 when it was skipped."""
import math
import os
import shutil
import struct
import subprocess
import sys
import warnings

SKIP = 77
# shapely 1.8 announces changes of its 2.0 interface; the calls used here mean
# the same in both.
warnings.filterwarnings("ignore", category=DeprecationWarning)
warnings.filterwarnings("ignore", message=".*STRtree will be changed.*")


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


try:
    from osgeo import gdal, ogr, osr
except ImportError:
    skip("GDAL's Python bindings are missing (Debian: apt-get install python3-gdal)")
try:
    import shapely.wkb
    from shapely.geometry import MultiPoint, Point, Polygon, box
    from shapely.ops import unary_union, voronoi_diagram
    from shapely.strtree import STRtree
except ImportError:
    skip("shapely is missing (Debian: apt-get install python3-shapely)")

gdal.UseExceptions()
ogr.UseExceptions()
osr.UseExceptions()


class Context:
    def __init__(self):
        if len(sys.argv) != 3:
            print("usage: %s THIESSEN SCRATCH" % sys.argv[0])
            sys.exit(2)
        self.host = sys.argv[1]
        self.scratch = sys.argv[2]
        self.failures = 0
        self.checks = 0
        probe = subprocess.run([self.host, "cells", "--help"], capture_output=True, text=True)
        if probe.returncode != 0:
            skip("the host was built without the GIS commands (GDAL not found at configure time): " +
                 probe.stderr.strip())
        shutil.rmtree(self.scratch, ignore_errors=True)
        os.makedirs(self.scratch)

    def path(self, *parts):
        p = os.path.join(self.scratch, *parts)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        return p

    def run(self, *args):
        """Runs thiessen ARGS...; returns (status, stdout, stderr)."""
        r = subprocess.run([self.host] + [str(a) for a in args], capture_output=True, text=True)
        return r.returncode, r.stdout, r.stderr

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            self.failures += 1
            print("FAIL: " + what)
        return ok

    def finish(self):
        print("%d checks, %d failed" % (self.checks, self.failures))
        sys.exit(1 if self.failures else 0)


def f32(v):
    """v rounded to single precision, as the run keeps a coordinate."""
    return struct.unpack("f", struct.pack("f", v))[0]


# The points of a polyline with pieces no longer than step in x or y, so that
# an independent area computation follows edges that are straight in the
# coordinates as written.
def densify(coords, step):
    out = []
    for (x0, y0), (x1, y1) in zip(coords[:-1], coords[1:]):
        n = max(1, int(math.ceil(max(abs(x1 - x0), abs(y1 - y0)) / step)))
        out += [(x0 + (x1 - x0) * k / n, y0 + (y1 - y0) * k / n) for k in range(n)]
    return out + [coords[-1]]


def srs_of(epsg):
    s = osr.SpatialReference()
    s.ImportFromEPSG(epsg)
    s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return s


def write_points(path, pts, epsg=None, fields=(), driver="GPKG", geoms=None):
    """A point layer: pts is a list of (x, y) or None (no geometry); fields
    a list of (name, ogr type, values). geoms, when given, replaces the
    point of feature i by a WKT geometry."""
    if os.path.exists(path):
        ogr.GetDriverByName(driver).DeleteDataSource(path)
    ds = ogr.GetDriverByName(driver).CreateDataSource(path)
    layer = ds.CreateLayer("points", srs_of(epsg) if epsg else None,
                           ogr.wkbUnknown if geoms else ogr.wkbPoint)
    for name, typ, _ in fields:
        layer.CreateField(ogr.FieldDefn(name, typ))
    for i, p in enumerate(pts):
        f = ogr.Feature(layer.GetLayerDefn())
        for name, _, values in fields:
            f[name] = values[i]
        if geoms and i in geoms:
            f.SetGeometry(ogr.CreateGeometryFromWkt(geoms[i]))
        elif p is not None:
            g = ogr.Geometry(ogr.wkbPoint)
            g.AddPoint_2D(p[0], p[1])
            f.SetGeometry(g)
        layer.CreateFeature(f)
    ds = None


def write_polygons(path, polys, epsg=None, names=None, driver="GPKG"):
    """A polygon layer of shapely polygons or multipolygons, with a 'name' field."""
    if os.path.exists(path):
        ogr.GetDriverByName(driver).DeleteDataSource(path)
    ds = ogr.GetDriverByName(driver).CreateDataSource(path)
    layer = ds.CreateLayer("area", srs_of(epsg) if epsg else None, ogr.wkbMultiPolygon)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    for i, poly in enumerate(polys):
        f = ogr.Feature(layer.GetLayerDefn())
        f["name"] = names[i] if names else "area%d" % i
        f.SetGeometry(ogr.ForceToMultiPolygon(ogr.CreateGeometryFromWkb(poly.wkb)))
        layer.CreateFeature(f)
    ds = None


def read_layer(path):
    """The features of the first layer: a list of (attributes dict, shapely
    geometry or None), and the layer's spatial reference."""
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    out = []
    for f in layer:
        g = f.GetGeometryRef()
        geom = shapely.wkb.loads(bytes(g.ExportToWkb())) if g is not None else None
        out.append((f.items(), geom))
    srs = layer.GetSpatialRef()
    srs = srs.Clone() if srs is not None else None
    ds = None
    return out, srs


def read_polygons(path):
    """The area polygons of a layer, as shapely geometries, in order."""
    feats, _ = read_layer(path)
    return [g for _, g in feats]


def distinct_positions(points, spread):
    """The points with those less than 1e-9 of spread from an earlier one
    left out (the commands take such points for one): a dict from each
    point's (x, y) to the position that stands for it."""
    keep, of = [], {}
    tol = 1e-9 * spread
    for p in sorted(set(points)):
        same = None
        for q in reversed(keep):
            if p[0] - q[0] > tol:
                break
            if abs(p[1] - q[1]) <= tol:
                same = q
                break
        if same is None:
            keep.append(p)
            same = p
        of[p] = same
    return of


def reference_cells(points, envelope):
    """The Voronoi cell of each distinct position (double precision, as the
    points are), made by shapely (GEOS) over envelope: a dict (x, y) ->
    polygon, and the dict of distinct_positions."""
    x0, y0, x1, y1 = envelope.bounds
    of = distinct_positions(points, max(x1 - x0, y1 - y0))
    pos = sorted(set(of.values()))
    if len(pos) == 1:
        return {pos[0]: envelope}, of
    diagram = voronoi_diagram(MultiPoint(pos), envelope=envelope)
    cells = {}
    polys = list(diagram.geoms)
    tree = STRtree(polys)
    for p in pos:
        pt = Point(p)
        # A site lies inside its own cell and in no other.
        hits = [c for c in tree.query(pt) if c.contains(pt)]
        if len(hits) != 1:
            hits = sorted(tree.query(pt), key=lambda c: c.distance(pt))
        cells[p] = hits[0].intersection(envelope)
    return cells, of


def cell_envelope(points, polys, margin=0.5):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    for g in polys:
        x0, y0, x1, y1 = g.bounds
        xs += [x0, x1]
        ys += [y0, y1]
    w = max(max(xs) - min(xs), max(ys) - min(ys)) or 1.0
    return box(min(xs) - margin * w, min(ys) - margin * w, max(xs) + margin * w, max(ys) + margin * w)


def listing(folder):
    return sorted(os.listdir(folder))
