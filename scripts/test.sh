#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests in a plain build
# and under AddressSanitizer and UndefinedBehaviorSanitizer, the installed
# package, the Windows DLLs under Wine, fuzzing, valgrind and a small
# benchmark. Each stage has its own time budget; the script fails when any
# stage fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
work=${THIESSEN_WORK:-$root/build-test}
mkdir -p "$work"

scripts/deps.sh cmake g++ make libgtest-dev libbenchmark-dev clang libclang-rt-14-dev \
  valgrind librsvg2-bin pkg-config python3 || exit 1

failed=()
# stage NAME SECONDS COMMAND...: runs COMMAND within SECONDS.
stage() {
  local name=$1 budget=$2
  shift 2
  echo "=== $name (budget ${budget}s)"
  local start=$SECONDS
  if timeout --kill-after=10 "$budget" bash -c '"$@"' stage "$@"; then
    echo "=== $name: passed in $((SECONDS - start))s"
  else
    echo "=== $name: FAILED after $((SECONDS - start))s"
    failed+=("$name")
  fi
}

unit_tests() {  # BUILD_DIR BUILD_TYPE SANITIZE
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE="$2" -DTHIESSEN_SANITIZE="$3" -DTHIESSEN_TESTS=ON >/dev/null &&
    cmake --build "$1" -j"$jobs" >/dev/null &&
    (cd "$1" && ctest --output-on-failure -j"$jobs")
}

exports_one_symbol() {  # BUILD_DIR
  local syms
  syms=$(nm -D --defined-only "$1"/libthiessen.so | awk '$2 ~ /^[TtWi]$/ {print $3}')
  echo "exported functions: $syms"
  [ "$syms" = "tpeThiessenRun" ]
}

installed_package() {  # BUILD_DIR
  local prefix=$work/prefix
  rm -rf "$prefix" "$work/consumer"
  cmake --install "$1" --prefix "$prefix" >/dev/null &&
    cmake -S "$root/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
    cmake --build "$work/consumer" >/dev/null &&
    "$work/consumer/consumer" "$root/examples/sites.txt" "$work/consumer/out.txt" &&
    "$1/tools/thiessen" "$root/examples/sites.txt" "$work/consumer/host.txt" 2>/dev/null &&
    cmp "$work/consumer/out.txt" "$work/consumer/host.txt" &&
    PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --libs thiessen | grep -q -- -lthiessen &&
    gcc -o "$work/consumer/pc" "$root/tests/consumer/main.c" \
      $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs thiessen) -Wl,-rpath,"$prefix/lib" &&
    "$work/consumer/pc" "$root/examples/sites.txt" "$work/consumer/out2.txt" &&
    cmp "$work/consumer/out.txt" "$work/consumer/out2.txt"
}

optional() {  # SCRIPT ARGS...: runs a stage script that later work adds
  if [ -x "$1" ]; then "$@"; else echo "(not present: $1)"; fi
}

export root jobs work
export -f unit_tests exports_one_symbol installed_package optional

stage "unit and end-to-end tests" 900 unit_tests "$work/release" Release OFF
stage "tests under address and undefined-behaviour sanitizers" 1200 unit_tests "$work/asan" Debug ON
stage "one exported symbol" 60 exports_one_symbol "$work/release"
stage "installed package" 300 installed_package "$work/release"
stage "valgrind memcheck" 600 optional tests/valgrind/run_memcheck.sh "$work/release"
stage "fuzzing" 420 optional tests/fuzz/run_fuzz.sh "$work/fuzz" 60
stage "windows DLLs under wine" 1500 optional tests/windows/run_wine_tests.sh --base "$work/windows"
stage "benchmark, small" 600 optional bench/run_bench.sh --small --work "$work/bench"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED stages: ${failed[*]}"
  exit 1
fi
echo "all stages passed"
