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
# The peer, CGAL's Delaunay triangulation with its Voronoi dual, needs
# Debian's libcgal-dev (headers only; benchmark-only). The whole table
# installs it when it can; --small runs the peer only when it is there.
peer_skipped=""
if ! dpkg -s libcgal-dev >/dev/null 2>&1; then
  small=0
  for x in ${args[@]+"${args[@]}"}; do [ "$x" = --small ] && small=1; done
  if [ "$small" = 1 ]; then
    peer_skipped="libcgal-dev is not installed (--small does not install it)"
  elif [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    peer_skipped="libcgal-dev is not installed and apt-get cannot be run as root here"
  elif ! DEBIAN_FRONTEND=noninteractive apt-get install -y -q libcgal-dev >"$work/apt-cgal.log" 2>&1; then
    peer_skipped="apt-get install libcgal-dev failed (see $work/apt-cgal.log)"
  fi
fi
cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_BENCH=ON -DTHIESSEN_TESTS=OFF >/dev/null
cmake --build "$work/build" --target bench_driver gen_sites -j4 >/dev/null
peer=()
if [ -z "$peer_skipped" ]; then
  if cmake --build "$work/build" --target cgal_peer -j4 >"$work/cgal-build.log" 2>&1; then
    peer=(--peer "$work/build/bench/cgal_peer")
  else
    peer_skipped="cgal_peer did not build (CMake found no CGAL, see $work/cgal-build.log)"
  fi
fi
[ -n "$peer_skipped" ] && peer=(--peer-skipped "$peer_skipped")
exec /usr/bin/python3 "$here/run_bench.py" --build "$work/build" --data "$work/data" "${peer[@]}" ${args[@]+"${args[@]}"}
