#!/usr/bin/env bash
# Runs on different files side by side: eight uniform site files of 2*10^5
# sites (boundary type 0, each its own seed), called once one after another
# and once on eight threads at once, REPEAT times; prints a table of the
# wall-clock times, the ratio and whether the threaded outputs equal the
# ones made in turn. The machine's load is printed with it.
#
#   bench/parallel_bench.sh [BUILD_DIR] [REPEAT]
#
# BUILD_DIR is a Release build tree configured with -DTHIESSEN_BENCH=ON
# (built here when it holds no driver yet; default /tmp/thiessen-parallel).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-/tmp/thiessen-parallel}
repeat=${2:-3}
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
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), CPUs: $(nproc)"
printf '%-6s %12s %12s %8s %10s\n' run "in turn (s)" "8 threads (s)" ratio identical
status=0
for r in $(seq 1 "$repeat"); do
  line=$("$build/bench/parallel_driver" "$work" "${files[@]}") || status=1
  seq=$(sed -n 's/.*sequential=\([^ ]*\).*/\1/p' <<<"$line")
  par=$(sed -n 's/.*parallel=\([^ ]*\).*/\1/p' <<<"$line")
  sp=$(sed -n 's/.*speedup=\([^ ]*\).*/\1/p' <<<"$line")
  id=$(sed -n 's/.*identical=\([^ ]*\).*/\1/p' <<<"$line")
  printf '%-6s %12s %12s %8s %10s\n' "$r" "$seq" "$par" "$sp" "$( [ "$id" = 1 ] && echo yes || echo NO)"
done
exit $status
