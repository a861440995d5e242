"""The output guard of the cells, weights, polygons and plot commands and of
the run itself, as a table: each row prepares a folder, runs one command (as
root, as the unprivileged user nobody, or both; under a memory or file-size
limit where the row says), and checks the exit status, the message, that
every file that is not the row's target is byte-identical afterwards (and no
file appeared but the targets), and that no temporary file or folder is
left, neither beside the targets nor under TMPDIR."""
import os
import pwd
import random
import re
import resource
import shutil
import signal
import subprocess
import time
import zipfile

import gistest
from gistest import gdal, ogr

ctx = gistest.Context()
here = os.path.dirname(os.path.abspath(__file__))
ex = os.path.join(here, "..", "..", "examples")

# ---- fixtures, made once in base/ and copied into each row's folder
base = ctx.path("base", "x")[:-2]
shutil.copy(os.path.join(ex, "gauges.geojson"), os.path.join(base, "g.geojson"))
shutil.copy(os.path.join(ex, "catchments.geojson"), os.path.join(base, "catch.geojson"))
gdal.VectorTranslate(os.path.join(base, "c.shp"), os.path.join(base, "catch.geojson"))
gdal.VectorTranslate(os.path.join(base, "g.shp"), os.path.join(base, "g.geojson"))
gdal.VectorTranslate(os.path.join(base, "c_ll.shp"), os.path.join(base, "catch.geojson"), dstSRS="EPSG:4326")
gdal.VectorTranslate(os.path.join(base, "ll.csv"), os.path.join(base, "g.geojson"), format="CSV",
                     dstSRS="EPSG:4326", layerCreationOptions=["GEOMETRY=AS_XY"])
# The points as CSV under a name without .csv, read through the CSV: prefix.
gdal.VectorTranslate(os.path.join(base, "p.csv"), os.path.join(base, "g.geojson"), format="CSV",
                     layerCreationOptions=["GEOMETRY=AS_XY"])
shutil.copy(os.path.join(base, "p.csv"), os.path.join(base, "p.txt"))
with zipfile.ZipFile(os.path.join(base, "g.zip"), "w") as z:
    z.write(os.path.join(base, "g.geojson"), "g.geojson")
# A projected GeoJSON without a crs member: GDAL reads it as WGS 84.
with open(os.path.join(base, "g.geojson")) as f:
    text = f.read()
with open(os.path.join(base, "nocrs.geojson"), "w") as f:
    f.write(re.sub(r'"crs":\s*\{[^{}]*\{[^{}]*\}\s*\},?', "", text))
with open(os.path.join(base, "mp.csv"), "w") as f:
    f.write('id,wkt\n1,"MULTIPOINT (0 0,1 1)"\n2,"MULTIPOINT (5 5,6 6)"\n3,"MULTIPOINT (9 0,9 1)"\n')
with open(os.path.join(base, "nocoords.csv"), "w") as f:
    f.write("a,b\n1,2\n3,4\n5,6\n")
with open(os.path.join(base, "textcoords.csv"), "w") as f:
    f.write("id,x,y\n1,east,north\n2,,\n3,10,\n")
# A GeoPackage with two layers of someone else's.
multi = os.path.join(base, "multi.gpkg")
ds = ogr.GetDriverByName("GPKG").CreateDataSource(multi)
for name in ("roads", "rivers"):
    ds.CreateLayer(name, gistest.srs_of(25832), ogr.wkbLineString)
ds = None
# A site file, its run output, and a large pair for the limits.
with open(os.path.join(base, "s.txt"), "w") as f:
    f.write("0 10 0 0 0\n1 0 0\n2 10 0\n3 5 9\n4 4 3\n")
subprocess.run([ctx.host, os.path.join(base, "s.txt"), os.path.join(base, "s.out")], capture_output=True)
rng = random.Random(22)
with open(os.path.join(base, "big.txt"), "w") as f:
    f.write("0 5 0 0 0\n")
    for i in range(60000):
        f.write("%d %.3f %.3f\n" % (i + 1, rng.uniform(0, 1e4), rng.uniform(0, 1e4)))
subprocess.run([ctx.host, os.path.join(base, "big.txt"), os.path.join(base, "big.out")], capture_output=True)
# A square about big.csv's points, for a table of weights of 60000 rows.
with open(os.path.join(base, "box.geojson"), "w") as f:
    f.write('{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"n":"a"},"geometry":'
            '{"type":"Polygon","coordinates":[[[0,0],[10000,0],[10000,10000],[0,10000],[0,0]]]}}]}')
# A site file whose run output (about 60 MB) takes a while to write.
with open(os.path.join(base, "mid.txt"), "w") as f:
    f.write("0 5 0 0 0\n")
    for i in range(150000):
        f.write("%d %.3f %.3f\n" % (i + 1, rng.uniform(0, 1e5), rng.uniform(0, 1e5)))
with open(os.path.join(base, "big.csv"), "w") as f:
    f.write("x,y\n")
    for i in range(60000):
        f.write("%.3f,%.3f\n" % (rng.uniform(0, 1e4), rng.uniform(0, 1e4)))
# A site file whose header gives a window that is not square, so that the
# buffer factor moves the clip window's sides.
with open(os.path.join(base, "w.txt"), "w") as f:
    f.write("1 0 0 20 10\n1 1 1\n2 9 1\n3 5 8\n4 14 4\n")
subprocess.run([ctx.host, os.path.join(base, "w.txt"), os.path.join(base, "w.out")], capture_output=True)
shutil.copy(os.path.join(ex, "rain.csv"), os.path.join(base, "rain.csv"))
# Gauges in the catchments' extent and a series of a few steps, each with
# its own gauge set, for the memory rows of series.
with open(os.path.join(base, "sg.csv"), "w") as f:
    f.write("id,x,y\n")
    for i in range(20000):
        f.write("%d,%.1f,%.1f\n" % (i + 1, rng.uniform(547000, 574000), rng.uniform(5579000, 5598500)))
with open(os.path.join(base, "sr.csv"), "w") as f:
    f.write("time," + ",".join(str(i + 1) for i in range(20000)) + "\n")
    for t in range(10):
        f.write("t%02d," % t + ",".join("" if rng.random() < 0.05 else "%.1f" % rng.uniform(0, 50)
                                       for i in range(20000)) + "\n")

