#!/usr/bin/python3
"""Draws the README's picture of cells on the sphere against cells in
degrees: gauges in longitude and latitude between 62 and 70 degrees north,
the cells of `thiessen cells` (on the sphere) filled, the cells of
`thiessen cells --planar` (nearest in degrees) outlined in red, both cut by
one area, drawn in an orthographic view about the network's centre (as the
ground looks from above).

usage: docs/sphere_picture.py THIESSEN [OUT.svg]   (default docs/sphere-vs-degrees.svg;
       a PNG beside it when rsvg-convert is installed)"""
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

host = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))
svg_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "sphere-vs-degrees.svg")
work = tempfile.mkdtemp(prefix="sphere-picture-")

rng = random.Random(3)
gauges = [(rng.uniform(7.0, 28.0), rng.uniform(62.5, 69.5)) for _ in range(18)]
area = [(6.0, 62.0), (29.0, 62.0), (29.0, 70.0), (6.0, 70.0), (6.0, 62.0)]


def collection(features):
    return {"type": "FeatureCollection",
            "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:OGC:1.3:CRS84"}},
            "features": features}


with open(os.path.join(work, "gauges.geojson"), "w") as f:
    json.dump(collection([{"type": "Feature", "properties": {"code": i + 1},
                           "geometry": {"type": "Point", "coordinates": list(p)}} for i, p in enumerate(gauges)]), f)
with open(os.path.join(work, "area.geojson"), "w") as f:
    json.dump(collection([{"type": "Feature", "properties": {"name": "area"},
                           "geometry": {"type": "Polygon", "coordinates": [area]}}]), f)


def cells(*extra):
    out = os.path.join(work, "cells%s.geojson" % len(extra))
    subprocess.run([host, "cells", os.path.join(work, "gauges.geojson"), "-o", out, "--clip",
                    os.path.join(work, "area.geojson"), "--id", "code"] + list(extra), check=True,
                   capture_output=True)
    with open(out) as f:
        return [(feat["properties"]["site_id"], feat["geometry"]) for feat in json.load(f)["features"]]


sphere = cells()
degrees = cells("--planar")
shutil.rmtree(work)

lon0, lat0 = math.radians(17.5), math.radians(66.0)


def view(lon, lat):
    la, lo = math.radians(lat), math.radians(lon) - lon0
    x = math.cos(la) * math.sin(lo)
    y = math.cos(lat0) * math.sin(la) - math.sin(lat0) * math.cos(la) * math.cos(lo)
    return x, y


def rings(geom):
    polys = geom["coordinates"] if geom["type"] == "MultiPolygon" else [geom["coordinates"]]
    return [ring for poly in polys for ring in poly]


pts = [view(*c) for _, g in sphere for ring in rings(g) for c in ring]
x0, x1 = min(p[0] for p in pts), max(p[0] for p in pts)
y0, y1 = min(p[1] for p in pts), max(p[1] for p in pts)
width = 900
scale = (width - 40) / (x1 - x0)
height = int((y1 - y0) * scale) + 90


def xy(lon, lat):
    x, y = view(lon, lat)
    return "%.1f,%.1f" % (20 + (x - x0) * scale, 20 + (y1 - y) * scale)


def path(geom):
    return " ".join("M" + " L".join(xy(*c) for c in ring) + " Z" for ring in rings(geom))


palette = ["#cfe3f5", "#d9ecd0", "#f5e3c8", "#e6d6ef", "#f3d2d2", "#d3eeee", "#efecc9", "#dcdcdc"]
out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' %
       (width, height, width, height),
       '<title>Cells on the sphere against cells in degrees, 62 to 70 degrees north</title>',
       '<rect width="100%" height="100%" fill="white"/>']
for sid, g in sphere:
    out.append('<path d="%s" fill="%s" stroke="#333" stroke-width="1.2" fill-rule="evenodd"/>'
               % (path(g), palette[sid % len(palette)]))
for sid, g in degrees:
    out.append('<path d="%s" fill="none" stroke="#d22" stroke-width="1.6" stroke-dasharray="6 4"/>' % path(g))
for lon, lat in gauges:
    p = xy(lon, lat).split(",")
    out.append('<circle cx="%s" cy="%s" r="3.5" fill="black"/>' % (p[0], p[1]))
for lon in range(10, 30, 5):
    out.append('<text x="%s" y="%s" font-size="11" fill="#666" font-family="sans-serif">%d°E</text>'
               % tuple(xy(lon, 62.05).split(",") + [lon]))
legend_y = height - 45
out.append('<rect x="20" y="%d" width="22" height="12" fill="#cfe3f5" stroke="#333"/>' % legend_y)
out.append('<text x="50" y="%d" font-size="14" font-family="sans-serif">cells on the sphere (thiessen cells):'
           ' nearest gauge by great-circle distance</text>' % (legend_y + 11))
out.append('<line x1="20" y1="%d" x2="42" y2="%d" stroke="#d22" stroke-width="1.6" stroke-dasharray="6 4"/>'
           % (legend_y + 28, legend_y + 28))
out.append('<text x="50" y="%d" font-size="14" font-family="sans-serif">cells in degrees (--planar): a degree of'
           ' longitude counted as one of latitude</text>' % (legend_y + 33))
out.append("</svg>")
with open(svg_path, "w") as f:
    f.write("\n".join(out) + "\n")
print("wrote " + svg_path)
if shutil.which("rsvg-convert"):
    png = os.path.splitext(svg_path)[0] + ".png"
    subprocess.run(["rsvg-convert", svg_path, "-o", png], check=True)
    print("wrote " + png)
