#!/usr/bin/env bash
# The audit build: every beach-line search is done a second time with the
# plain walk and the answers compared, and the beach line, its slot table
# and its blocks are checked in full from time to time; any difference ends
# the process with abort(). This script builds it twice and runs
#   1. the whole unit-test suite (Release, -DTHIESSEN_AUDIT=ON), then
#   2. the fuzz target of near-degenerate inputs (fuzz_degenerate: lines,
#      circles, huge and tiny spreads) for SECONDS, built with clang,
#      libFuzzer and the sanitizers, also with -DTHIESSEN_AUDIT=ON.
#
#   tests/audit/run_audit.sh BUILD_DIR [SECONDS]     (SECONDS default 60)
#
# Runtime: two builds (a few minutes on 4 cores), the tests (about twice
# their plain time) and SECONDS of fuzzing. Exits non-zero on any failure;
# a fuzzing finding is left in BUILD_DIR/fuzz/artifacts.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

echo "run_audit: unit tests in the audit build"
cmake -S "$root" -B "$build/tests" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_AUDIT=ON -DTHIESSEN_TESTS=ON >/dev/null
cmake --build "$build/tests" -j"$jobs" >/dev/null
(cd "$build/tests" && ctest --output-on-failure -j"$jobs") | tee "$build/ctest.out"
tests=$(sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$build/ctest.out")

for tool in clang clang++; do
  if ! command -v $tool >/dev/null; then
    echo "run_audit: $tool is missing (apt-get install -y clang)" >&2
    exit 2
  fi
done
echo "run_audit: fuzz_degenerate in the audit build for $seconds s"
generator=()
command -v ninja >/dev/null && [ ! -f "$build/fuzz/CMakeCache.txt" ] && generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHIESSEN_FUZZ=ON -DTHIESSEN_TESTS=OFF -DTHIESSEN_AUDIT=ON >/dev/null
cmake --build "$build/fuzz" --target fuzz_degenerate -j"$jobs" >/dev/null
mkdir -p "$build/fuzz/corpus" "$build/fuzz/artifacts"
scratch_base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch_base=/dev/shm
fi
TMPDIR=$(mktemp -d "$scratch_base/thiessen-audit.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
log=$build/fuzz/fuzz_degenerate.log
"$build/fuzz/tests/fuzz/fuzz_degenerate" -timeout=30 -rss_limit_mb=2048 -max_total_time="$seconds" \
  -max_len=256 -print_final_stats=1 -artifact_prefix="$build/fuzz/artifacts/" "$build/fuzz/corpus" \
  2>"$log" || { tail -n 60 "$log" >&2; exit 1; }
tail -n 8 "$log"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "run_audit: no difference"
echo "summary: audit build: ${tests:-?} tests passed; fuzz_degenerate ${runs:-?} inputs in ${seconds} s, every search as the plain walk's"
