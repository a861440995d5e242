#!/usr/bin/python3
"""Writes site files for the cross-platform comparison runs.

    gensites.py DIR                      the standard set of site files in DIR
    gensites.py --one DIST N SEED FILE   one site file (DIST as in DISTRIBUTIONS,
                                         or numpy-uniform)

Every file is a pure function of its name's parameters (its own seeded
generator), so the Linux and the Windows builds read the same bytes.
"""
import math
import os
import random
import sys


def uniform(rng, n):
    """Sites spread evenly over a square, three decimals."""
    return [("%.3f" % (rng.random() * 1000.0), "%.3f" % (rng.random() * 1000.0)) for _ in range(n)]


def clustered(rng, n):
    """Sites in tight Gaussian clusters of very different spreads."""
    centres = [(rng.uniform(-5e4, 5e4), rng.uniform(-5e4, 5e4), 10.0 ** rng.uniform(-1, 3))
               for _ in range(max(1, n // 500))]
    out = []
    for _ in range(n):
        cx, cy, s = centres[rng.randrange(len(centres))]
        out.append((repr(rng.gauss(cx, s)), repr(rng.gauss(cy, s))))
    return out


def grid(rng, n):
    """A square grid (every cell corner is shared by four sites), visited in
    a shuffled order, in steps of 0.25."""
    side = max(2, int(math.isqrt(n)))
    pts = [("%g" % (i * 0.25), "%g" % (j * 0.25)) for i in range(side) for j in range(side)]
    rng.shuffle(pts)
    return pts[:n]


def circle(rng, n):
    """Sites on one circle (and its centre), all nearly cocircular once
    rounded to single precision."""
    out = [("0", "0")]
    for k in range(n - 1):
        a = 2.0 * math.pi * k / (n - 1)
        out.append(("%.9g" % (500.0 * math.cos(a)), "%.9g" % (500.0 * math.sin(a))))
    rng.shuffle(out)
    return out


def duplicates(rng, n):
    """Sites drawn from a small pool of positions, so most repeat an earlier
    one; small integers, many on shared rows and columns."""
    pool = [(str(rng.randrange(0, 60)), str(rng.randrange(0, 60))) for _ in range(max(3, n // 4))]
    return [pool[rng.randrange(len(pool))] for _ in range(n)]


def line(rng, n):
    """Sites on one horizontal line, then a few off it."""
    out = [("%.2f" % rng.uniform(-100, 100), "7.5") for _ in range(n)]
    for _ in range(min(3, n)):
        out[rng.randrange(n)] = ("%.2f" % rng.uniform(-100, 100), "%.2f" % rng.uniform(-50, 50))
    return out


def row(rng, n, y0=0.0, jitter=0.1, slope=0.0):
    """n sites over 10 km in x, y = y0 + slope * x within +-jitter, four
    decimals: a transect of gauges, with circles centred far below it."""
    out = []
    for _ in range(n):
        x = rng.random() * 1e4
        out.append(("%.4f" % x, "%.4f" % (y0 + slope * x + rng.uniform(-jitter, jitter))))
    return out


def cloud(rng, n, ylo):
    """n sites uniform over [0, 1e4) x [ylo, 1e4), four decimals."""
    return [("%.4f" % (rng.random() * 1e4), "%.4f" % (ylo + rng.random() * (1e4 - ylo))) for _ in range(n)]


def transects(rng, n):
    """Five transects of n / 5 sites, 2 km apart."""
    return [p for k in range(5) for p in row(rng, n // 5, y0=2000.0 * k)]


def strip(rng, n):
    """A strip: n sites with y in [0, 0.01)."""
    return row(rng, n, y0=0.005, jitter=0.005)


def row_under(rng, n):
    """A transect of 30 sites under n - 30 uniform sites."""
    return row(rng, 30) + cloud(rng, n - 30, 1.0)


def tilted_under(rng, n):
    """A row of 30 sites on y = 1e-3 x under n - 30 uniform sites."""
    return row(rng, 30, jitter=0.0, slope=1e-3) + cloud(rng, n - 30, 11.0)


def tilted_jitter_under(rng, n):
    """A row of 30 sites on y = 1e-4 x within +-0.1 under n - 30 uniform
    sites."""
    return row(rng, 30, slope=1e-4) + cloud(rng, n - 30, 2.1)


def uniform4(rng, n):
    """Sites uniform over [0, 1e4)^2 with four decimals."""
    return cloud(rng, n, 0.0)


DISTRIBUTIONS = {
    "uniform": uniform,
    "clustered": clustered,
    "grid": grid,
    "circle": circle,
    "duplicates": duplicates,
    "line": line,
    "transect": row,
    "transects": transects,
    "strip": strip,
    "row-under": row_under,
    "tilted-under": tilted_under,
    "tilted-jitter-under": tilted_jitter_under,
    "uniform4": uniform4,
}


def site_lines(rng, pts, varied):
    """The site lines; with varied, ids in decimal, hexadecimal and octal,
    tabs and extra blanks between fields, CRLF line ends on some lines, and
    halfway a line holding a Ctrl-Z byte (the end-of-file mark of text-mode
    reads on Windows), which the reader drops like any other bad line."""
    out = []
    for i, (x, y) in enumerate(pts):
        ident = i + 1
        if not varied:
            out.append("%d %s %s\n" % (ident, x, y))
            continue
        r = rng.randrange(6)
        ids = ("%d" % ident, "0x%x" % ident, "0%o" % ident, "-%d" % ident, "%d" % ident, "+%d" % ident)[r]
        sep = (" ", "\t", "  ", " \t ")[rng.randrange(4)]
        end = "\r\n" if rng.randrange(3) == 0 else "\n"
        out.append("%s%s%s%s%s%s" % ("  " if r == 4 else "", ids, sep, x, sep, y) + end)
    if varied:
        out.insert(len(out) // 2, "\x1a\n")
    return out


def write_numpy_uniform(path, n, seed):
    """The uniform set of tests/check_uniform_seeds.py: numpy's
    default_rng(seed).random((n, 2)) * 1e4, four decimals, ids from 0."""
    import numpy as np

    pts = np.random.default_rng(seed).random((n, 2)) * 1e4
    with open(path, "w", newline="") as f:
        f.write("0 10 0 0 0\n")
        f.writelines("%d %.4f %.4f\n" % (i, x, y) for i, (x, y) in enumerate(pts))


def write_file(path, dist, n, seed, header=None, varied=False):
    """Writes one site file: the header (boundary type 0 with a 10 % buffer
    unless given) and n site lines of the distribution."""
    if dist == "numpy-uniform":
        write_numpy_uniform(path, n, seed)
        return
    rng = random.Random("%s-%d-%d" % (dist, n, seed))
    pts = DISTRIBUTIONS[dist](rng, n)
    with open(path, "w", newline="") as f:
        f.write(header if header is not None else "0 10 0 0 0\n")
        f.writelines(site_lines(rng, pts, varied))


# The standard set: name, distribution, sites, seed, header, varied lines.
SUITE = [
    ("uniform-10", "uniform", 10, 1, None, False),
    ("uniform-1000", "uniform", 1000, 2, None, False),
    ("uniform-100000", "uniform", 100000, 3, None, False),
    ("uniform-5000-varied", "uniform", 5000, 4, "0 25.5 0 0 0\r\n", True),
    ("uniform-20000-window", "uniform", 20000, 5, "1 -100 -50 1200 900\n", False),
    ("clustered-2000", "clustered", 2000, 6, None, False),
    ("clustered-100000", "clustered", 100000, 7, "0 0 0 0 0\n", False),
    ("grid-400", "grid", 400, 8, None, False),
    ("grid-90000", "grid", 90000, 9, "0 5 0 0 0\n", False),
    ("circle-64", "circle", 64, 10, None, False),
    ("circle-20000", "circle", 20000, 11, "1 -600 -600 600 600\n", False),
    ("duplicates-3000", "duplicates", 3000, 12, None, True),
    ("duplicates-100000", "duplicates", 100000, 13, None, False),
    ("line-50", "line", 50, 14, None, False),
    # Nearly straight rows at the bottom of the sweep, whose event priorities
    # cancel in single precision: seeds whose events are queued by the
    # cancellation-free priority (all but the row on y = 1e-3 x gave a wrong
    # diagram with the cancelling one).
    ("transect-30", "transect", 30, 15, None, False),
    ("transects-150", "transects", 150, 16, None, False),
    ("strip-1000", "strip", 1000, 17, None, False),
    ("row-under-10000", "row-under", 10000, 18, None, False),
    ("tilted-under-10000", "tilted-under", 10000, 19, None, False),
    ("tilted-jitter-under-10000", "tilted-jitter-under", 10000, 21, None, False),
    ("uniform4-100000", "uniform4", 100000, 31, None, False),
    # Seed 9 of the uniform sets at 10^5 (numpy's generator), 706 false
    # neighbour pairs with the cancelling priority.
    ("numpy-uniform-100000-s9", "numpy-uniform", 100000, 9, None, False),
]


def main(argv):
    if len(argv) == 6 and argv[1] == "--one":
        write_file(argv[5], argv[2], int(argv[3]), int(argv[4]))
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, dist, n, seed, header, varied in SUITE:
        write_file(os.path.join(argv[1], name + ".txt"), dist, n, seed, header, varied)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
