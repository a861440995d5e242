#!/usr/bin/env bash
# valgrind memcheck over a few end-to-end runs of the host on site files:
# no leak, no invalid access, no uninitialised read.
#   tests/valgrind/run_memcheck.sh BUILD_DIR
# BUILD_DIR must be a plain build (no sanitizers); it is configured
# (RelWithDebInfo, no tests) when it holds no build yet, and the host is
# built. Runtime: about half a minute after the build.
# Exits non-zero on any error valgrind reports, or when the host's exit
# status is not the expected one.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if ! command -v valgrind >/dev/null; then
  echo "run_memcheck: valgrind is missing (apt-get install -y valgrind)" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHIESSEN_TESTS=OFF >/dev/null
fi
if grep -q '^THIESSEN_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "run_memcheck: $build is a sanitizer build; valgrind needs a plain one" >&2
  exit 2
fi
cmake --build "$build" --target thiessen_host -j "$(nproc)"
host=$build/tools/thiessen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# More than 4000 sites, so the site array grows, and more than 100 hull ids.
awk 'BEGIN {
  print "0 10 0 0 0"
  s = 12345
  for (i = 1; i <= 4500; i++) {
    s = (s * 1103515245 + 12345) % 2147483648; x = s / 2147483648 * 1000
    s = (s * 1103515245 + 12345) % 2147483648; y = s / 2147483648 * 1000
    printf "%d %.3f %.3f\n", i, x, y
  }
  for (k = 0; k < 150; k++) printf "%d %.4f %.4f\n", 5000 + k, 500 + 2000 * cos(k * 0.0418879), 500 + 2000 * sin(k * 0.0418879)
}' > "$work/large.txt"

errors=0
# run NAME EXPECTED_STATUS SITES OUT [FILE_SIZE_LIMIT_KB]
run() {
  local name=$1 expected=$2 sites=$3 out=$4 limit=${5:-unlimited} status=0
  # Under a file size limit, writes beyond it fail (SIGXFSZ is ignored, and
  # stays ignored across exec).
  (trap '' XFSZ; ulimit -f "$limit"; exec valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --track-origins=yes --log-file="$work/$name.log" "$host" "$sites" "$out") 2>"$work/$name.err" || status=$?
  if [ "$status" -eq 99 ]; then
    echo "run_memcheck: $name: valgrind reports errors:" >&2
    cat "$work/$name.log" >&2
    errors=$((errors + 1))
  elif [ "$status" -ne "$expected" ]; then
    echo "run_memcheck: $name: the host exited with $status, expected $expected:" >&2
    cat "$work/$name.err" >&2
    errors=$((errors + 1))
  else
    echo "run_memcheck: $name: clean ($(tail -n 1 "$work/$name.err"))"
  fi
}

corpus=$root/tests/fuzz/corpus
run example 0 "$root/examples/sites.txt" "$work/out-example.txt"
run large 0 "$work/large.txt" "$work/out-large.txt"
run grid 0 "$corpus/grid_square.txt" "$work/out-grid.txt"
run collinear 0 "$corpus/collinear_diag.txt" "$work/out-collinear.txt"
run duplicates 0 "$corpus/duplicates.txt" "$work/out-duplicates.txt"
run window 0 "$corpus/type1_inverted.txt" "$work/out-window.txt"
run limits 0 "$corpus/float_limits.txt" "$work/out-limits.txt"
run junk 0 "$corpus/junk_lines.txt" "$work/out-junk.txt"
run long-lines 0 "$corpus/long_lines.txt" "$work/out-long.txt"
# The failure paths: a missing site file, and an output that cannot be
# written beyond its first 8 KiB.
run missing 1 "$work/no-such-file.txt" "$work/out-missing.txt"
run write-fails 1 "$work/large.txt" "$work/out-write-fails.txt" 8

if [ "$errors" -ne 0 ]; then
  echo "run_memcheck: $errors run(s) failed" >&2
  exit 1
fi
echo "run_memcheck: all runs clean"
