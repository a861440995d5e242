"""The table of site sets whose cells must tile the clip window exactly.

Usage: tiling_table.py HOST WORKDIR [NAME-PREFIX...]
Writes each case's site file into WORKDIR, runs `HOST SITES OUT`, then
`HOST polygons SITES OUT -o CELLS.geojson`, and checks the cells with
check_tiling.py (shapely, scipy). Prints one line per case and exits 1 when
any case fails, 77 when shapely or scipy cannot be imported (the reason on
stdout).

The clip window is derived here from the site file as a run derives it
(single-precision numbers, the buffer factor, the square margin), so the
check does not take the window from the command it checks.
"""
import math
import os
import random
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def clip_window(header, sites):
    """The clip window of a run on this site file, the run's buffer factor
    at its initial value 2.0 for a header that gives the window."""
    kind, numbers = header
    buffer = 2.0
    if kind == 0:
        buffer = f32(numbers[0]) / 100 + 1
        xs = [f32(float("%.9g" % x)) for _, x, _ in sites]  # as written to the file
        ys = [f32(float("%.9g" % y)) for _, _, y in sites]
        xmin, xmax, ymin, ymax = min(xs), max(xs), min(ys), max(ys)
        k = 2 * buffer
        xmin = xmin - abs(xmax - xmin) * k
        xmax = xmax + abs(xmax - xmin) * k
        ymin = ymin - abs(ymax - ymin) * k
        ymax = ymax + abs(ymax - ymin) * k
    else:
        xmin, ymin, xmax, ymax = (f32(v) for v in numbers)
    dx, dy = xmax - xmin, ymax - ymin
    d = (max(dx, dy) - min(dx, dy)) * buffer / 2.5
    return (xmin - d, ymin - d, xmax + d, ymax + d)


# --- the site sets -------------------------------------------------------

def uniform(seed, n, x0, x1, y0, y1):
    rng = random.Random(seed)
    return [(i + 1, rng.uniform(x0, x1), rng.uniform(y0, y1)) for i in range(n)]


def circle(n, r=1000.0, cx=0.0, cy=0.0):
    return [(i + 1, cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n))
            for i in range(n)]


def grid(nx, ny, step, x0=0.0, y0=0.0):
    return [(i * ny + j + 1, x0 + i * step, y0 + j * step) for i in range(nx) for j in range(ny)]


def rings(seed, counts, jitter):
    """Concentric rings of sites about (0, 0), the angles of each ring
    random, each radius moved by up to jitter (relative): nearly cocircular
    quadruples everywhere, degenerate vertices on every ring."""
    rng = random.Random(seed)
    sites, k = [], 1
    for ring, n in enumerate(counts):
        r = 10.0 * (ring + 1)
        phase = rng.uniform(0, 2 * math.pi)
        for i in range(n):
            a = phase + 2 * math.pi * i / n
            rr = r * (1 + rng.uniform(-jitter, jitter))
            sites.append((k, rr * math.cos(a), rr * math.sin(a)))
            k += 1
    return sites


def square_rings(seed, n):
    """Sites on the sides of nested squares with random offsets: four
    nearly cocircular sites at every corner."""
    rng = random.Random(seed)
    sites, k = [], 1
    for ring in range(1, n + 1):
        for t in range(4 * ring):
            side, off = divmod(t, ring)
            u = -ring + 2 * off
            p = [(u, -ring), (ring, u), (-u, ring), (-ring, -u)][side]
            sites.append((k, p[0] + rng.uniform(-1e-6, 1e-6), p[1] + rng.uniform(-1e-6, 1e-6)))
            k += 1
    return sites


def clusters(seed, n):
    """Tight clusters (spread 0.01) far apart (1000): the window is large,
    the cells are a few single-precision steps wide."""
    rng = random.Random(seed)
    sites = []
    for i in range(n):
        c = rng.randint(0, 4)
        sites.append((i + 1, c * 1000 + rng.gauss(0, 0.01), c * 500 + rng.gauss(0, 0.01)))
    return sites