root = os.geteuid() == 0
try:
    nobody = pwd.getpwnam("nobody")
except KeyError:
    nobody = None
setpriv = shutil.which("setpriv")
if not root:
    print("note: not run as root: the rows as nobody and those that mount a file system are skipped")
elif setpriv is None or nobody is None:
    print("note: setpriv or the user nobody is missing: the rows as nobody are skipped")
with open(ctx.host, "rb") as f:
    asan = b"__asan_init" in f.read()
if asan:
    print("note: the host is built with AddressSanitizer, which reserves more address space than a memory "
          "limit allows: the memory rows are skipped")

TEMPORARY = re.compile(r"\.tmp-|^thiessen-|^\.old-")


def snapshot(folder):
    """Every file under folder (not following links): relative path -> bytes, or 'link -> target'."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for n in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, folder)
            if os.path.islink(p):
                out[rel] = "link -> " + os.readlink(p)
            else:
                with open(p, "rb") as f:
                    out[rel] = f.read()
    return out


def leftovers(folder):
    found = []
    for dirpath, dirnames, filenames in os.walk(folder):
        found += [os.path.relpath(os.path.join(dirpath, n), folder) for n in dirnames + filenames
                  if TEMPORARY.search(n)]
    return found


def run(args, cwd, user, limits):
    """Runs thiessen ARGS in cwd; returns (status, stderr, stdout); a signal as -N."""
    env = dict(os.environ, TMPDIR=os.path.join(cwd, "tmp"))
    cmd = [ctx.host] + args
    if user == "nobody":
        cmd = [setpriv, "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"] + cmd

    def limit():
        for what, value in limits.items():
            resource.setrlimit(what, (value, value))
        # A file-size limit ends the process by SIGXFSZ, as a user's shell would.
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)

    r = subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, text=True, preexec_fn=limit)
    return r.returncode, r.stderr, r.stdout


count = [0]


def row(name, args, status, message, setup="", files=(), changes=(), check=None, user="root", limits=None,
        mount=False, stdout=None):
    """One case. files: fixtures copied from base; setup: shell commands run
    in the folder (as root) before; changes: the files the command may write
    (all others byte-identical, none new); check(folder): (ok, what) for the
    targets; user: root, nobody or both; stdout: what the standard output
    (a pipe) must match."""
    users = ["root", "nobody"] if user == "both" else [user]
    for u in users:
        if u == "nobody" and not (root and setpriv and nobody):
            continue
        if mount and not root:
            continue
        count[0] += 1
        label = "%s [%s]" % (name, u)
        d = ctx.path("rows", "%03d" % count[0], "x")[:-2]
        os.makedirs(os.path.join(d, "tmp"))
        for f in files:
            shutil.copy(os.path.join(base, f), d)
        if setup:
            s = subprocess.run(["bash", "-c", setup], cwd=d, capture_output=True, text=True)
            if s.returncode != 0:
                if mount:
                    print("skipped: %s: %s" % (label, s.stderr.strip()))
                    continue
                ctx.check(False, "%s: setup failed: %s" % (label, s.stderr))
                continue
        if u == "nobody":
            subprocess.run(["chmod", "-R", "a+rwX", d])
            os.chmod(ctx.scratch, 0o755)
            subprocess.run(["bash", "-c", "chmod 755 %s %s/rows %s && { [ ! -e ro ] || chmod 555 ro; } && "
                            "for f in ro.*; do [ ! -e \"$f\" ] || chmod 444 \"$f\"; done" %
                            (ctx.scratch, ctx.scratch, os.path.dirname(d.rstrip("/")))], cwd=d)
        before = snapshot(d)
        st, err, out = run([a.replace("$D", d) for a in args], d, u, limits or {})
        after = snapshot(d)
        ctx.check(st == status, "%s: exit status %d (got %d): %s" % (label, status, st, err.strip()))
        ctx.check(re.search(message, err) is not None, "%s: message /%s/ in: %s" % (label, message, err.strip()))
        if stdout is not None:
            ctx.check(re.search(stdout, out) is not None, "%s: standard output /%s/ in: %s" % (label, stdout, out[:200]))
        for rel, data in before.items():
            if rel not in changes and rel.split("/")[0] != "tmp":
                ctx.check(after.get(rel) == data, "%s: %s is byte-identical afterwards" % (label, rel))
        new = sorted(set(after) - set(before) - set(changes))
        ctx.check(new == [], "%s: no file but the targets appeared: %s" % (label, new))
        left = leftovers(d) + os.listdir(os.path.join(d, "tmp"))
        ctx.check(left == [], "%s: no temporary file or folder left: %s" % (label, left))
        if check is not None:
            try:
                ok, what = check(d)
            except Exception as e:  # a target that cannot be read back
                ok, what = False, "the target reads back: %r" % e
            ctx.check(ok, "%s: %s" % (label, what))
        if mount:
            subprocess.run(["bash", "-c", "for m in full tmp x.cpg k.out; do umount $m 2>/dev/null; done; true"], cwd=d)


def layer_count(path):
    ds = ogr.Open(path)
    return ds.GetLayer(0).GetFeatureCount() if ds is not None and ds.GetLayerCount() == 1 else -1


def earlier(cmd):
    """Setup that writes an earlier output with the host itself."""
    return "%s %s >/dev/null 2>&1" % (ctx.host, cmd)


G = ["g.geojson"]
GA = ["g.geojson", "c.shp", "c.shx", "c.dbf", "c.prj"]
GALL = ["g.geojson", "c_ll.shp", "c_ll.shx", "c_ll.dbf", "c_ll.prj"]
SHP = ["x.shp", "x.shx", "x.dbf", "x.prj", "x.cpg"]
FULL = "mkdir full && mount -t tmpfs -o size=256k tmpfs full"
SE = ["g.geojson", "c.shp", "c.shx", "c.dbf", "c.prj", "rain.csv"]
SERIES = ["series", "g.geojson", "c.shp", "rain.csv", "--id", "code", "--missing", "-9999"]

# ---- inputs and the files that belong to them are never written
row("weights -o the AREA's .dbf", ["weights", "g.geojson", "c.shp", "-o", "c.dbf"], 1,
    r"the output c\.dbf is the companion file of the AREA file c\.shp", files=GA, user="both")
row("weights -o the AREA's .shx", ["weights", "g.geojson", "c.shp", "-o", "c.shx", "--overwrite"], 1,
    r"the output c\.shx is the companion file of the AREA file c\.shp", files=GA)
row("weights -o the POINTS' .dbf by another spelling", ["weights", "g.shp", "c.shp", "-o", "./g.dbf"], 1,
    r"the output \./g\.dbf is the companion file g\.dbf of the POINTS file g\.shp; writing it would destroy it",
    files=["g.shp", "g.shx", "g.dbf", "g.prj", "c.shp", "c.shx", "c.dbf", "c.prj"], user="both")
row("weights -o a link to the POINTS' .shx", ["weights", "g.shp", "c.shp", "-o", "l.shx", "--overwrite"], 1,
    r"the output l\.shx is the companion file g\.shx of the POINTS file g\.shp",
    files=["g.shp", "g.shx", "g.dbf", "g.prj", "c.shp", "c.shx", "c.dbf", "c.prj"], setup="ln -s g.shx l.shx")
row("cells CSV whose .prj is the AREA's", ["cells", "g.geojson", "--clip", "c_ll.shp", "-o", "c_ll.csv"], 1,
    r"would replace c_ll\.prj, the companion file of the AREA file c_ll\.shp", files=GALL, user="both")
row("cells CSV whose .prj is the AREA's, --overwrite",
    ["cells", "g.geojson", "--clip", "c_ll.shp", "-o", "c_ll.csv", "--overwrite"], 1,
    r"would replace c_ll\.prj, the companion file", files=GALL)
row("cells shapefile over the POINTS' companions", ["cells", "c.shp", "-o", "c.shp"], 1,
    r"is the POINTS file", files=GA)
row("cells CSV beside a .prj of no output", ["cells", "g.geojson", "-o", "x.csv"], 1,
    r"would replace x\.prj, which belongs to no earlier output of that name; .*--overwrite",
    files=G, setup="echo 'not mine' > x.prj")
row("cells CSV beside a .prj of no output, --overwrite", ["cells", "g.geojson", "-o", "x.csv", "--overwrite"], 0,
    r"14 cells written", files=G, setup="echo 'not mine' > x.prj", changes=["x.csv", "x.csvt", "x.prj"])
row("cells CSV beside a .csvt of no output", ["cells", "g.geojson", "-o", "x.csv"], 1,
    r"would replace x\.csvt, which belongs to no earlier output of that name", files=G,
    setup="echo 'Integer,String' > x.csvt")
row("cells shapefile beside a .dbf of no output", ["cells", "g.geojson", "-o", "x.shp"], 1,
    r"the output x\.shp would replace x\.dbf, which belongs to no earlier output of that name", files=G,
    setup="echo 'not mine' > x.dbf")
row("cells CSV over an earlier CSV output", ["cells", "g.geojson", "-o", "x.csv", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"], setup=earlier("cells g.geojson -o x.csv"),
    changes=["x.csv", "x.csvt", "x.prj"], check=lambda d: (layer_count(d + "/x.csv") == 13, "13 cells in x.csv"))

def modes(want):
    """The target files' permission bits afterwards are those given."""
    def check(d):
        got = {n: oct(os.stat(os.path.join(d, n)).st_mode & 0o7777) for n in want}
        return got == {n: oct(m) for n, m in want.items()}, "permissions kept: %s" % got
    return check


