#!/usr/bin/python3
"""The Windows benchmark's table: the same site files through the Linux
library, the 32-bit and the 64-bit DLL under Wine, and the 32-bit stdio
yardstick, with the ratios against the targets.

Called by bench/run_wine_bench.sh, which installs what is missing, builds
the three trees and sets up the Wine prefix. Every host prints one line of
key=value pairs (bench/windows/procstats.h); this script adds the wall time
of the whole process as the shell sees it (Wine's start-up included),
compares every Windows output with the Linux one byte for byte after taking
the carriage returns out, and deletes the outputs as it goes.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

INPUTS = [("uniform", 10**5), ("uniform", 10**6), ("uniform", 10**7), ("gauss", 10**6), ("grid", 10**6)]
SMALL = [("uniform", 10**4), ("uniform", 10**5)]
CHUNK = 1 << 24


def size_name(n):
    e = len(str(n)) - 1
    return f"1e{e}" if n == 10**e else str(n)


class Host:
    def __init__(self, name, label, argv, windows):
        self.name, self.label, self.argv, self.windows = name, label, argv, windows


def run_host(host, sites, out):
    """One run: the host's own line, plus the process's wall time."""
    # Through files, not pipes: a Wine service that a run starts would keep
    # a pipe open, and reading it would never end.
    with tempfile.TemporaryFile("w+") as o, tempfile.TemporaryFile("w+") as e:
        t = time.monotonic()
        r = subprocess.run([*host.argv, sites, out], stdin=subprocess.DEVNULL, stdout=o, stderr=e)
        wall = time.monotonic() - t
        o.seek(0)
        e.seek(0)
        stdout, stderr = o.read(), e.read()
    line = [l for l in stdout.splitlines() if l.startswith("mode=")]
    if r.returncode != 0 or not line:
        sys.exit(f"wine_bench: {host.name} on {sites} failed (status {r.returncode}):\n{stdout}{stderr}")
    fields = dict(kv.split("=", 1) for kv in line[-1].split())
    res = {k: float(v) for k, v in fields.items() if k != "mode"}
    res["wall"] = wall
    res["stderr"] = stderr.strip()
    return res


def best_of(host, sites, out, repeat):
    runs = [run_host(host, sites, out) for _ in range(repeat)]
    best = dict(runs[0])
    for k in ("run", "wall", "user", "kernel"):
        best[k] = min(r[k] for r in runs)
    best["peak_kb"] = max(r["peak_kb"] for r in runs)
    return best


def lf_chunks(path):
    """The file's bytes with every CR LF turned into LF; a CR elsewhere
    stays and so makes the comparison fail."""
    with open(path, "rb") as f:
        carry = b""
        while True:
            b = f.read(CHUNK)
            if not b:
                if carry:
                    yield carry
                return
            b = carry + b
            carry = b""
            if b.endswith(b"\r"):
                carry, b = b"\r", b[:-1]
            yield b.replace(b"\r\n", b"\n")


def plain_chunks(path):
    with open(path, "rb") as f:
        while True:
            b = f.read(CHUNK)
            if not b:
                return
            yield b


def same_as_linux(win, lin):
    """True when win, CR LF taken as LF, is lin byte for byte."""
    a, b = lf_chunks(win), plain_chunks(lin)
    bufa = bufb = b""
    while True:
        if len(bufa) < CHUNK:
            bufa += next(a, b"")
        if len(bufb) < CHUNK:
            bufb += next(b, b"")
        if not bufa and not bufb:
            return True
        n = min(len(bufa), len(bufb))
        if n == 0 or bufa[:n] != bufb[:n]:
            return False
        bufa, bufb = bufa[n:], bufb[n:]


def differing_lines(win, lin):
    """How many lines differ (CR LF taken as LF), and the first of them."""
    count, first = 0, None
    with open(win, "rb") as fa, open(lin, "rb") as fb:
        for i, (la, lb) in enumerate(zip(fa, fb)):
            if la.replace(b"\r\n", b"\n") != lb:
                count += 1
                if first is None:
                    first = (i + 1, la.strip().decode(errors="replace"), lb.strip().decode(errors="replace"))
    return count, first


def mb(kb):
    return kb / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux", required=True, help="Linux build folder")
    ap.add_argument("--win32", required=True, help="32-bit Windows build folder")
    ap.add_argument("--win64", required=True, help="64-bit Windows build folder")
    ap.add_argument("--data", required=True, help="folder for the site files and outputs")
    ap.add_argument("--small", action="store_true", help="10^4 and 10^5 sites only")
    ap.add_argument("--yardstick-max", type=int, default=10**6)
    ap.add_argument("--repeat", type=int, default=1, help="runs per input up to 10^6 sites; the fastest counts")
    ap.add_argument("--keep-sites", action="store_true", help="keep the generated site files")
    a = ap.parse_args()
    os.makedirs(a.data, exist_ok=True)
    gen = os.path.join(a.linux, "bench", "gen_sites")
    hosts = [
        Host("linux", "Linux .so (x86-64)", [os.path.join(a.linux, "bench", "windows", "bench_host")], False),
        Host("dll32", "32-bit DLL, Wine", ["wine", os.path.join(a.win32, "bench_host.exe")], True),
        Host("dll64", "64-bit DLL, Wine", ["wine", os.path.join(a.win64, "bench_host.exe")], True),
        Host("yard32", "32-bit yardstick, C99 stdio", ["wine", os.path.join(a.win32, "bench_yard.exe")], True),
        Host("yard32ms", "32-bit yardstick, msvcrt stdio", ["wine", os.path.join(a.win32, "bench_yard_msvcrt.exe")],
             True),
    ]
    by = {h.name: h for h in hosts}

    # Wine's fixed cost: a whole process on the three-site example.
    three = os.path.join(a.data, "three.txt")
    with open(three, "w") as f:
        f.write("0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n")
    startup = {}
    for h in hosts:
        runs = [run_host(h, three, os.path.join(a.data, f"three.{h.name}")) for _ in range(5)]
        startup[h.name] = (min(r["wall"] for r in runs), min(r["user"] for r in runs), max(r["peak_kb"] for r in runs))
        if h.windows and not same_as_linux(os.path.join(a.data, f"three.{h.name}"), os.path.join(a.data, "three.linux")):
            sys.exit(f"wine_bench: {h.name}: the three-site output differs from Linux")

    rows, res = [], {}
    for dist, n in (SMALL if a.small else INPUTS):
        name = f"{dist}-{size_name(n)}"
        sites = os.path.join(a.data, name + ".txt")
        if not os.path.exists(sites):
            subprocess.run([gen, dist, str(n), sites, "--seed", "1"], check=True)
        repeat = a.repeat if n <= 10**6 else 1
        lin_out = os.path.join(a.data, name + ".linux")
        for h in hosts:
            if h.name.startswith("yard") and n > a.yardstick_max:
                continue
            out = lin_out if h.name == "linux" else os.path.join(a.data, f"{name}.{h.name}")
            r = best_of(h, sites, out, repeat)
            if h.name != "linux":
                if r["result"] != 0:
                    r["same"] = f"result {r['result']:.0f}"
                elif same_as_linux(out, lin_out):
                    r["same"] = "yes"
                else:
                    count, first = differing_lines(out, lin_out)
                    r["same"] = f"no: {count} lines"
                    r["first_diff"] = first
                os.remove(out)
            else:
                r["same"] = "-"
            res[(name, h.name)] = r
            rows.append((name, n, h, r))
            print(f"{name} {h.name}: call {r['run']:.3f} s, process {r['wall']:.3f} s, user {r['user']:.3f} s, "
                  f"peak {mb(r['peak_kb']):.1f} MB, {r['bytes']:.0f} bytes, same {r['same']}", file=sys.stderr)
        os.remove(lin_out)
        if not a.keep_sites:
            os.remove(sites)

    print("Wine's fixed cost, a whole process on the three-site example (fastest of 5):")
    print()
    print("| host | process wall s | user s | peak MB |")
    print("|---|---|---|---|")
    for h in hosts:
        w, u, p = startup[h.name]
        print(f"| {h.label} | {w:.3f} | {u:.3f} | {mb(p):.1f} |")
    print()
    print("| input | host | call s | process wall s | user s | kernel s | peak MB | bytes | us/site | same as Linux |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name, n, h, r in rows:
        print(f"| {name} | {h.label} | {r['run']:.3f} | {r['wall']:.3f} | {r['user']:.3f} | {r['kernel']:.3f} | "
              f"{mb(r['peak_kb']):.1f} | {r['bytes']:.0f} | {r['run'] / n * 1e6:.3f} | {r['same']} |")
    print()
    print("Ratios, from the rows above:")
    print()
    print("| input | 32-bit / Linux wall | 32-bit / Linux user | 64-bit / Linux wall | 64-bit / Linux user | "
          "C99 yardstick / 32-bit call | msvcrt yardstick / 32-bit call |")
    print("|---|---|---|---|---|---|---|")
    names = []
    for name, _, _, _ in rows:
        if name not in names:
            names.append(name)

    def ratio(name, a_, b_, key):
        x, y = res.get((name, a_)), res.get((name, b_))
        if x is None or y is None or y[key] <= 0:
            return "-"
        return f"{x[key] / y[key]:.2f}"

    for name in names:
        print(f"| {name} | {ratio(name, 'dll32', 'linux', 'wall')} | {ratio(name, 'dll32', 'linux', 'user')} | "
              f"{ratio(name, 'dll64', 'linux', 'wall')} | {ratio(name, 'dll64', 'linux', 'user')} | "
              f"{ratio(name, 'yard32', 'dll32', 'run')} | {ratio(name, 'yard32ms', 'dll32', 'run')} |")
    if a.small:
        return
    print()
    print("Targets:")
    print()
    print("| target | result | |")
    print("|---|---|---|")

    def target(text, value, ok):
        print(f"| {text} | {value} | {'met' if ok else 'missed'} |")

    u6 = "uniform-1e6"
    if (u6, "yard32") in res:
        x = res[(u6, "yard32")]["run"] / res[(u6, "dll32")]["run"]
        target("32-bit DLL, uniform 10^6: >= 10x faster than the 32-bit C99 stdio yardstick", f"{x:.1f}x", x >= 10)
    if (u6, "yard32ms") in res:
        x = res[(u6, "yard32ms")]["run"] / res[(u6, "dll32")]["run"]
        target("32-bit DLL, uniform 10^6: >= 10x faster than the 32-bit msvcrt stdio yardstick", f"{x:.1f}x", x >= 10)
    x = res[(u6, "dll32")]["user"] / res[(u6, "linux")]["user"]
    target("32-bit DLL, uniform 10^6: user time <= 2x the Linux library's", f"{x:.2f}x", x <= 2)
    u7, u5 = "uniform-1e7", "uniform-1e5"
    x = res[(u7, "dll32")]["wall"] / res[(u7, "linux")]["wall"]
    target("32-bit DLL, uniform 10^7: wall <= 4x the Linux library's", f"{x:.2f}x", x <= 4)
    x = (res[(u7, "dll32")]["run"] / 10**7) / (res[(u5, "dll32")]["run"] / 10**5)
    target("32-bit DLL: time per site at 10^7 <= 1.5x that at 10^5 (the call)", f"{x:.2f}x", x <= 1.5)
    bad = [(n, h) for (n, h), r in res.items() if h.startswith("dll") and r["same"] != "yes"]
    target("DLL outputs identical to Linux (CR LF aside) at every size", "all identical" if not bad else f"differ: {bad}",
           not bad)
    for (n, h), r in res.items():
        if "first_diff" in r:
            line, w, l = r["first_diff"]
            print(f"\n{n} {h}: first differing line {line}: `{w}` against Linux `{l}`")


if __name__ == "__main__":
    main()
