#!/usr/bin/python3
"""The speed targets, measured in one interleaved run.

    targets_bench.py --bench DIR --data DIR [--rounds 5] [--no-1e7]
                     [--plain-check]

DIR is a Release build with -DTHIESSEN_BENCH=ON (bench_driver, gen_sites,
cgal_peer, beach_driver). Every round runs each step once, the steps in a
different order each round (rotated), so that all of them meet the same
load of a shared machine:

    lib uniform 10^5, 10^6, 10^7   the whole run (one call of tpeThiessenRun)
    lib circle 10^6, vline 10^5    the whole run
    cgal uniform 10^6              CGAL's triangulation and dual, in memory
    yard uniform 10^6              the stdio yardstick, step by step

and prints the median and minimum seconds of each step and the ratios of
the medians that the targets name, with the load average before and after.
Before each step the kernel writes back what earlier steps wrote (sync;
--no-sync leaves that out). --plain-check runs the circle once more with the plain walk only
(beach_driver --plain) and compares its output with the library's, byte
for byte (two minutes or more). Without cgal_peer in DIR (a build that
did not find CGAL) the CGAL step is left out and the table says so. The
script fails when two outputs that must be equal differ.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def fields(out):
    return dict(kv.split("=", 1) for kv in out.split())


def run(cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"targets_bench: {' '.join(cmd)} failed:\n{r.stderr}")
    return fields(r.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", required=True, help="the build's bench folder")
    ap.add_argument("--data", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--no-1e7", action="store_true")
    ap.add_argument("--plain-check", action="store_true")
    ap.add_argument("--no-sync", action="store_true", help="no write-back of the files before each step")
    a = ap.parse_args()
    b = a.bench
    os.makedirs(a.data, exist_ok=True)
    inputs = [("uniform", 10**5), ("uniform", 10**6), ("circle", 10**6), ("vline", 10**5)]
    if not a.no_1e7:
        inputs.append(("uniform", 10**7))
    path = {}
    for dist, n in inputs:
        name = f"{dist}-1e{len(str(n)) - 1}"
        p = os.path.join(a.data, name + ".txt")
        if not os.path.exists(p):
            subprocess.run([os.path.join(b, "gen_sites"), dist, str(n), p], check=True)
        path[name] = p
    out = os.path.join(a.data, "targets.out")
    yard_out = os.path.join(a.data, "targets.yard.out")
    circle_out = os.path.join(a.data, "targets.circle.out")

    def lib(name, keep=None):
        return lambda: float(run([os.path.join(b, "bench_driver"), "lib", path[name], keep or out,
                                  "--run-only"])["run"])

    def cgal():
        return float(run([os.path.join(b, "cgal_peer"), path["uniform-1e6"]])["cgal"])

    def yard():
        return float(run([os.path.join(b, "bench_driver"), "yard", path["uniform-1e6"], yard_out])["total"])

    steps = [("lib uniform-1e5", lib("uniform-1e5")), ("lib uniform-1e6", lib("uniform-1e6")),
             ("lib circle-1e6", lib("circle-1e6", circle_out)), ("lib vline-1e5", lib("vline-1e5")),
             ("cgal uniform-1e6", cgal), ("yard uniform-1e6", yard)]
    have_cgal = os.path.exists(os.path.join(b, "cgal_peer"))
    if not have_cgal:
        steps = [st for st in steps if not st[0].startswith("cgal")]
    if not a.no_1e7:
        steps.append(("lib uniform-1e7", lib("uniform-1e7")))
    times = {s: [] for s, _ in steps}
    load_before = load()
    for r in range(a.rounds):
        print(f"  round {r + 1} of {a.rounds} (load {load()})", file=sys.stderr)
        k = r % len(steps)
        for name, fn in steps[k:] + steps[:k]:
            # The outputs of the steps before (up to 3.8 GB) are written back
            # first, so that no step pays for another's write-back.
            if not a.no_sync:
                os.sync()
            times[name].append(fn())
    load_after = load()
    # The yardstick's output and the library's must be equal.
    run([os.path.join(b, "bench_driver"), "lib", path["uniform-1e6"], out, "--run-only"])
    same_yard = filecmp.cmp(out, yard_out, shallow=False)
    same_plain = None
    if a.plain_check:
        plain_out = os.path.join(a.data, "targets.plain.out")
        run([os.path.join(b, "beach_driver"), path["circle-1e6"], plain_out, "--plain"])
        same_plain = filecmp.cmp(circle_out, plain_out, shallow=False)
        os.remove(plain_out)
    for f in (out, yard_out, circle_out):
        if os.path.exists(f):
            os.remove(f)

    med = {s: statistics.median(v) for s, v in times.items()}
    print(f"{a.rounds} interleaved rounds, {os.cpu_count()} CPUs, load average {load_before} before, "
          f"{load_after} after\n")
    print("| step | median s | min s |")
    print("|---|---|---|")
    for s, _ in steps:
        print(f"| {s} | {med[s]:.3f} | {min(times[s]):.3f} |")
    print()
    print("| target | ratio of the medians | goal |")
    print("|---|---|---|")
    u6 = med["lib uniform-1e6"]
    print(f"| circle 10^6 / uniform 10^6 | {med['lib circle-1e6'] / u6:.2f} | <= 10 |")
    print(f"| vline 10^5 / uniform 10^5 | {med['lib vline-1e5'] / med['lib uniform-1e5']:.2f} | <= 5 |")
    if have_cgal:
        print(f"| CGAL / our whole run, uniform 10^6 | {med['cgal uniform-1e6'] / u6:.2f} | >= 1.5 |")
    else:
        print("| CGAL / our whole run, uniform 10^6 | not run: no cgal_peer in this build (CGAL not found) | >= 1.5 |")
    print(f"| yardstick / our whole run, uniform 10^6 | {med['yard uniform-1e6'] / u6:.2f} | >= 12 (quiet) |")
    if not a.no_1e7:
        per7 = med["lib uniform-1e7"] / 1e7
        per5 = med["lib uniform-1e5"] / 1e5
        print(f"| time per site, 10^7 / 10^5 | {per7 / per5:.2f} | <= 1.25 |")
    print()
    print(f"yardstick output identical to the library's: {'yes' if same_yard else 'NO'}")
    if same_plain is not None:
        print(f"circle 10^6: blocks' output identical to the plain walk's: {'yes' if same_plain else 'NO'}")
    if not same_yard or same_plain is False:
        sys.exit(1)


if __name__ == "__main__":
    main()