# ---- the kept run's files


def kept_sites(path, points):
    """The kept site file holds the points in their own coordinates, in
    single precision, in the layer's order."""
    with open(path) as f:
        lines = f.read().split("\n")[1:-1]
    feats, _ = gistest.read_layer(points)
    want = [(gistest.f32(g.x), gistest.f32(g.y)) for _, g in feats]
    got = [(gistest.f32(float(t.split()[1])), gistest.f32(float(t.split()[2]))) for t in lines]
    return got == want, "s.txt holds the 14 points in single precision: %s" % got[:2]


row("--keep-run over an existing site file", ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "s"], 1,
    r"the kept run's site file s\.txt exists; it is replaced only with --overwrite", files=G + ["s.txt"])
row("--keep-run over an existing run output", ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "s"], 1,
    r"the kept run's output s\.out exists", files=G + ["s.out"])
row("--keep-run onto the POINTS file", ["cells", "CSV:p.txt", "-o", "o.gpkg", "--keep-run", "p", "--overwrite"], 1,
    r"the kept run's site file p\.txt is the POINTS file", files=["p.txt"])
row("--keep-run onto the output", ["weights", "g.geojson", "c.shp", "-o", "k.out", "--keep-run", "k"], 1,
    r"the kept run's output k\.out is written by this command already", files=GA)
row("--keep-run onto the output by another spelling", ["weights", "g.geojson", "c.shp", "-o", "k.out",
                                                      "--keep-run", "./k"], 1,
    r"the kept run's output \./k\.out is written by this command already \(as k\.out\)", files=GA)
row("--keep-run --overwrite replaces an earlier kept run",
    ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "s", "--overwrite"], 0, r"14 cells written",
    files=G + ["s.txt", "s.out"], changes=["o.gpkg", "s.txt", "s.out"],
    check=lambda d: kept_sites(d + "/s.txt", d + "/g.geojson"))
row("--keep-run whose output cannot be replaced",
    ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "k", "--overwrite", "--clip", "catch.geojson"], 1,
    r"cannot keep the run as k\.txt and k\.out: Device or resource busy; they were left as they were",
    files=G + ["catch.geojson"], mount=True,
    setup=earlier("cells g.geojson -o o.gpkg --keep-run k") + " && echo busy > kb && mount --bind kb k.out")
row("--keep-run over symbolic links", ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "k", "--overwrite"], 1,
    r"the kept run's site file k\.txt is a symbolic link \(to .*d/k\.txt\); name the file itself", files=G,
    setup="mkdir d && " + earlier("cells g.geojson -o o.gpkg --keep-run d/k") +
    " && ln -s d/k.txt k.txt && ln -s d/k.out k.out")
row("--keep-run over a hard link", ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "k", "--overwrite"], 1,
    r"the kept run's output k\.out has 2 names \(hard links\)", files=G,
    setup=earlier("cells g.geojson -o o.gpkg --keep-run k") + " && ln k.out h.out")
