#!/usr/bin/env bash
# Builds the fuzz targets with clang and fuzzes whole runs for a bounded time.
#   tests/fuzz/run_fuzz.sh BUILD_DIR SECONDS [CMAKE_OPTION...]
# Runtime: the build (under a minute from scratch on 2 cores) plus SECONDS
# of fuzzing, half for fuzz_run (site-file bytes, from the seed corpus and a
# dictionary of the format's tokens), a quarter for fuzz_lattice (sites on a
# lattice, for the sweep's degenerate cases) and a quarter for
# fuzz_degenerate (long beach lines, near-degenerate site sets). Options
# after SECONDS go to cmake, e.g. -DTHIESSEN_AUDIT=ON.
# The regression fixtures in tests/fixtures/fuzz are replayed first. The
# corpora live in BUILD_DIR (the seeds are copied there), so the repository
# is not modified. Exits non-zero on any finding; the input is left in
# BUILD_DIR/fuzz-artifacts (minimise it with TARGET -minimize_crash=1 -runs=10000 FILE).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS [CMAKE_OPTION...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

for tool in clang clang++; do
  if ! command -v $tool >/dev/null; then
    echo "run_fuzz: $tool is missing (apt-get install -y clang)" >&2
    exit 2
  fi
done

generator=()
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTHIESSEN_FUZZ=ON -DTHIESSEN_TESTS=OFF "$@" >/dev/null
cmake --build "$build" --target fuzz_run fuzz_lattice fuzz_degenerate -j "$(nproc)"

bin=$build/tests/fuzz
artifacts=$build/fuzz-artifacts
mkdir -p "$build/fuzz-corpus" "$build/fuzz-corpus-lattice" "$build/fuzz-corpus-degenerate" "$artifacts"
cp "$root"/tests/fuzz/corpus/* "$build/fuzz-corpus"/

# Scratch site and output files go to a folder of this script, in memory
# when it can: a run per input on a journalled disk is several times slower.
scratch_base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch_base=/dev/shm
fi
TMPDIR=$(mktemp -d "$scratch_base/thiessen-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

limits=(-timeout=10 -rss_limit_mb=2048)

# Earlier findings must stay fixed (they are site files: fuzz_run input).
shopt -s nullglob
fixtures=("$root"/tests/fixtures/fuzz/*.txt)
if [ ${#fixtures[@]} -gt 0 ]; then
  echo "run_fuzz: replaying ${#fixtures[@]} regression fixtures"
  "$bin/fuzz_run" "${limits[@]}" "${fixtures[@]}"
fi

run_seconds=$((seconds / 2))
lattice_seconds=$((seconds / 4))
degenerate_seconds=$((seconds - run_seconds - lattice_seconds))
[ "$run_seconds" -gt 0 ] || run_seconds=1
[ "$lattice_seconds" -gt 0 ] || lattice_seconds=1
[ "$degenerate_seconds" -gt 0 ] || degenerate_seconds=1

echo "run_fuzz: fuzz_run for $run_seconds s"
"$bin/fuzz_run" "${limits[@]}" -max_total_time="$run_seconds" -max_len=8192 \
  -dict="$root/tests/fuzz/sites.dict" -print_final_stats=1 -artifact_prefix="$artifacts/run-" \
  "$build/fuzz-corpus" 2>"$build/fuzz_run.log" || { tail -n 60 "$build/fuzz_run.log" >&2; exit 1; }
tail -n 8 "$build/fuzz_run.log"

echo "run_fuzz: fuzz_lattice for $lattice_seconds s"
"$bin/fuzz_lattice" "${limits[@]}" -max_total_time="$lattice_seconds" -max_len=2000 \
  -print_final_stats=1 -artifact_prefix="$artifacts/lattice-" \
  "$build/fuzz-corpus-lattice" 2>"$build/fuzz_lattice.log" || { tail -n 60 "$build/fuzz_lattice.log" >&2; exit 1; }
tail -n 8 "$build/fuzz_lattice.log"

echo "run_fuzz: fuzz_degenerate for $degenerate_seconds s"
"$bin/fuzz_degenerate" "${limits[@]}" -max_total_time="$degenerate_seconds" -max_len=256 \
  -print_final_stats=1 -artifact_prefix="$artifacts/degenerate-" \
  "$build/fuzz-corpus-degenerate" 2>"$build/fuzz_degenerate.log" || { tail -n 60 "$build/fuzz_degenerate.log" >&2; exit 1; }
tail -n 8 "$build/fuzz_degenerate.log"
echo "run_fuzz: no finding"
