#!/usr/bin/python3
"""Writes a made-up year of daily rainfall at the example gauges
(examples/gauges.geojson) as examples/rain.csv, in the wide layout: the
date, then one column per gauge code. Rain falls in storms that move across
the area, more of it in the west and on higher gauges; gauges go missing as
they do: 4105 is out for six weeks in spring, 4112 stops in October, 4108
writes -9999 for a broken day now and then, and a few values are empty or NA.
Column 4199 is a gauge that the gauge layer lacks (thiessen series reports
it and leaves it out). The script is deterministic: running it again gives
the same file."""
import datetime
import json
import math
import os
import random

here = os.path.dirname(os.path.abspath(__file__))
random.seed(25)
with open(os.path.join(here, "gauges.geojson")) as f:
    feats = json.load(f)["features"]
gauges = [(f["properties"]["code"], f["geometry"]["coordinates"], f["properties"]["elev_m"]) for f in feats]
x0 = min(c[0] for _, c, _ in gauges)
x1 = max(c[0] for _, c, _ in gauges)

day0 = datetime.date(2023, 1, 1)
rows = []
wet = False
for d in range(365):
    date = day0 + datetime.timedelta(days=d)
    season = 1 + 0.4 * math.cos(2 * math.pi * (d - 20) / 365)
    wet = random.random() < (0.6 if wet else 0.3) * season
    depth = random.expovariate(1 / 6.0) * season if wet else 0.0
    # The storm's centre drifts from west to east over the day.
    centre = x0 + random.uniform(-0.2, 0.8) * (x1 - x0)
    row = [date.isoformat()]
    for code, (x, y), elev in gauges:
        if depth == 0:
            v = 0.0 if random.random() < 0.9 else round(random.uniform(0, 0.4), 1)
        else:
            near = math.exp(-((x - centre) / (x1 - x0)) ** 2 * 3)
            v = round(depth * (0.5 + near) * (1 + (elev - 250) / 400) * random.uniform(0.7, 1.3), 1)
        text = repr(v)
        if code == 4105 and 75 <= d < 117:
            text = ""
        elif code == 4112 and d >= 273:
            text = "NA"
        elif code == 4108 and random.random() < 0.04:
            text = "-9999"
        elif random.random() < 0.01:
            text = ""
        row.append(text)
    row.append(repr(round(depth, 1)))  # gauge 4199, not in the gauge layer
    rows.append(row)

with open(os.path.join(here, "rain.csv"), "w") as f:
    f.write(",".join(["date"] + [str(code) for code, _, _ in gauges] + ["4199"]) + "\n")
    for row in rows:
        f.write(",".join(row) + "\n")
