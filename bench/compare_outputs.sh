#!/usr/bin/env bash
# Byte-for-byte comparison of two builds of the host over many generated site
# files: every distribution, several sizes, boundary types 0 and 1, with and
# without duplicate sites, several seeds. Used to show that a change to the
# library's internals leaves every output byte as it was.
#
#   bench/compare_outputs.sh OLD_HOST NEW_HOST GEN_SITES WORK_DIR [--large]
#
# OLD_HOST and NEW_HOST are commands that take SITES OUT (the host, or a
# wrapper that sets its library path). --large adds 10^6-site files.
# Prints one line per file (for a file that differs, whether only the order
# of its edge groups changed: bench/same_groups.py) and a summary; exits 1
# when any output differs.
set -uo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 OLD_HOST NEW_HOST GEN_SITES WORK_DIR [--large]" >&2
  exit 2
fi
old=$1 new=$2 gen=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
large=${5:-}
mkdir -p "$work"
sizes="100 1000 10000 100000"
[ "$large" = "--large" ] && sizes="$sizes 1000000"
files=0 same=0 differ=0 bytes=0
for dist in uniform gauss grid circle vline; do
  for n in $sizes; do
    seeds="1 2"
    [ "$n" -ge 1000000 ] && seeds="1"
    # The circle at 10^6 takes the old queue and hull list many minutes.
    [ "$dist" = circle ] && [ "$n" -ge 1000000 ] && continue
    # Sites on one vertical line cost the plain walk the square of their
    # count: 10^5 of them (46 s a run with the plain walk) only with --large.
    [ "$dist" = vline ] && [ "$n" -ge 100000 ] && [ "$large" != "--large" ] && continue
    [ "$dist" = vline ] && [ "$n" -ge 1000000 ] && continue
    for seed in $seeds; do
      for type in 0 1; do
        for dups in 0 0.05; do
          name="$dist-$n-s$seed-t$type-d$dups"
          sites="$work/$name.txt"
          "$gen" "$dist" "$n" "$sites" --seed "$seed" --type "$type" --dups "$dups"
          $old "$sites" "$work/old.out" 2>/dev/null
          $new "$sites" "$work/new.out" 2>/dev/null
          size=$(stat -c %s "$work/new.out")
          files=$((files + 1))
          bytes=$((bytes + size))
          if cmp -s "$work/old.out" "$work/new.out"; then
            same=$((same + 1))
            echo "same    $name ($size bytes)"
          else
            differ=$((differ + 1))
            # Whether the edge groups and hull ids are the same in another order.
            echo "DIFFERS $name ($(/usr/bin/python3 "$here/same_groups.py" "$work/old.out" "$work/new.out"))"
          fi
          rm -f "$sites"
        done
      done
    done
  done
done
rm -f "$work/old.out" "$work/new.out"
echo "compared $files files, $bytes output bytes: $same identical, $differ different"
[ "$differ" -eq 0 ]
