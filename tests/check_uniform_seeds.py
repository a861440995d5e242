#!/usr/bin/python3
"""Runs the host on uniform site sets and checks each output against the
exact Voronoi diagram of its single-precision sites (exact_check).

    check_uniform_seeds.py HOST EXACT_CHECK WORK_DIR [--n N] [SEED ...]

Each set is numpy's default_rng(SEED).random((N, 2)) * 1e4 written with four
decimals (ids from 0, header "0 10 0 0 0"); N is 10^5 unless given, the
seeds 0 to 39 unless given. Prints one line per seed and a summary; exits 1
when any output is wrong, 77 when numpy is missing.
"""
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    print("numpy is missing (Debian: python3-numpy): not checked")
    sys.exit(77)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    host, check, work = argv[1:4]
    rest = argv[4:]
    n = 100000
    if len(rest) >= 2 and rest[0] == "--n":
        n = int(rest[1])
        rest = rest[2:]
    seeds = [int(s) for s in rest] or list(range(40))
    os.makedirs(work, exist_ok=True)
    wrong = []
    for seed in seeds:
        sites = os.path.join(work, "uniform-%d-s%d.txt" % (n, seed))
        out = os.path.join(work, "uniform-%d-s%d.out" % (n, seed))
        pts = np.random.default_rng(seed).random((n, 2)) * 1e4
        with open(sites, "w") as f:
            f.write("0 10 0 0 0\n")
            f.writelines("%d %.4f %.4f\n" % (i, x, y) for i, (x, y) in enumerate(pts))
        run = subprocess.run([host, sites, out], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            print("seed %d: the host failed (status %d): %s" % (seed, run.returncode, run.stderr.strip()))
            wrong.append(seed)
            continue
        res = subprocess.run([check, sites, out], stdout=subprocess.PIPE, text=True)
        lines = res.stdout.splitlines()
        print("seed %d: %s" % (seed, lines[0] if lines else "no verdict"))
        for line in lines[1:6]:
            print("   " + line)
        if res.returncode != 0:
            wrong.append(seed)
        else:
            os.remove(sites)
            os.remove(out)
    print("summary: %d of %d uniform sets of %d sites right%s" % (
        len(seeds) - len(wrong), len(seeds), n, "; wrong: " + " ".join(map(str, wrong)) if wrong else ""))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
