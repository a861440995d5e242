#!/usr/bin/env bash
# Runs on different files side by side: eight uniform site files of 2*10^5
# sites (boundary type 0, each its own seed), called once one after another
# and once on eight threads at once, REPEAT times; prints a table of the
# wall-clock times, the ratio and whether the threaded outputs equal the
# ones made in turn. The machine's load is printed with it.
#
#   bench/parallel_bench.sh [BUILD_DIR] [REPEAT] [OUT_DIR]
#
# BUILD_DIR is a Release build tree configured with -DTHIESSEN_BENCH=ON
# (built here when it holds no driver yet; default /tmp/thiessen-parallel).
# OUT_DIR is where the outputs are written (default: beside the site files
# in BUILD_DIR). Each output is about 72 MB, so eight written at once can be
# bound by the file system: a folder in memory (/dev/shm) leaves the runs
# themselves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/tmp/thiessen-parallel}
repeat=${2:-3}
out=${3:-}
if [ ! -x "$build/bench/parallel_driver" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_BENCH=ON -DTHIESSEN_TESTS=OFF >/dev/null
  cmake --build "$build" --target parallel_driver gen_sites -j 4 >/dev/null
fi
work=$build/parallel-work
mkdir -p "$work"
files=()
for k in 1 2 3 4 5 6 7 8; do
  f=$work/uniform-200000-s$k.txt
  [ -s "$f" ] || "$build/bench/gen_sites" uniform 200000 "$f" --seed "$k" --type 0
  files+=("$f")
done
[ -n "$out" ] || out=$work
mkdir -p "$out"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), CPUs: $(nproc), outputs in $out ($(df --output=fstype "$out" | tail -n 1))"
printf '%-6s %12s %12s %8s %10s\n' run "in turn (s)" "8 threads (s)" ratio identical
status=0
for r in $(seq 1 "$repeat"); do
  line=$("$build/bench/parallel_driver" "$out" "${files[@]}") || status=1
  seq=$(sed -n 's/.*sequential=\([^ ]*\).*/\1/p' <<<"$line")
  par=$(sed -n 's/.*parallel=\([^ ]*\).*/\1/p' <<<"$line")
  sp=$(sed -n 's/.*speedup=\([^ ]*\).*/\1/p' <<<"$line")
  id=$(sed -n 's/.*identical=\([^ ]*\).*/\1/p' <<<"$line")
  printf '%-6s %12s %12s %8s %10s\n' "$r" "$seq" "$par" "$sp" "$( [ "$id" = 1 ] && echo yes || echo NO)"
done
# The outputs (about 1.2 GB) are not kept.
rm -f "$out"/seq[0-9]*.out "$out"/par[0-9]*.out
exit $status
