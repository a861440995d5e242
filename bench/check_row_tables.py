#!/usr/bin/python3
"""Sites in nearly straight rows at the bottom of the sweep (and uniform sets
for comparison), each output checked against the exact Voronoi diagram of its
single-precision sites; with --old, also against another build's output.

    check_row_tables.py HOST EXACT_CHECK WORK_DIR [--old OLD_HOST] [--jobs N]
                        [--keep] [FAMILY ...]

HOST and OLD_HOST are commands taking SITES OUT (the host of two trees);
EXACT_CHECK is the build's tests/exact_check. Families (all by default):
  transects       200 x 30 sites over 10 km in x, y within +-0.1
  stacks          200 x five such transects 2 km apart
  transect-under  20 x a transect under 10^4 uniform sites
  strips          20 x 1000 sites with y in [0, 0.01)
  strip-under     5 x a strip under 10^5 uniform sites
  tilted          20 x 30 sites on y = 1e-3 x under 10^4 uniform sites
  tilted-jitter   20 x 30 sites on y = 1e-4 x within +-0.1 under 10^4
                  uniform sites
  seeds           40 x 10^5 uniform sites in [0, 1e4)^2 (numpy seeds 0-39)
  centred         5 x 10^5 uniform sites in [-5e3, 5e3)^2
  utm             5 x 10^5 sites over 10 km by 10 km at UTM coordinates
                  (from (500000, 5000000)), two decimals
  utm-1km         the same over 1 km by 1 km
  utm-offset      the utm sets with (500000, 5000000) subtracted
  utm-1km-offset  the utm-1km sets with it subtracted
Coordinates have four decimals (utm two), ids count from 1 (seeds: from 0),
the header is "0 10 0 0 0". Prints a table: files, wrong outputs of HOST
(and of OLD_HOST), files whose bytes differ and of those the ones that only
reorder edge groups. Site files of wrong or changed outputs stay in WORK_DIR
with --keep. Exits 1 when an output of HOST is wrong.
"""
import concurrent.futures
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import same_groups  # noqa: E402


def transect(rng, n=30, y0=0.0):
    return np.column_stack([rng.random(n) * 1e4, y0 + (rng.random(n) * 0.2 - 0.1)])


def cloud(rng, n, ylo=1.0):
    return np.column_stack([rng.random(n) * 1e4, ylo + rng.random(n) * (1e4 - ylo)])


def strip(rng):
    return np.column_stack([rng.random(1000) * 1e4, rng.random(1000) * 0.01])


def tilted(rng):
    x = rng.random(30) * 1e4
    return np.vstack([np.column_stack([x, 1e-3 * x]), cloud(rng, 10000, 11.0)])


def tilted_jitter(rng):
    x = rng.random(30) * 1e4
    return np.vstack([np.column_stack([x, 1e-4 * x + (rng.random(30) * 0.2 - 0.1)]), cloud(rng, 10000, 2.1)])


def utm(rng, side, offset=False):
    # (500000 + x) - 500000 is exact in double, so the printed decimals are
    # those of the utm set less the offset.
    pts = np.column_stack([5e5 + rng.random(100000) * side, 5e6 + rng.random(100000) * side])
    return pts - np.array([5e5, 5e6]) if offset else pts


# name: (files, make(k) -> (points, decimals, first id))
FAMILIES = {
    "transects": (200, lambda k: (transect(np.random.default_rng(1000 + k)), 4, 1)),
    "stacks": (200, lambda k: (np.vstack([transect(r, y0=2000.0 * j) for r in [np.random.default_rng(2000 + k)]
                                          for j in range(5)]), 4, 1)),
    "transect-under": (20, lambda k: (lambda r: (np.vstack([transect(r), cloud(r, 10000)]), 4, 1))(
        np.random.default_rng(3000 + k))),
    "strips": (20, lambda k: (strip(np.random.default_rng(4000 + k)), 4, 1)),
    "strip-under": (5, lambda k: (lambda r: (np.vstack([strip(r), cloud(r, 100000)]), 4, 1))(
        np.random.default_rng(5000 + k))),
    "tilted": (20, lambda k: (tilted(np.random.default_rng(6000 + k)), 4, 1)),
    "tilted-jitter": (20, lambda k: (tilted_jitter(np.random.default_rng(6500 + k)), 4, 1)),
    "seeds": (40, lambda k: (np.random.default_rng(k).random((100000, 2)) * 1e4, 4, 0)),
    "centred": (5, lambda k: (np.random.default_rng(7000 + k).random((100000, 2)) * 1e4 - 5e3, 4, 1)),
    "utm": (5, lambda k: (utm(np.random.default_rng(8000 + k), 1e4), 2, 1)),
    "utm-1km": (5, lambda k: (utm(np.random.default_rng(8000 + k), 1e3), 2, 1)),
    "utm-offset": (5, lambda k: (utm(np.random.default_rng(8000 + k), 1e4, True), 2, 1)),
    "utm-1km-offset": (5, lambda k: (utm(np.random.default_rng(8000 + k), 1e3, True), 2, 1)),
}


