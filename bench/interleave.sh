#!/usr/bin/env bash
# Times two builds of the host on the same site files, runs alternating
# (old, new, old, new, ...) so that both see the same load of a shared
# machine, and prints per file the median wall time and the largest peak
# memory of each build and the ratios new / old.
#
#   bench/interleave.sh OLD_HOST NEW_HOST RUNS SITES...
#
# OLD_HOST and NEW_HOST take SITES OUT. The output goes to a scratch file
# that is removed before every run. Needs /usr/bin/time.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 OLD_HOST NEW_HOST RUNS SITES..." >&2
  exit 2
fi
old=$1 new=$2 runs=$3
shift 3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/interleave.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '| input | old s (median of %s) | new s | new / old | old peak MB | new peak MB | new / old |\n' "$runs"
printf '|---|---|---|---|---|---|---|\n'
for sites in "$@"; do
  : >"$scratch/old.t"
  : >"$scratch/new.t"
  for ((i = 0; i < runs; i++)); do
    for side in old new; do
      host=$old
      [ "$side" = new ] && host=$new
      rm -f "$scratch/out.txt"
      /usr/bin/time -f '%e %M' -o "$scratch/one.t" $host "$sites" "$scratch/out.txt" >/dev/null 2>&1
      cat "$scratch/one.t" >>"$scratch/$side.t"
    done
  done
  to=$(cut -d' ' -f1 "$scratch/old.t" | median)
  tn=$(cut -d' ' -f1 "$scratch/new.t" | median)
  mo=$(cut -d' ' -f2 "$scratch/old.t" | sort -n | tail -n 1)
  mn=$(cut -d' ' -f2 "$scratch/new.t" | sort -n | tail -n 1)
  awk -v f="$(basename "$sites")" -v to="$to" -v tn="$tn" -v mo="$mo" -v mn="$mn" 'BEGIN {
    printf "| %s | %.3f | %.3f | %.3f | %.1f | %.1f | %.3f |\n", f, to, tn, (to > 0 ? tn / to : 0), mo / 1024, mn / 1024, mn / mo }'
done