# The kept run is put under its names with the target, or not at all.
row("--keep-run with a target on a full disk",
    ["cells", "big.csv", "-o", "full/c.gpkg", "--keep-run", "k", "--overwrite"], 1,
    r"(No space left on device|disk is full)", files=["big.csv", "g.geojson"], mount=True,
    setup=FULL + " && " + earlier("cells g.geojson -o o.gpkg --keep-run k"))
row("--keep-run with a table on a full disk",
    ["weights", "big.csv", "box.geojson", "-o", "full/w.csv", "--keep-run", "k", "--overwrite"], 1,
    r"cannot write full/w\.csv: No space left on device", files=["big.csv", "box.geojson", "g.geojson"],
    mount=True, setup=FULL + " && " + earlier("cells g.geojson -o o.gpkg --keep-run k"))
row("--keep-run with a shapefile that cannot be replaced",
    ["cells", "g.geojson", "-o", "x.shp", "--clip", "catch.geojson", "--keep-run", "k", "--overwrite"], 1,
    r"cannot replace .*x\.cpg: .*x\.shp was left as it was", files=G + ["catch.geojson"], mount=True,
    setup=earlier("cells g.geojson -o x.shp --keep-run k") + " && echo UTF-8 > cpg && mount --bind cpg x.cpg")
row("--keep-run --overwrite keeps the files' permissions",
    ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "k", "--overwrite", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"], changes=["o.gpkg", "k.txt", "k.out"],
    setup=earlier("cells g.geojson -o o.gpkg --keep-run k") + " && chmod 600 k.txt k.out",
    check=modes({"k.txt": 0o600, "k.out": 0o600}))
row("--keep-run in a folder nobody may write", ["cells", "g.geojson", "-o", "o.gpkg", "--keep-run", "ro/k"], 1,
    r"cannot write in the folder ro of the output ro/k\.txt: Permission denied", files=G, setup="mkdir ro",
    user="nobody")

# ---- existing targets: earlier outputs are replaced, other contents only with --overwrite
row("-o a GeoPackage with other layers", ["cells", "g.geojson", "-o", "multi.gpkg"], 1,
    r"the output multi\.gpkg exists and it holds 2 layers \(roads, rivers\); it is replaced only with "
    r"--overwrite", files=G + ["multi.gpkg"])
row("-o a GeoPackage with other layers, --overwrite", ["cells", "g.geojson", "-o", "multi.gpkg", "--overwrite"], 0,
    r"14 cells written", files=G + ["multi.gpkg"], changes=["multi.gpkg"],
    check=lambda d: (layer_count(d + "/multi.gpkg") == 14, "multi.gpkg holds the 14 cells"))
row("-o a file that is no GeoJSON", ["cells", "g.geojson", "-o", "notes.geojson"], 1,
    r"notes\.geojson exists and it is not a GeoJSON file that GDAL reads; it is replaced only with --overwrite",
    files=G, setup="echo 'my notes' > notes.geojson")
