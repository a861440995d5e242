#!/usr/bin/python3
"""thiessen plot --clip AREA: the picture is well-formed SVG holding every
ring of AREA's polygons and one label per cell that meets the area, whose
percentages are the weights that thiessen cells --clip writes for the same
run; an unreadable AREA gives its message and no picture."""
import os
import re
import xml.etree.ElementTree as ET

import gistest

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
ex = os.path.join(here, "..", "..", "examples")
gauges = os.path.join(ex, "gauges.geojson")
catch = os.path.join(ex, "catchments.geojson")

run = ctx.path("plot", "run")
cells = ctx.path("plot", "cells.gpkg")
st, _, err = ctx.run("cells", gauges, "-o", cells, "--clip", catch, "--id", "code", "--keep-run", run)
ctx.check(st == 0 and os.path.exists(run + ".txt") and os.path.exists(run + ".out"),
          "cells --keep-run keeps the run's site file and output: " + err)
weights = sorted(round(a["weight"] * 100, 1) for a, _ in gistest.read_layer(cells)[0])

ns = "{http://www.w3.org/2000/svg}"
for fit in ([], ["--fit", "sites"]):
    svg = ctx.path("plot", "clip%s.svg" % ("-fit" if fit else ""))
    st, _, err = ctx.run("plot", run + ".txt", run + ".out", "--svg", svg, "--clip", catch, *fit)
    if not ctx.check(st == 0, "plot --clip %s exits 0 (got %d): %s" % (fit, st, err)):
        continue
    root = ET.parse(svg).getroot()
    labels = [t.text for t in root.iter(ns + "text")]
    got = sorted(float(t.rstrip("%")) for t in labels)
    ctx.check(got == weights, "%s: the labels are the cells' weights: %s vs %s" % (fit, got, weights))
    ctx.check(abs(sum(got) - 100) <= 0.05 * len(got) + 1e-9, "%s: the labels add up to 100%%" % fit)
    rings = sum(1 + len(g.interiors) for g in gistest.read_polygons(catch) for g in getattr(g, "geoms", [g]))
    paths = [p.get("d") for p in root.iter(ns + "path") if p.get("stroke") == "#1b5e20"]
    ctx.check(len(paths) == 1 and len(re.findall("M", paths[0])) == rings,
              "%s: the boundary has every ring of the area (%d)" % (fit, rings))
    # The boundary lies inside the picture when the view fits the sites.
    if fit:
        w, h = float(root.get("width")), float(root.get("height"))
        xy = [float(v) for v in re.findall(r"-?\d+\.\d+", paths[0])]
        ctx.check(all(0 <= x <= w for x in xy[0::2]) and all(0 <= y <= h for y in xy[1::2]),
                  "--fit sites: the view holds the whole boundary")

svg = ctx.path("plot", "bad.svg")
st, _, err = ctx.run("plot", run + ".txt", run + ".out", "--svg", svg, "--clip", ctx.path("plot", "none.gpkg"))
ctx.check(st == 1 and "cannot read AREA" in err and not os.path.exists(svg),
          "plot with an unreadable AREA: status 1, message, no picture (%d): %s" % (st, err))

ctx.finish()
