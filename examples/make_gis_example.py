#!/usr/bin/python3
"""Writes the GIS example: rain gauges in ETRS89 / UTM zone 32N with their
attributes (examples/gauges.geojson) and two neighbouring catchments, the
upper one with a reservoir cut out as a hole (examples/catchments.geojson).
The shapes are made up; the script is deterministic, so running it again
gives the same files."""
import math
import os
import random

from osgeo import ogr, osr
from shapely.geometry import LineString, Point, Polygon
from shapely.ops import split

here = os.path.dirname(os.path.abspath(__file__))
random.seed(17)
X0, Y0 = 560000.0, 5590000.0  # the catchments' centre, metres


def blob(cx, cy, radius, wobble, n, phase):
    pts = []
    for k in range(n):
        t = 2 * math.pi * k / n
        r = radius * (1 + wobble * math.sin(3 * t + phase) + 0.5 * wobble * math.cos(5 * t + 2 * phase))
        pts.append((round(cx + r * math.cos(t), 1), round(cy + 0.7 * r * math.sin(t), 1)))
    return Polygon(pts)


whole = blob(X0, Y0, 12000, 0.18, 64, 0.4)
divide = LineString([(X0 - 30000, Y0 + 2500), (X0 - 6000, Y0 + 900), (X0, Y0 - 1200), (X0 + 7000, Y0 + 600),
                     (X0 + 30000, Y0 - 1800)])
parts = sorted(split(whole, divide).geoms, key=lambda g: -g.centroid.y)
upper, lower = parts[0], parts[1]
reservoir = blob(X0 - 2500, Y0 + 4200, 1400, 0.25, 24, 1.3)
upper = Polygon(upper.exterior.coords, [reservoir.exterior.coords])

srs = osr.SpatialReference()
srs.ImportFromEPSG(25832)
drv = ogr.GetDriverByName("GeoJSON")


def create(name, geom_type):
    path = os.path.join(here, name)
    if os.path.exists(path):
        os.remove(path)
    ds = drv.CreateDataSource(path)
    return ds, ds.CreateLayer(name.split(".")[0], srs, geom_type, ["COORDINATE_PRECISION=1", "WRITE_NAME=NO"])


ds, layer = create("catchments.geojson", ogr.wkbPolygon)
for fld, typ in [("basin", ogr.OFTString), ("name", ogr.OFTString)]:
    layer.CreateField(ogr.FieldDefn(fld, typ))
for basin, name, poly in [("MB-1", "Oberer Mühlbach", upper), ("MB-2", "Unterer Mühlbach", lower)]:
    f = ogr.Feature(layer.GetLayerDefn())
    f["basin"] = basin
    f["name"] = name
    f.SetGeometry(ogr.CreateGeometryFromWkb(poly.wkb))
    layer.CreateFeature(f)
ds = None

names = ["Altenau", "Birkenhof", "Dornbach", "Eichwald", "Felsberg", "Grünau", "Hainbuch", "Kirchheim",
         "Lindenau", "Moosbrunn", "Neuhof", "Ottersweiler", "Rabenstein", "Seewiesen"]
ds, layer = create("gauges.geojson", ogr.wkbPoint)
for fld, typ in [("code", ogr.OFTInteger), ("station", ogr.OFTString), ("elev_m", ogr.OFTReal)]:
    layer.CreateField(ogr.FieldDefn(fld, typ))
k = 0
while k < len(names):
    # Most gauges inside the catchments, two a little outside.
    x = X0 + random.uniform(-16000, 16000)
    y = Y0 + random.uniform(-11000, 11000)
    p = Point(x, y)
    inside = whole.contains(p) and not reservoir.buffer(300).contains(p)
    if inside == (k >= 12):
        continue
    f = ogr.Feature(layer.GetLayerDefn())
    f["code"] = 4101 + k
    f["station"] = names[k]
    f["elev_m"] = round(180 + 0.004 * (y - Y0 + 11000) + random.uniform(0, 60), 1)
    f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%.1f %.1f)" % (x, y)))
    layer.CreateFeature(f)
    k += 1
ds = None
