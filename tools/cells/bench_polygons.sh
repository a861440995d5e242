#!/usr/bin/env bash
# Times `thiessen polygons` on N uniform random sites in projected
# coordinates, for one or more host binaries (each on its own run's output),
# alternating them REPEAT times, and prints a table of the fastest wall time
# and the largest peak memory of each, with the ratio to the first binary.
# Usage: bench_polygons.sh [-n N] [-r REPEAT] [-w WORKDIR] HOST [HOST...]
set -euo pipefail
n=1000000 repeat=3 work=${TMPDIR:-/tmp}/thiessen-bench-polygons
while getopts n:r:w: o; do
  case $o in
    n) n=$OPTARG ;;
    r) repeat=$OPTARG ;;
    w) work=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 1 ] || { echo "usage: $0 [-n N] [-r REPEAT] [-w WORKDIR] HOST [HOST...]" >&2; exit 2; }
mkdir -p "$work"
sites=$work/sites-$n.txt
if [ ! -s "$sites" ]; then
  /usr/bin/python3 - "$n" "$sites" <<'EOF'
import random, sys
n, path = int(sys.argv[1]), sys.argv[2]
r = random.Random(6)
with open(path, "w") as f:
    f.write("0 10 0 0 0\n")
    for i in range(n):
        f.write("%d %.3f %.3f\n" % (i + 1, r.uniform(450000, 550000), r.uniform(5150000, 5250000)))
EOF
fi
# Each host's cells are made from its own library's run: a host checks that
# the output is what its run writes, and builds of other versions may write
# other edges.
declare -A best mem out
k=0
for h in "$@"; do
  k=$((k + 1))
  out[$h]=$work/run-$k.out
  "$h" "$sites" "${out[$h]}" 2>/dev/null
done
for ((k = 0; k < repeat; k++)); do
  for h in "$@"; do
    rm -f "$work/cells.geojson"
    # A run whose cells were partly left out (reported) still counts; one
    # that wrote nothing does not.
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$h" polygons "$sites" "${out[$h]}" -o "$work/cells.geojson" \
      2>"$work/polygons.err" || true
    [ -s "$work/cells.geojson" ] || { echo "$h polygons failed:" >&2; head -5 "$work/polygons.err" >&2; exit 1; }
    left=$(grep -c . "$work/polygons.err" || true)
    [ "$left" -eq 0 ] || echo "$h: $left line(s) on standard error, e.g. $(head -c 200 "$work/polygons.err")" >&2
    sec=$(tail -1 "$work/time.txt" | cut -d" " -f1) kb=$(tail -1 "$work/time.txt" | cut -d" " -f2)
    if [ -z "${best[$h]:-}" ] || awk -v a="$sec" -v b="${best[$h]}" 'BEGIN { exit !(a < b) }'; then best[$h]=$sec; fi
    if [ -z "${mem[$h]:-}" ] || [ "$kb" -gt "${mem[$h]}" ]; then mem[$h]=$kb; fi
  done
done
printf "%-60s %10s %8s %10s %8s\n" "host ($n sites, fastest of $repeat)" seconds ratio "peak MB" ratio
for h in "$@"; do
  awk -v h="$h" -v s="${best[$h]}" -v m="${mem[$h]}" -v s0="${best[$1]}" -v m0="${mem[$1]}" \
    'BEGIN { printf "%-60s %10.2f %8.2f %10.0f %8.2f\n", h, s, s / s0, m / 1024, m / m0 }'
done
