#!/usr/bin/env bash
# Times what a user runs on uniform sites: the host `thiessen SITES OUT`
# (its checks, its report on the site file, the run, the summary) and the
# library's run alone through the smallest host, `multirun SITES OUT`.
# Prints a table of the fastest of three wall-clock times, the peak resident
# memory and the ratio of the two, with the machine's load.
# Usage: bench/user_commands.sh BUILD_DIR [SITES]   (SITES: default 1000000)
set -euo pipefail
build=${1:?usage: user_commands.sh BUILD_DIR [SITES]}
n=${2:-1000000}
host=$build/tools/thiessen
multirun=$build/tools/multirun
for t in "$host" "$multirun" /usr/bin/time /usr/bin/python3; do
  [ -x "$t" ] || { echo "user_commands: $t is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$n" "$work/sites.txt" <<'PY'
import random, sys
n, path = int(sys.argv[1]), sys.argv[2]
r = random.Random(1)
with open(path, "w") as f:
    f.write("0 10 0 0 0\n")
    f.writelines("%d %.3f %.3f\n" % (i + 1, r.uniform(0, 1e5), r.uniform(0, 1e5)) for i in range(n))
PY
# fastest SECONDS and its peak KB of three runs of the command
measure() {
  local best="" mem=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
    read -r s kb <"$work/time"
    if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$s mem=$kb; fi
  done
  echo "$best $mem"
}
read -r ls lkb < <(measure "$multirun" "$work/sites.txt" "$work/lib.out")
read -r hs hkb < <(measure "$host" "$work/sites.txt" "$work/host.out")
cmp -s "$work/lib.out" "$work/host.out" || { echo "user_commands: the two outputs differ" >&2; exit 1; }
echo "uniform sites: $n; load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
printf '| %-38s | %8s | %8s | %16s |\n' command seconds "peak MB" "ratio to library"
printf '|%s|%s|%s|%s|\n' "----------------------------------------" "---------:" "---------:" "-----------------:"
awk -v ls="$ls" -v lkb="$lkb" -v hs="$hs" -v hkb="$hkb" 'BEGIN {
  printf "| %-38s | %8.2f | %8.0f | %16.2f |\n", "library alone (multirun SITES OUT)", ls, lkb / 1024, 1
  printf "| %-38s | %8.2f | %8.0f | %16.2f |\n", "host (thiessen SITES OUT)", hs, hkb / 1024, hs / ls
}'
