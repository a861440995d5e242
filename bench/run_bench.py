#!/usr/bin/python3
"""Runs the benchmark inputs through bench_driver and prints the table.

Called by run_bench.sh, which builds bench_driver and gen_sites first. For
each input: the library's run (one call of tpeThiessenRun, then the same run
step by step, then the sweep alone), the yardstick's run, a byte comparison of
the two output files, and one line of the table. Then the targets.
"""
import argparse
import os
import platform
import subprocess
import sys

FULL = [("uniform", 10**4), ("uniform", 10**5), ("uniform", 10**6), ("uniform", 10**7),
        ("gauss", 10**6), ("grid", 10**6), ("circle", 10**6),
        ("vline", 10**5), ("vline", 10**6)]
SMALL = [("uniform", 10**4), ("uniform", 10**5)]
# Inputs whose sweep takes minutes (the beach line's search walks a long
# way for points on a circle): the whole run only, once, and no yardstick
# unless asked for.
SLOW = {"circle-1e6"}


def size_name(n):
    e = len(str(n)) - 1
    return f"1e{e}" if n == 10**e else str(n)


def run_driver(driver, mode, sites, out, extra=()):
    r = subprocess.run([driver, mode, sites, out, *extra], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"run_bench: {mode} run on {sites} failed:\n{r.stderr}")
    fields = dict(kv.split("=", 1) for kv in r.stdout.split())
    return {k: (v if k == "mode" else float(v)) for k, v in fields.items()}


def best_of(driver, mode, sites, out, repeat):
    """The fastest of `repeat` runs, each time on its own: the smallest value
    of every timed step, and the writing recomputed from those."""
    runs = [run_driver(driver, mode, sites, out) for _ in range(repeat)]
    best = dict(runs[0])
    for key in ("run", "open", "read", "sort", "setup", "voronoi", "finish", "total", "sweep"):
        best[key] = min(r[key] for r in runs)
    best["rss_kb"] = max(r["rss_kb"] for r in runs)
    best["write"] = best["voronoi"] - best["sweep"] + best["open"] + best["finish"]
    return best