def with_duplicates(seed, n):
    rng = random.Random(seed)
    base = uniform(seed, n, 0, 100, 0, 100)
    sites = list(base)
    for j in range(n // 5):
        _, x, y = base[rng.randrange(n)]
        sites.append((n + j + 1, x, y))
    rng.shuffle(sites)
    return sites


# Five nearly collinear sites of mixed scale: the single-precision event
# priorities put the vertices of their thin triangles out of order, so the
# run's edges cross.
COLLINEAR_FIVE = [(1, 512.917466, 512.91734), (2, 0.000551835991, 0.000551836338), (3, 92.6162542, 92.6161902),
                  (4, 0.000572143083, 0.000572142631), (5, 0.00329129489, 0.00329129465)]
COLLINEAR_FIVE_B = [(1, 0.486386956, 0.486386864), (2, 0.1933635, 0.193363417), (3, 307.125022, 307.124779),
                    (4, 0.486553894, 0.486554054), (5, 915.468081, 915.468546)]

def nearly_collinear(seed, n, spread=1e-6):
    """n sites of mixed scale (10^-4 to 10^3 along the line) on a slanted
    line, each moved off it by up to spread of its distance from (0, 0)."""
    rng = random.Random(seed)
    slope = rng.uniform(0.05, 2.0)
    sites = []
    for i in range(n):
        x = 10 ** rng.uniform(-4, 3)
        sites.append((i + 1, x, x * slope * (1 + rng.uniform(-spread, spread))))
    return sites


ADVERSARIAL = (
    # Circles far from the origin, small and large against the offset.
    [("circle_off%g_r%g_n%d" % (off, r, n), (0, (10, 0, 0, 0)), circle(n, r, off, off))
     for off in (1e4, -1e4) for r in (1.0, 100.0, 1e4) for n in (12, 37, 100)]
    # Nearly collinear sets, 5 to 60 sites, spreads of 1e-6 and 1e-7.
    + [("nearly_collinear_%d_s%d_%g" % (n, seed, spread), (0, (10, 0, 0, 0)), nearly_collinear(seed, n, spread))
       for n in (5, 7, 10, 16, 25, 45, 60) for seed in (1, 2, 3) for spread in (1e-6, 1e-7)]
    # 10^3 sites in 100 m at UTM northings, with a window given and derived.
    + [("utm_cluster_s%d" % seed, (0, (10, 0, 0, 0)), uniform(seed, 1000, 500000, 500100, 5200000, 5200100))
       for seed in (41, 42)]
    + [("utm_cluster_window", (1, (499900, 5199900, 500200, 5200200)),
        uniform(43, 1000, 500000, 500100, 5200000, 5200100))]
    # Cocircular grids: every vertex of four cells, near and far from (0, 0).
    + [("cocircular_grid_%d_%g" % (n, off), (0, (10, 0, 0, 0)), grid(n, n, step, off, off))
       for n, step, off in ((15, 1.0, 0.0), (15, 1.0, 1e4), (20, 0.5, 5e6), (10, 0.25, 3e4))]
)

CASES = [
    # name, header (type, four numbers), sites
    ("gauges300", (0, (10, 0, 0, 0)), uniform(300, 300, 450000, 550000, 5150000, 5250000)),
    ("gauges300_window", (1, (440000, 5140000, 560000, 5260000)),
     uniform(301, 300, 450000, 550000, 5150000, 5250000)),
    ("projected10k", (0, (5, 0, 0, 0)), uniform(10000, 10000, 450000, 550000, 5150000, 5250000)),
    ("latlong", (0, (10, 0, 0, 0)), uniform(4326, 2000, 5.0, 15.0, 45.0, 55.0)),
    ("latlong_window", (1, (-180, -90, 180, 90)), uniform(4327, 2000, -179.9, 179.9, -89.9, 89.9)),
] + [("circle%d" % n, (0, (10, 0, 0, 0)), circle(n)) for n in range(9, 61)] + [
    ("circle_projected40", (0, (10, 0, 0, 0)), circle(40, 5000.0, 500000.0, 5200000.0)),
    ("grid", (0, (10, 0, 0, 0)), grid(12, 9, 10.0)),
    ("grid_projected", (1, (499000, 5199000, 501200, 5201200)), grid(20, 20, 100.0, 499000.0, 5199000.0)),
    ("rings", (0, (10, 0, 0, 0)), rings(7, [6, 12, 18, 24, 30, 36], 1e-7)),
    ("rings_exact", (0, (10, 0, 0, 0)), rings(8, [8, 16, 32, 64], 0.0)),
    ("square_rings", (0, (10, 0, 0, 0)), square_rings(9, 8)),
    ("collinear_five", (0, (10, 0, 0, 0)), COLLINEAR_FIVE),
    ("collinear_five_b", (0, (10, 0, 0, 0)), COLLINEAR_FIVE_B),
    ("large_small_spread", (0, (10, 0, 0, 0)), uniform(12, 150, 8.0e6, 8.0e6 + 500, 6.0e6, 6.0e6 + 500)),
    ("large_grid_small_spread", (0, (10, 0, 0, 0)), grid(8, 8, 1.0, 4.0e6, 4.0e6)),
    ("duplicates", (0, (10, 0, 0, 0)), with_duplicates(13, 200)),
    ("clusters", (0, (10, 0, 0, 0)), clusters(14, 300)),
] + ADVERSARIAL


def write_sites(path, header, sites):
    kind, nums = header
    with open(path, "w") as f:
        f.write("%d %s\n" % (kind, " ".join(repr(float(v)) for v in nums)))
        for sid, x, y in sites:
            f.write("%d %.9g %.9g\n" % (sid, x, y))


def have_checkers():
    """Whether shapely and scipy import; as root, installs the Debian
    packages first when they are missing."""
    def imports():
        try:
            import scipy.spatial  # noqa: F401
            import shapely  # noqa: F401
            return True
        except ImportError:
            return False
    if imports():
        return True
    if os.geteuid() != 0:
        return False
    deps = os.path.join(HERE, "..", "scripts", "deps.sh")
    if subprocess.run([deps, "python3-shapely", "python3-scipy"]).returncode != 0:
        return False
    import importlib
    importlib.invalidate_caches()
    return imports()


def main():
    host, work = sys.argv[1], sys.argv[2]
    prefixes = sys.argv[3:]
    if not have_checkers():
        print("shapely or scipy is not installed and cannot be installed here (Debian packages "
              "python3-shapely, python3-scipy): tiling check skipped")
        return 77
    sys.path.insert(0, HERE)
    import check_tiling

    os.makedirs(work, exist_ok=True)
    failed = 0
    for name, header, sites in CASES:
        if prefixes and not any(name.startswith(p) for p in prefixes):
            continue
        base = os.path.join(work, name)
        write_sites(base + ".sites", header, sites)
        run = subprocess.run([host, base + ".sites", base + ".out"], capture_output=True, text=True)
        cells = subprocess.run([host, "polygons", base + ".sites", base + ".out", "-o", base + ".geojson"],
                               capture_output=True, text=True)
        faults = []
        if run.returncode != 0:
            faults.append("the run exits %d: %s" % (run.returncode, run.stderr.strip()))
        elif cells.returncode != 0:
            faults.append("polygons exits %d: %s" % (cells.returncode, cells.stderr.strip()[:400]))
        else:
            try:
                faults = check_tiling.check(base + ".geojson", base + ".sites", clip_window(header, sites))
            except Exception as e:  # a file that does not even parse
                faults = ["%s: %s" % (type(e).__name__, e)]
        print(name, "ok" if not faults else "FAIL " + "; ".join(faults[:6]))
        sys.stdout.flush()
        failed += bool(faults)
    print("%d case(s) failed" % failed if failed else "all cases tile the clip window")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
