#!/usr/bin/env bash
# Builds the benchmark (Release) and prints the table: every input through the
# library and through the yardstick, with the split of the time and the
# ratios against the targets.
#
#   bench/run_bench.sh [--small] [--work DIR] [--yardstick-max N] [--repeat K]
#
#   --small            10^4 and 10^5 sites only (what CI runs; no timing checks)
#   --work DIR         build and data folder (default: build-bench beside bench/)
#   --yardstick-max N  run the yardstick only up to N sites (default: all)
#   --repeat K         run each input of up to 10^6 sites K times and keep
#                      the smallest time of every step (default 1)
#
# The script fails when the library's output and the yardstick's differ for
# any input, or when a run fails; it never fails on a time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$root/build-bench
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --small) args+=(--small); shift ;;
    --yardstick-max|--repeat) args+=("$1" "$2"); shift 2 ;;
    *) echo "run_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_BENCH=ON -DTHIESSEN_TESTS=OFF >/dev/null
cmake --build "$work/build" --target bench_driver gen_sites -j"$(nproc)" >/dev/null
exec /usr/bin/python3 "$here/run_bench.py" --build "$work/build" --data "$work/data" ${args[@]+"${args[@]}"}
