#!/usr/bin/python3
"""Interleaved timing of two builds of bench_driver on the same site files.

    ab_bench.py --a OLD_DRIVER --b NEW_DRIVER --gen GEN_SITES --data DIR
                [--inputs uniform-1e6,gauss-1e6,grid-1e6] [--rounds 7]
                [--cpus 0,1] [--cpus-a LIST] [--cpus-b LIST] [--outputs-may-differ]

Each round runs A then B on every input (B first on odd rounds), so both
builds meet the same load of a shared machine. Prints, per input, the median
and the minimum of the whole run, of the sweep alone and of the writing for
each build, and the ratios A / B of the medians (above 1: B is faster).
--cpus pins both builds to those CPUs (taskset); --cpus-a and --cpus-b pin
one build only (e.g. the new build on two CPUs against the old one on all
of them). The script fails when the
two builds write different outputs for any input, unless
--outputs-may-differ is given (for builds on either side of a change that
was meant to change bytes); it then names the inputs whose outputs differ.
"""
import argparse
import os
import statistics
import subprocess
import sys


def parse_input(name):
    dist, size = name.split("-")
    return dist, int(float(size))


def run(driver, sites, out, cpus):
    cmd = [driver, "lib", sites, out]
    if cpus:
        cmd = ["taskset", "-c", cpus] + cmd
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"ab_bench: {driver} on {sites} failed:\n{r.stderr}")
    fields = dict(kv.split("=", 1) for kv in r.stdout.split())
    return {k: float(v) for k, v in fields.items() if k != "mode"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", required=True, help="bench_driver of the tree before")
    ap.add_argument("--b", required=True, help="bench_driver of the tree after")
    ap.add_argument("--gen", required=True, help="gen_sites")
    ap.add_argument("--data", required=True)
    ap.add_argument("--inputs", default="uniform-1e6,gauss-1e6,grid-1e6")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--cpus", default="")
    ap.add_argument("--cpus-a", default="")
    ap.add_argument("--cpus-b", default="")
    ap.add_argument("--outputs-may-differ", action="store_true")
    a = ap.parse_args()
    cpus = {"a": a.cpus_a or a.cpus, "b": a.cpus_b or a.cpus}
    os.makedirs(a.data, exist_ok=True)
    names = a.inputs.split(",")
    times = {(n, w): [] for n in names for w in "ab"}
    differ = []
    for name in names:
        sites = os.path.join(a.data, name + ".txt")
        if not os.path.exists(sites):
            dist, n = parse_input(name)
            subprocess.run([a.gen, dist, str(n), sites], check=True)
    for r in range(a.rounds):
        for name in names:
            sites = os.path.join(a.data, name + ".txt")
            outs = {w: os.path.join(a.data, f"{name}.{w}.out") for w in "ab"}
            for w in ("ab" if r % 2 == 0 else "ba"):
                times[(name, w)].append(run(a.a if w == "a" else a.b, sites, outs[w], cpus[w]))
            if r == 0 and subprocess.run(["cmp", "-s", outs["a"], outs["b"]]).returncode != 0:
                if not a.outputs_may_differ:
                    sys.exit(f"ab_bench: the outputs of {name} differ")
                differ.append(name)
            for f in outs.values():
                os.remove(f)
        print(f"  round {r + 1} of {a.rounds}", file=sys.stderr, flush=True)

    print(f"{a.rounds} interleaved rounds, {os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the end")
    print("A:", a.a, f"(taskset -c {cpus['a']})" if cpus["a"] else "(all CPUs)")
    print("B:", a.b, f"(taskset -c {cpus['b']})" if cpus["b"] else "(all CPUs)")
    if differ:
        print("outputs of A and B differ for:", ", ".join(differ))
    print()
    head = ("input", "A run", "B run", "A/B run", "A sweep", "B sweep", "A/B sweep", "A write", "B write",
            "A/B write")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for name in names:
        cells = [name]
        for key in ("run", "sweep", "write"):
            med = {}
            for w in "ab":
                vals = [t[key] for t in times[(name, w)]]
                med[w] = statistics.median(vals)
                cells.append(f"{med[w]:.3f} ({min(vals):.3f})")
            cells.append(f"{med['a'] / med['b']:.2f}")
        print("| " + " | ".join(cells) + " |")
    print()
    print("median (minimum) seconds; run: one call of tpeThiessenRun; sweep: voronoi with an edge writer "
          "that does nothing; write: the step-by-step run's sweep with the real writer minus sweep, plus "
          "opening, closing and the hull ids.")


if __name__ == "__main__":
    main()