row("-o an earlier output of cells", ["cells", "g.geojson", "-o", "o.geojson", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"], setup=earlier("cells g.geojson -o o.geojson"),
    changes=["o.geojson"], check=lambda d: (layer_count(d + "/o.geojson") == 13, "o.geojson holds 13 cells"))
row("-o a private earlier output", ["cells", "g.geojson", "-o", "o.geojson", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"], setup=earlier("cells g.geojson -o o.geojson") +
    " && chmod 600 o.geojson", changes=["o.geojson"], check=modes({"o.geojson": 0o600}))
row("-o a private earlier shapefile", ["cells", "g.geojson", "-o", "x.shp", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"], setup=earlier("cells g.geojson -o x.shp") +
    " && chmod 640 x.shp x.shx x.dbf && chmod 600 x.prj && rm x.cpg", changes=SHP,
    check=modes({"x.shp": 0o640, "x.shx": 0o640, "x.dbf": 0o640, "x.prj": 0o600, "x.cpg": 0o640}))
row("-o a read-only earlier output", ["cells", "g.geojson", "-o", "ro.gpkg"], 1,
    r"cannot write the output ro\.gpkg: Permission denied", files=G, setup=earlier("cells g.geojson -o ro.gpkg"),
    user="nobody")
row("weights -o a file that is no table of weights", ["weights", "g.geojson", "c.shp", "-o", "t.csv"], 1,
    r"the output t\.csv exists and it is not a table of weights", files=GA, setup="printf 'a,b\\n1,2\\n' > t.csv")
row("weights -o an earlier table of weights", ["weights", "g.geojson", "c.shp", "-o", "t.csv"], 0,
    r"21 weights", files=GA, setup=earlier("weights g.geojson c.shp -o t.csv"), changes=["t.csv"])
row("-o given twice", ["cells", "g.geojson", "-o", "a.gpkg", "-o", "b.gpkg"], 2,
    r"-o given twice \('a\.gpkg' and 'b\.gpkg'\)", files=G)
row("--clip given twice", ["cells", "g.geojson", "-o", "a.gpkg", "--clip", "catch.geojson", "--clip", "c.shp"], 2,
    r"--clip given twice \('catch\.geojson' and 'c\.shp'\); give it once", files=G + ["catch.geojson"])
row("--keep-run given twice", ["cells", "g.geojson", "-o", "a.gpkg", "--keep-run", "a", "--keep-run", "b"], 2,
    r"--keep-run given twice \('a' and 'b'\)", files=G)
row("--keep-run of an empty prefix", ["cells", "g.geojson", "-o", "a.gpkg", "--keep-run", ""], 2,
    r"--keep-run takes a prefix, not an empty text", files=G)
row("--crs given twice", ["weights", "ll.csv", "c.shp", "--crs", "EPSG:4326", "--crs", "EPSG:25832"], 2,
    r"--crs given twice \('EPSG:4326' and 'EPSG:25832'\)", files=["ll.csv"] + GA[1:])
row("polygons -o given twice", ["polygons", "s.txt", "s.out", "-o", "a.geojson", "-o", "b.geojson"], 2,
    r"-o given twice; give it once", files=["s.txt", "s.out"])
row("plot --svg given twice", ["plot", "s.txt", "s.out", "--svg", "a.svg", "--svg", "b.svg"], 2,
    r"--svg given twice; give it once", files=["s.txt", "s.out"])
row("-o in a folder nobody may write", ["cells", "g.geojson", "-o", "ro/o.gpkg"], 1,
    r"cannot write in the folder ro of the output ro/o\.gpkg: Permission denied", files=G, setup="mkdir ro",
    user="nobody")

# ---- a run output of another site file
row("polygons of a site file edited after the run", ["polygons", "s.txt", "s.out", "-o", "p.geojson"], 1,
    r"s\.out: the output does not match the site file s\.txt: the edge group on line \d+ .* is not the run's",
    files=["s.txt", "s.out"], setup="sed -i 's/^3 5 9$/3 6 8/' s.txt")
row("plot of a site file whose buffer was edited", ["plot", "s.txt", "s.out", "--svg", "p.svg"], 1,
    r"the output does not match the site file s\.txt", files=["s.txt", "s.out"],
    setup="sed -i '1s/^0 10 /0 50 /' s.txt")
row("polygons with a wrong --buffer", ["polygons", "w.txt", "w.out", "-o", "p.geojson", "--buffer", "50"], 1,
    r"w\.out: the output does not match the site file w\.txt: the edge group on line \d+ .* is not the run's",
    files=["w.txt", "w.out"])
row("plot with a wrong --buffer", ["plot", "w.txt", "w.out", "--svg", "p.svg", "--buffer", "300"], 1,
    r"the output does not match the site file w\.txt", files=["w.txt", "w.out"])
row("polygons with the right --buffer", ["polygons", "w.txt", "w.out", "-o", "p.geojson", "--buffer", "100"], 0,
    r"^$", files=["w.txt", "w.out"], changes=["p.geojson"],
    check=lambda d: (layer_count(d + "/p.geojson") == 4, "the 4 cells written"))

# ---- targets reached through links
row("cells -o a symbolic link", ["cells", "g.geojson", "-o", "l.geojson", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"],
    setup=earlier("cells g.geojson -o t.geojson") + " && ln -s t.geojson l.geojson", changes=["t.geojson"],
    check=lambda d: (os.path.islink(d + "/l.geojson") and layer_count(d + "/t.geojson") == 13,
                     "the link stays, its target holds the 13 cells"), user="both")
row("cells -o a hard link", ["cells", "g.geojson", "-o", "h.geojson"], 1,
    r"the output h\.geojson has 2 names \(hard links\)", files=G,
    setup=earlier("cells g.geojson -o t.geojson") + " && ln t.geojson h.geojson")
row("cells -o a link into a folder nobody may write", ["cells", "g.geojson", "-o", "l.geojson"], 1,
    r"cannot write in the folder .*ro of .*t\.geojson, which the output l\.geojson leads to: Permission denied",
    files=G, setup="mkdir ro && " + earlier("cells g.geojson -o ro/t.geojson") + " && ln -s ro/t.geojson l.geojson",
    user="nobody")
row("weights -o a symbolic link", ["weights", "g.geojson", "catch.geojson", "-o", "l.csv"], 0,
    r"21 weights", files=GA + ["catch.geojson"],
    setup="printf 'area_feature,site_id,area,weight\\n' > t.csv && ln -s t.csv l.csv", changes=["t.csv"],
    check=lambda d: (os.path.islink(d + "/l.csv") and len(open(d + "/t.csv").read().splitlines()) == 22,
                     "the link stays, its target holds the 21 weights"))
row("weights -o a hard link", ["weights", "g.geojson", "c.shp", "-o", "h.csv"], 1,
    r"the output h\.csv has 2 names \(hard links\)", files=GA,
    setup="printf 'area_feature,site_id,area,weight\\n' > t.csv && ln t.csv h.csv")
row("polygons -o a symbolic link", ["polygons", "s.txt", "s.out", "-o", "l.geojson"], 0, r"^$",
    files=["s.txt", "s.out"], setup="echo old > t.geojson && ln -s t.geojson l.geojson", changes=["t.geojson"],
    check=lambda d: (os.path.islink(d + "/l.geojson") and layer_count(d + "/t.geojson") == 4,
                     "the link stays, its target holds the 4 cells"))
# /dev/stdout when standard output is a pipe: a link that no path resolves,
# written in place as the run writes it.
row("weights -o /dev/stdout, a pipe", ["weights", "g.geojson", "c.shp", "-o", "/dev/stdout"], 0,
    r"21 weights of 14 cells for 2 area features written to /dev/stdout", files=GA,
    stdout=r"^area_feature,site_id,area,weight\n(.*\n){21}$")
row("plot --svg /dev/stdout, a pipe", ["plot", "s.txt", "s.out", "--svg", "/dev/stdout"], 0, r"^$",
    files=["s.txt", "s.out"], stdout=r"^<\?xml[\s\S]*</svg>\n$")
row("series -o /dev/stdout, a pipe", SERIES + ["-o", "/dev/stdout"], 0, r"365 steps", files=SE,
    stdout=r"^area_feature,time,mean,gauges\n(.*\n){730}$")
row("polygons -o a hard link", ["polygons", "s.txt", "s.out", "-o", "h.geojson"], 1,
    r"the output h\.geojson has 2 names", files=["s.txt", "s.out"], setup="echo old > t && ln t h.geojson")
row("plot --svg a symbolic link", ["plot", "s.txt", "s.out", "--svg", "l.svg"], 0, r"^$",
    files=["s.txt", "s.out"], setup="echo old > t.svg && ln -s t.svg l.svg", changes=["t.svg"],
    check=lambda d: (os.path.islink(d + "/l.svg") and open(d + "/t.svg").read().startswith("<?xml"),
                     "the link stays, its target holds the picture"))
row("plot --svg a hard link", ["plot", "s.txt", "s.out", "--svg", "h.svg"], 1, r"the output h\.svg has 2 names",
    files=["s.txt", "s.out"], setup="echo old > t && ln t h.svg")

# ---- a write that cannot finish: file-size limit (SIGXFSZ), full disk
fsize = {resource.RLIMIT_FSIZE: 1 << 20}
row("cells over a link under a file-size limit", ["cells", "big.csv", "-o", "l.geojson"], -signal.SIGXFSZ, r"",
    files=["big.csv", "g.geojson"], setup=earlier("cells g.geojson -o t.geojson") + " && ln -s t.geojson l.geojson",
    limits=fsize)
row("the run over a link under a file-size limit", ["big.txt", "l.out"], -signal.SIGXFSZ, r"",
    files=["big.txt", "s.out"], setup="ln -s s.out l.out", limits=fsize)
row("the run under a file-size limit", ["big.txt", "x.out"], -signal.SIGXFSZ, r"",
    files=["big.txt", "s.out"], setup="cp s.out x.out", limits=fsize)
row("weights under a file-size limit", ["weights", "big.csv", "box.geojson", "-o", "w.csv", "--overwrite"],
    -signal.SIGXFSZ, r"", files=["big.csv", "box.geojson"], setup="echo old > w.csv", limits=fsize)
row("polygons under a file-size limit", ["polygons", "big.txt", "big.out", "-o", "c.geojson"], -signal.SIGXFSZ,
    r"", files=["big.txt", "big.out"], setup="echo old > c.geojson", limits=fsize)
row("a shapefile under a file-size limit", ["cells", "big.csv", "-o", "x.shp"], -signal.SIGXFSZ, r"",
    files=["big.csv", "g.geojson"], setup=earlier("cells g.geojson -o x.shp"), limits=fsize)
row("the run on a full disk", ["big.txt", "full/big.out"], 1,
    r"cannot write the output full/big\.out: No space left on device; full/big\.out was not changed",
    files=["big.txt"], setup=FULL, mount=True)
row("the run over a hard link on a full disk", ["big.txt", "full/h.out"], 1,
    r"cannot write the output full/h\.out: No space left on device; full/h\.out was not changed",
    files=["big.txt"], setup=FULL + " && echo old > full/t.out && ln full/t.out full/h.out", mount=True)
row("the run over a hard link", ["s.txt", "h.out"], 0, r"4 sites read", files=["s.txt", "s.out"],
    setup="printf 'an older and longer output\\n%.0s' $(seq 50) > t.out && ln t.out h.out", changes=["t.out", "h.out"],
    check=lambda d: (os.stat(d + "/h.out").st_nlink == 2 and open(d + "/t.out").read() == open(d + "/s.out").read(),
                     "both names hold the new output, no more"))
row("cells on a full disk", ["cells", "big.csv", "-o", "full/c.gpkg"], 1, r"(No space left on device|disk is full)",
    files=["big.csv"], setup=FULL, mount=True)
row("weights on a full disk", ["weights", "big.csv", "box.geojson", "-o", "full/w.csv"], 1,
    r"cannot write full/w\.csv: No space left on device", files=["big.csv", "box.geojson"], setup=FULL, mount=True)
row("polygons on a full disk", ["polygons", "big.txt", "big.out", "-o", "full/p.geojson"], 1,
    r"cannot write full/p\.geojson: No space left on device", files=["big.txt", "big.out"], setup=FULL, mount=True)
row("plot on a full disk", ["plot", "big.txt", "big.out", "--svg", "full/p.svg"], 1,
    r"cannot write full/p\.svg: No space left on device", files=["big.txt", "big.out"], setup=FULL, mount=True)
row("the kept site file on a full disk", ["cells", "big.csv", "-o", "c.gpkg", "--keep-run", "full/k"], 1,
    r"cannot write the kept run's site file full/k\.txt: No space left on device", files=["big.csv"], setup=FULL,
    mount=True)
row("the kept run's output on a full disk", ["cells", "big.csv", "-o", "c.gpkg", "--keep-run", "full/k"], 1,
    r"cannot write the kept run's output full/k\.out: No space left on device", files=["big.csv"],
    setup="mkdir full && mount -t tmpfs -o size=2500k tmpfs full", mount=True)
# The run is made in memory: with TMPDIR on a full disk the cells are still
# written, and nothing appears under TMPDIR.
row("cells with TMPDIR on a full disk", ["cells", "big.csv", "-o", "c.gpkg"], 0,
    r"cells? written", files=["big.csv"], changes=["c.gpkg"],
    setup="mkdir -p tmp && mount -t tmpfs -o size=256k tmpfs tmp", mount=True,
    check=lambda d: (os.listdir(os.path.join(d, "tmp")) == [], "nothing under TMPDIR"))

# ---- a signal while the target is written: the old target whole, or the new one whole
def signal_rows(name, args, files, setup, target, names=()):
    """Runs the command once to its end (for its time and its new target),
    then again, each time in a fresh folder, ended by SIGTERM after a share
    of that time: the target (through its link) holds the old bytes or the
    new ones, every other file (but the target's other names) is as it
    was, nothing is left."""
    def prepare(tag):
        d = ctx.path("signal", name.replace(" ", "-"), tag, "x")[:-2]
        os.makedirs(os.path.join(d, "tmp"))
        for f in files:
            shutil.copy(os.path.join(base, f), d)
        subprocess.run(["bash", "-c", setup], cwd=d, check=True)
        return d

    d = prepare("whole")
    with open(os.path.join(d, target), "rb") as f:
        old = f.read()
    env = dict(os.environ, TMPDIR=os.path.join(d, "tmp"))
    start = time.perf_counter()
    r = subprocess.run([ctx.host] + args, cwd=d, env=env, capture_output=True)
    whole = time.perf_counter() - start
    ctx.check(r.returncode == 0, "%s: runs to its end: %s" % (name, r.stderr))
    with open(os.path.join(d, target), "rb") as f:
        new = f.read()
    ctx.check(new != old, "%s: the run changes the target" % name)
    outcomes = set()
    for frac in (0.2, 0.4, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 1.0, 1.2, 1.5, 2.0):
        d = prepare("%.0f" % (100 * frac))
        before = snapshot(d)
        env = dict(os.environ, TMPDIR=os.path.join(d, "tmp"))
        p = subprocess.Popen([ctx.host] + args, cwd=d, env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        time.sleep(whole * frac)
        p.send_signal(signal.SIGTERM)
        st = p.wait()
        label = "%s, SIGTERM after %.0f%% of its time (status %d)" % (name, 100 * frac, st)
        ctx.check(st in (0, -signal.SIGTERM), "%s: ended by the signal or done" % label)
        after = snapshot(d)
        with open(os.path.join(d, target), "rb") as f:
            now = f.read()
        outcomes.add("old" if now == old else "new" if now == new else "partial")
        ctx.check(now in (old, new), "%s: the target is the old one or the new one whole (%d bytes; old %d, new %d)"
                  % (label, len(now), len(old), len(new)))
        changed = {target, os.path.realpath(os.path.join(d, target))[len(os.path.realpath(d)) + 1:]} | set(names)
        ctx.check(all(after.get(k) == v for k, v in before.items() if k not in changed and k.split("/")[0] != "tmp"),
                  "%s: every other file as it was" % label)
        ctx.check(sorted(set(after) - set(before)) == [], "%s: no file appeared" % label)
        left = leftovers(d) + os.listdir(os.path.join(d, "tmp"))
        ctx.check(left == [], "%s: nothing left: %s" % (label, left))
    print("%s: the targets after the signals: %s" % (name, ", ".join(sorted(outcomes))))


signal_rows("the run over a hard link", ["mid.txt", "h.out"], ["mid.txt"],
            "printf 'an older output\\n%.0s' $(seq 1000) > t.out && ln t.out h.out", "h.out", names=["t.out"])
signal_rows("the run over a symbolic link", ["mid.txt", "l.out"], ["mid.txt"],
            "printf 'an older output\\n%.0s' $(seq 1000) > t.out && ln -s t.out l.out", "l.out")
signal_rows("cells over a symbolic link", ["cells", "big.csv", "-o", "l.geojson"], ["big.csv", "g.geojson"],
            earlier("cells g.geojson -o t.geojson") + " && ln -s t.geojson l.geojson", "l.geojson")

# ---- a shapefile is replaced whole or left as it was
row("a shapefile whose .cpg cannot be replaced", ["cells", "g.geojson", "-o", "x.shp", "--clip", "catch.geojson"],
    1, r"cannot replace .*x\.cpg: .*x\.shp was left as it was", files=G + ["catch.geojson"],
    setup=earlier("cells g.geojson -o x.shp") + " && echo UTF-8 > cpg && mount --bind cpg x.cpg", mount=True)
row("a shapefile replaced whole", ["cells", "g.geojson", "-o", "x.shp", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"], setup=earlier("cells g.geojson -o x.shp") +
    " && touch x.qix", changes=SHP + ["x.qix"],
    check=lambda d: (layer_count(d + "/x.shp") == 13 and not os.path.exists(d + "/x.qix"),
                     "13 shapes and records, the stale index gone"))
row("a shapefile through a symbolic link", ["cells", "g.geojson", "-o", "x.shp", "--clip", "catch.geojson"], 0,
    r"13 cells written", files=G + ["catch.geojson"],
    setup="mkdir d && " + earlier("cells g.geojson -o d/y.shp") + " && ln -s d/y.shp x.shp",
    changes=["d/y." + e for e in ("shp", "shx", "dbf", "prj", "cpg")],
    check=lambda d: (os.path.islink(d + "/x.shp") and layer_count(d + "/d/y.shp") == 13,
                     "the link stays, the shapefile it leads to holds the 13 cells, all its files together"))


def areas_whole(d):
    """Each shape's area field holds its ring's area to 1e-12: nothing cut
    off by the field's width."""
    feats, _ = gistest.read_layer(d + "/x.shp")
    worst = max(abs(float(a["area"]) - g.area) / g.area for a, g in feats)
    return len(feats) == 14 and worst < 1e-12, "14 areas as the shapes' own (worst relative %.1e)" % worst


row("a shapefile's areas without GDAL's width notes", ["cells", "g.geojson", "-o", "x.shp"], 0,
    r"^(?![\s\S]*not successfully written)", files=G, changes=SHP, check=areas_whole)

# ---- inputs: reasons, coordinate systems, virtual paths
row("a projected GeoJSON without crs", ["cells", "nocrs.geojson", "-o", "o.gpkg"], 1,
    r"holds no usable point \(14 features, each: latitude 5\d+\.?\d* beyond 90 degrees .*give the points' projected "
    r"system with --crs", files=["nocrs.geojson"])
row("a projected GeoJSON without crs, --crs", ["cells", "nocrs.geojson", "-o", "o.gpkg", "--crs", "EPSG:25832"], 0,
    r"taken to be in ETRS89 / UTM zone 32N", files=["nocrs.geojson"], changes=["o.gpkg"])
row("lon/lat CSV without --crs", ["cells", "ll.csv", "-o", "o.gpkg"], 0,
    r"ll\.csv has no coordinate reference system.*give it with --crs", files=["ll.csv"], changes=["o.gpkg"])


def square_metres(d):
    feats, srs = gistest.read_layer(d + "/o.gpkg")
    return (srs is not None and srs.GetAuthorityCode(None) == "4326" and
            min(float(a["area"]) for a, _ in feats) > 1e5, "WGS 84 and areas in square metres")


row("lon/lat CSV with --crs", ["cells", "ll.csv", "-o", "o.gpkg", "--crs", "EPSG:4326"], 0,
    r"14 cells written", files=["ll.csv"], changes=["o.gpkg"], check=square_metres)
row("--crs that GDAL does not know", ["cells", "ll.csv", "-o", "o.gpkg", "--crs", "EPSG:99999"], 2,
    r"--crs takes a coordinate system GDAL knows", files=["ll.csv"])
row("two-point multipoints", ["cells", "mp.csv", "-o", "o.gpkg"], 1,
    r"holds no usable point \(3 features, each: a multipoint of 2 points, not a point", files=["mp.csv"])
row("a CSV without coordinate columns", ["cells", "nocoords.csv", "-o", "o.gpkg"], 1,
    r"no coordinate columns found: x/y, lon/lat, easting/northing or WKT.*X_POSSIBLE_NAMES", files=["nocoords.csv"])
row("a CSV whose coordinate columns hold no numbers", ["cells", "textcoords.csv", "-o", "o.gpkg"], 1,
    r"holds no usable point \(3 features, feature 1: no geometry \(x and y empty or not a number\)\)$",
    files=["textcoords.csv"])
row("a /vsizip/ input", ["cells", "/vsizip/g.zip/g.geojson", "-o", "o.gpkg"], 0, r"14 cells written",
    files=["g.zip"], changes=["o.gpkg"])
row("a CSV: input", ["cells", "CSV:p.txt", "-o", "o.gpkg"], 0, r"14 cells written", files=["p.txt"],
    changes=["o.gpkg"])
row("-o the archive of a /vsizip/ input", ["weights", "/vsizip/g.zip/g.geojson", "c.shp", "-o", "g.zip"], 1,
    r"the output g\.zip is the POINTS file", files=["g.zip", "c.shp", "c.shx", "c.dbf", "c.prj"])


# ---- series: its three kinds of output under the same guard
row("series -o the SERIES file", SERIES + ["-o", "rain.csv", "--overwrite"], 1,
    r"the output rain\.csv is the SERIES file; writing it would destroy it", files=SE, user="both")
row("series -o the AREA's .dbf", SERIES + ["-o", "./c.dbf", "--overwrite"], 1,
    r"the output \./c\.dbf is the companion file c\.dbf of the AREA file c\.shp", files=SE)
row("series --weights-out whose steps table is the SERIES file",
    ["series", "g.geojson", "c.shp", "w-steps.csv", "--id", "code", "--weights-out", "w.csv", "--overwrite"], 1,
    r"the output w-steps\.csv is the SERIES file", files=SE, setup="cp rain.csv w-steps.csv")
row("series -o a file of other contents", SERIES + ["-o", "m.csv"], 1,
    r"the output m\.csv exists and is not an earlier output of thiessen series; it is replaced only with "
    r"--overwrite", files=SE, setup="echo 'precious,data' > m.csv")
row("series --svg onto its -o", SERIES + ["-o", "m.csv", "--svg", "./m.csv"], 1,
    r"the output \./m\.csv is written by this command already", files=SE)
row("series -o a symbolic link", SERIES + ["-o", "l.csv"], 0, r"365 steps", files=SE,
    setup=earlier(" ".join(SERIES[:-2]) + " -o t.csv") + " && ln -s t.csv l.csv", changes=["t.csv"],
    check=lambda d: (os.path.islink(d + "/l.csv") and len(open(d + "/t.csv").read().splitlines()) == 731,
                     "the link stays, its target holds the 730 means"))
row("series -o a hard link", SERIES + ["-o", "h.csv"], 1, r"the output h\.csv has 2 names \(hard links\)",
    files=SE, setup=earlier(" ".join(SERIES[:-2]) + " -o t.csv") + " && ln t.csv h.csv")
row("series -o given twice", SERIES + ["-o", "a.csv", "-o", "b.csv"], 2,
    r"-o given twice \('a\.csv' and 'b\.csv'\); give it once", files=SE)
row("series --svg of an empty name", SERIES + ["--svg", ""], 2, r"--svg takes a file name, not an empty text",
    files=SE)
row("series with its picture on a full disk", SERIES + ["-o", "m.csv", "--weights-out", "w.csv", "--svg",
                                                      "full/m.svg"], 1,
    r"cannot write full/m\.svg: No space left on device; no output file was written", files=SE,
    setup="mkdir full && mount -t tmpfs -o size=16k tmpfs full", mount=True)
row("series under a file-size limit", ["series", "sg.csv", "catch.geojson", "sr.csv", "--crs", "EPSG:25832",
                                       "-o", "m.csv", "--weights-out", "w.csv"], -signal.SIGXFSZ, r"",
    files=["sg.csv", "sr.csv", "catch.geojson"], limits=fsize,
    setup=earlier("series sg.csv catch.geojson sr.csv --crs EPSG:25832 -o m.csv"))

# ---- memory exhaustion: a message, exit 1, nothing left
def memory_rows(name, args, files, changes):
    """Runs the command under address-space limits just below the least it
    needs: each run must succeed, or fail with status 1 and a message about
    memory, leaving nothing; the loader's own failure (127) ends the search."""
    if asan:
        return
    d = os.path.dirname(os.path.dirname(ctx.path("memory", name, "tmp", "x")))
    for f in files:
        shutil.copy(os.path.join(base, f), d)

    def ok_at(mb):
        for c in changes:
            if os.path.exists(os.path.join(d, c)):
                os.remove(os.path.join(d, c))
        return run(args, d, "root", {resource.RLIMIT_AS: mb << 20})[:2]

    lo, hi = 16, 8192  # lo fails, hi succeeds
    if ok_at(hi)[0] != 0:
        ctx.check(False, "%s: runs without a tight limit" % name)
        return
    while hi - lo > 4:
        mid = (lo + hi) // 2
        if ok_at(mid)[0] == 0:
            hi = mid
        else:
            lo = mid
    told = 0
    for mb in [hi - k for k in (1, 3, 6, 10, 20, 35, 60, 100) if hi - k > 16]:
        before = snapshot(d)
        st, err = ok_at(mb)
        if st == 127:
            break
        label = "%s under %d MB of address space" % (name, mb)
        ctx.check(st in (0, 1), "%s: exit status 0 or 1 (got %d): %s" % (label, st, err.strip()))
        if st == 1:
            ctx.check(re.search(r"memory", err) is not None, "%s: the message names memory: %s" % (label, err.strip()))
            told += re.search(r"memory ran out", err) is not None
            after = snapshot(d)
            ctx.check(all(after.get(k) == v for k, v in before.items() if k not in changes) and
                      not any(c in after for c in changes), "%s: inputs as they were, no target" % label)
        left = leftovers(d) + os.listdir(os.path.join(d, "tmp"))
        ctx.check(left == [], "%s: nothing left: %s" % (label, left))
    ctx.check(told > 0, "%s: some limit ends it with 'memory ran out'" % name)


for name, args, files, changes in [
        ("polygons", ["polygons", "big.txt", "big.out", "-o", "c.geojson"], ["big.txt", "big.out"], ["c.geojson"]),
        ("plot", ["plot", "big.txt", "big.out", "--svg", "c.svg"], ["big.txt", "big.out"], ["c.svg"]),
        ("cells", ["cells", "big.csv", "-o", "c.gpkg"], ["big.csv"], ["c.gpkg"]),
        ("cells --keep-run", ["cells", "big.csv", "-o", "c.gpkg", "--keep-run", "k"], ["big.csv"],
         ["c.gpkg", "k.txt", "k.out"]),
        ("weights", ["weights", "big.csv", "catch.geojson", "--crs", "EPSG:25832", "-o", "w.csv"],
         ["big.csv", "catch.geojson"], ["w.csv"]),
        ("series", ["series", "sg.csv", "catch.geojson", "sr.csv", "--crs", "EPSG:25832", "-o", "m.csv",
                    "--weights-out", "w.csv", "--svg", "m.svg"], ["sg.csv", "sr.csv", "catch.geojson"],
         ["m.csv", "w.csv", "w-steps.csv", "m.svg"]),
        ("the run", ["mid.txt", "o.out"], ["mid.txt"], ["o.out"])]:
    memory_rows(name, args, files, changes)

ctx.finish()