def verdict(check, sites, out):
    if not os.path.exists(out):
        return "no output"
    res = subprocess.run([check, sites, out], stdout=subprocess.PIPE, text=True)
    return "right" if res.returncode == 0 else "WRONG"


def one(args, family, k):
    pts, decimals, first = FAMILIES[family][1](k)
    base = os.path.join(args["work"], "%s-%03d" % (family, k))
    sites = base + ".txt"
    fmt = "%d %." + str(decimals) + "f %." + str(decimals) + "f\n"
    with open(sites, "w") as f:
        f.write("0 10 0 0 0\n")
        f.writelines(fmt % (i + first, x, y) for i, (x, y) in enumerate(pts))
    outs = {}
    for tag in ("new", "old"):
        if args[tag] is None:
            continue
        out = base + "." + tag
        subprocess.run(args[tag].split() + [sites, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        outs[tag] = out
    r = {"new": verdict(args["check"], sites, outs["new"])}
    if "old" in outs:
        r["old"] = verdict(args["check"], sites, outs["old"])
        r["kind"] = same_groups.compare(outs["old"], outs["new"])[0]
    keep = args["keep"] and (r["new"] != "right" or r.get("old", "right") != "right" or r.get("kind", 0) != 0)
    for p in [sites] + list(outs.values()):
        if not keep and os.path.exists(p):
            os.remove(p)
    return family, k, r


def main(argv):
    args = {"old": None, "jobs": 4, "keep": False}
    rest = []
    i = 1
    while i < len(argv):
        if argv[i] == "--old":
            args["old"] = argv[i + 1]
            i += 2
        elif argv[i] == "--jobs":
            args["jobs"] = int(argv[i + 1])
            i += 2
        elif argv[i] == "--keep":
            args["keep"] = True
            i += 1
        else:
            rest.append(argv[i])
            i += 1
    if len(rest) < 3:
        sys.stderr.write(__doc__)
        return 2
    args["new"], args["check"], args["work"] = rest[:3]
    families = rest[3:] or list(FAMILIES)
    for f in families:
        if f not in FAMILIES:
            sys.stderr.write("unknown family %s\n" % f)
            return 2
    os.makedirs(args["work"], exist_ok=True)
    results = {f: [] for f in families}
    with concurrent.futures.ThreadPoolExecutor(args["jobs"]) as pool:
        futures = [pool.submit(one, args, f, k) for f in families for k in range(FAMILIES[f][0])]
        for fut in concurrent.futures.as_completed(futures):
            f, k, r = fut.result()
            results[f].append((k, r))
    old = args["old"] is not None
    print("| family | files | wrong |" + (" wrong before | bytes changed | of those, reordered only |" if old else ""))
    print("|---|---|---|" + ("---|---|---|" if old else ""))
    bad = 0
    for f in families:
        rs = [r for _, r in sorted(results[f])]
        wrong = sum(r["new"] != "right" for r in rs)
        bad += wrong
        line = "| %s | %d | %d |" % (f, len(rs), wrong)
        if old:
            line += " %d | %d | %d |" % (sum(r["old"] != "right" for r in rs), sum(r["kind"] > 0 for r in rs),
                                         sum(r["kind"] == 1 for r in rs))
        print(line)
        for k, r in sorted(results[f]):
            if r["new"] != "right" or (old and r["kind"] == 2 and r["old"] == "right"):
                print("    %s %d: %s%s" % (f, k, r["new"], (", before %s, bytes %s" % (
                    r["old"], ("same", "reordered", "different")[r["kind"]])) if old else ""))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