def peer_of(peer, sites, repeat):
    """CGAL's Delaunay triangulation and Voronoi dual of the same sites, in
    memory: the fastest of `repeat` runs."""
    best = None
    for _ in range(repeat):
        r = subprocess.run([peer, sites], capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit(f"run_bench: the CGAL peer failed on {sites}:\n{r.stderr}")
        fields = dict(kv.split("=", 1) for kv in r.stdout.split())
        t = float(fields["cgal"])
        best = t if best is None else min(best, t)
    return best


def same_files(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--small", action="store_true")
    ap.add_argument("--yardstick-max", type=int, default=10**9)
    ap.add_argument("--repeat", type=int, default=1,
                    help="runs per input up to 10^6 sites; each time is the smallest of them")
    ap.add_argument("--peer", default="", help="cgal_peer, when built")
    ap.add_argument("--peer-skipped", default="", help="why there is no CGAL peer")
    ap.add_argument("--slow-in-full", action="store_true",
                    help="give the slow inputs the whole treatment too (yardstick included)")
    a = ap.parse_args()
    driver = os.path.join(a.build, "bench", "bench_driver")
    gen = os.path.join(a.build, "bench", "gen_sites")
    os.makedirs(a.data, exist_ok=True)

    rows = []
    for dist, n in (SMALL if a.small else FULL):
        name = f"{dist}-{size_name(n)}"
        sites = os.path.join(a.data, name + ".txt")
        if not os.path.exists(sites):
            subprocess.run([gen, dist, str(n), sites], check=True)
        lib_out = os.path.join(a.data, name + ".lib.out")
        yard_out = os.path.join(a.data, name + ".yard.out")
        slow = name in SLOW and not a.slow_in_full
        repeat = a.repeat if n <= 10**6 else 1
        if slow:
            lib = run_driver(driver, "lib", sites, lib_out, ["--run-only"])
        else:
            lib = best_of(driver, "lib", sites, lib_out, repeat)
        yard = None
        same = None
        if n <= a.yardstick_max and not slow:
            yard = best_of(driver, "yard", sites, yard_out, repeat)
            same = same_files(lib_out, yard_out)
        for f in (lib_out, yard_out):
            if os.path.exists(f):
                os.remove(f)
        # Collinear sites leave CGAL's triangulation one-dimensional, and its
        # insertion then takes about 20 s at 10^5 sites and grows with the
        # square of the count: the peer is left out there ("-").
        lib["cgal"] = peer_of(a.peer, sites, repeat) if a.peer and dist != "vline" else None
        rows.append((name, n, lib, yard, same))
        print(f"  ran {name}", file=sys.stderr, flush=True)

    print(f"machine: {platform.machine()}, {os.cpu_count()} CPUs, load average "
          f"{os.getloadavg()[0]:.1f} at the end")
    print()
    head = ("input", "run s", "us/site", "Msites/s", "RSS MB", "B/site", "out MB",
            "read", "sort", "sweep", "write", "yard s", "x run", "x read", "x write", "same", "cgal s", "x cgal")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for name, n, lib, yard, same in rows:
        rss = lib["rss_kb"] * 1024
        if lib["sweep"] >= 0:
            sweep, write = f"{lib['sweep']:.3f}", f"{lib['write']:.3f}"
        else:  # run only: the rest of the run is the sweep with its writing
            sweep, write = f"{lib['run'] - lib['read'] - lib['sort']:.3f}*", "*"
        cells = [name, f"{lib['run']:.3f}", f"{lib['run'] / n * 1e6:.3f}", f"{n / lib['run'] / 1e6:.2f}",
                 f"{rss / 2**20:.0f}", f"{rss / n:.0f}", f"{lib['bytes'] / 1e6:.0f}",
                 f"{lib['read']:.3f}", f"{lib['sort']:.3f}", sweep, write]
        if yard is not None:
            cells += [f"{yard['total']:.2f}", f"{yard['total'] / lib['run']:.1f}",
                      f"{yard['read'] / lib['read']:.1f}", f"{yard['write'] / lib['write']:.1f}",
                      "yes" if same else "NO"]
        else:
            cells += ["-", "-", "-", "-", "-"]
        if lib["cgal"] is not None:
            cells += [f"{lib['cgal']:.3f}", f"{lib['cgal'] / lib['run']:.2f}"]
        else:
            cells += ["-", "-"]
        print("| " + " | ".join(cells) + " |")
    print()
    print("run: one call of tpeThiessenRun. read, sort: the reader's two steps. sweep: voronoi with an "
          "edge writer that does nothing. write: voronoi with the real writer minus sweep, plus opening, "
          "closing and the hull ids. yard s: the yardstick's step-by-step total (fgets/sscanf reader, "
          "fprintf writer, the library's sort and sweep). x: yardstick / library. same: the two output "
          "files are identical byte for byte. cgal s: CGAL's Delaunay triangulation of the same sites and its Voronoi dual, in memory, no file (bench/cgal_peer.cpp); x cgal: cgal s / run s. *: whole run only; the sweep column holds the run less reading "
          "and sorting, the sweep and its writing together.")

    by = {name: (n, lib, yard) for name, n, lib, yard, _ in rows}
    if not a.peer:
        print()
        print(f"CGAL peer skipped: {a.peer_skipped or 'not built'}")
    targets = []  # only the targets that the inputs of this run can show
    if "uniform-1e6" in by and by["uniform-1e6"][2] is not None:
        n, lib, yard = by["uniform-1e6"]
        targets.append(f"  10^6 uniform, whole run vs yardstick: {yard['total'] / lib['run']:.1f}x (target >= 10)")
        targets.append(f"  10^6 uniform, reading vs yardstick:   {yard['read'] / lib['read']:.1f}x (target >= 10)")
        targets.append(f"  10^6 uniform, writing vs yardstick:   {yard['write'] / lib['write']:.1f}x (target >= 10)")
        targets.append(f"  10^6 uniform, peak memory: {lib['rss_kb'] * 1024 / n:.0f} bytes per site (target <= about 50)")
    if "uniform-1e6" in by and by["uniform-1e6"][1]["cgal"] is not None:
        lib = by["uniform-1e6"][1]
        targets.append(f"  10^6 uniform, CGAL's diagram alone / our whole run: {lib['cgal'] / lib['run']:.2f}x "
                       "(target > 1)")
    if "uniform-1e7" in by and "uniform-1e5" in by:
        per7 = by["uniform-1e7"][1]["run"] / 10**7
        per5 = by["uniform-1e5"][1]["run"] / 10**5
        targets.append(f"  time per site, 10^7 / 10^5: {per7 / per5:.2f} (target <= 1.25)")
    if "uniform-1e6" in by:
        base = by["uniform-1e6"][1]["run"]
        for other in ("gauss-1e6", "grid-1e6", "circle-1e6"):
            if other in by:
                targets.append(f"  {other}: {by[other][1]['run'] / base:.2f}x the time per site of uniform-1e6")
    for name, limit in (("vline-1e5", 0.5), ("vline-1e6", 15.0), ("circle-1e6", 10.0)):
        if name in by:
            targets.append(f"  {name}: whole run {by[name][1]['run']:.2f} s (target < {limit:g} s)")
    if targets:
        print()
        print("targets:")
        print("\n".join(targets))
    differ = any(same is False for *_, same in rows)
    # One line for the test run's stage summary.
    print(f"summary: {len(rows)} inputs timed ({', '.join(name for name, *_ in rows)}); the outputs "
          f"{'differ from' if differ else 'are identical to'} the yardstick's")
    if differ:
        sys.exit("run_bench: the library's output and the yardstick's differ")


if __name__ == "__main__":
    main()
