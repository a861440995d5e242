#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests in a plain build
# and under AddressSanitizer and UndefinedBehaviorSanitizer, the installed
# package, the Windows DLLs under Wine, fuzzing, valgrind and a small
# benchmark. Each stage has its own time budget; the script fails when any
# stage fails. It prints one summary per stage; the whole output of each
# stage goes to a log file in THIESSEN_WORK/logs. The build folders live in
# THIESSEN_WORK, by default outside the work tree (in /tmp), and are removed
# when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${THIESSEN_JOBS:-$(nproc)}
work=${THIESSEN_WORK:-${TMPDIR:-/tmp}/thiessen-test-$(id -u)-$(printf %s "$root" | cksum | cut -d' ' -f1)}
mkdir -p "$work/logs"
echo "build folders and logs: $work"

# Every package of every stage is installed here, before the stages start,
# so that no stage spends its time budget on installing and the cells'
# tiling test (shapely) runs in the unit-test stages.
if ! scripts/deps.sh cmake g++ make libgtest-dev libbenchmark-dev clang libclang-rt-14-dev \
  valgrind librsvg2-bin pkg-config python3 python3-shapely python3-numpy libgmp-dev \
  python3-scipy python3-pyproj \
  libgdal-dev libproj-dev gdal-bin python3-gdal \
  wine wine32:i386 wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 >"$work/logs/00-packages.log" 2>&1; then
  echo "the Debian packages could not be installed:"
  tail -n 20 "$work/logs/00-packages.log"
  exit 1
fi

failed=()
count=0
budgets=0  # the sum of the stages' budgets, at most 80 minutes (CI allows 90)
# stage NAME SECONDS COMMAND...: runs COMMAND within SECONDS, its output into
# a log file. Prints one line with the outcome, then the lines of the log
# that begin with "summary:" (or else its last line); on failure the end of
# the log.
stage() {
  local name=$1 budget=$2
  shift 2
  count=$((count + 1))
  budgets=$((budgets + budget))
  local log
  log=$work/logs/$(printf %02d $count)-$(printf %s "$name" | tr -cs 'A-Za-z0-9' '-' | cut -c1-40 | sed 's/-$//').log
  local start=$SECONDS status=0
  timeout --kill-after=10 "$budget" bash -c '"$@"' stage "$@" >"$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  if [ $status -eq 0 ]; then
    printf '%-58s passed  %5ss  %s\n' "$name" "$took" "$log"
    if grep -q '^summary:' "$log"; then
      grep '^summary:' "$log" | sed 's/^summary: */    /'
    else
      grep -v '^[[:space:]]*$' "$log" | tail -n 1 | cut -c1-160 | sed 's/^/    /'
    fi
  else
    [ $status -eq 124 ] && status="timeout after ${budget}s" || status="status $status"
    printf '%-58s FAILED  %5ss  %s (%s); its last lines:\n' "$name" "$took" "$log" "$status"
    tail -n 40 "$log" | sed 's/^/    | /'
    failed+=("$name")
  fi
}

# ctest_summary BUILD_DIR: the count line of the last ctest run and every
# skipped test with the reason it gave.
ctest_summary() {
  sed -n 's/^\(100% tests passed.*\)/summary: \1/p' "$1/ctest.out"
  awk '/: Skipped$/ {getline why; next}
       /^\[  SKIPPED \] [^ ]+ \(/ && why != "" {print "summary: skipped " $4 ": " why; why = ""}' \
    "$1/Testing/Temporary/LastTest.log"
}

unit_tests() {  # BUILD_DIR BUILD_TYPE SANITIZE
  cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE="$2" -DTHIESSEN_SANITIZE="$3" -DTHIESSEN_TESTS=ON >/dev/null &&
    cmake --build "$1" -j"$jobs" >/dev/null || return 1
  local status=0
  (cd "$1" && ctest --output-on-failure -j"$jobs" >ctest.out 2>&1) || status=$?
  cat "$1/ctest.out"
  ctest_summary "$1"
  return $status
}

exports_one_symbol() {  # BUILD_DIR
  local syms
  syms=$(nm -D --defined-only "$1"/libthiessen.so | awk '$2 ~ /^[TtWi]$/ {print $3}')
  echo "exported functions: $syms"
  [ "$syms" = "tpeThiessenRun" ]
}

# installed_package: the steps of the README's "Linking against it", from a
# fresh build without GoogleTest into a fresh prefix: the CMake package, the
# pkg-config file and the installed host, which must find the installed
# library by itself. Then the same with a multiarch library folder, and the
# tests off by default when the project is a subproject.
installed_package() {
  local b=$work/install-build prefix=$work/prefix c=$work/consumer
  local sites=$root/examples/sites.txt
  rm -rf "$b" "$prefix" "$c" "$work/subproject" && mkdir -p "$c" || return 1
  cmake -S "$root" -B "$b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$c/configure.out" 2>&1 ||
    { cat "$c/configure.out"; return 1; }
  grep -q "GoogleTest was not found, so the tests are not built" "$c/configure.out" ||
    { echo "no message about the missing GoogleTest"; cat "$c/configure.out"; return 1; }
  cmake --build "$b" -j"$jobs" >/dev/null && cmake --install "$b" --prefix "$prefix" >/dev/null || return 1
  cmake -S "$root/tests/consumer" -B "$c/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
    cmake --build "$c/cmake" >/dev/null &&
    "$c/cmake/consumer" "$sites" "$c/out.txt" || { echo "the CMake package failed"; return 1; }
  env -u LD_LIBRARY_PATH "$prefix/bin/thiessen" "$sites" "$c/host.txt" &&
    cmp "$c/out.txt" "$c/host.txt" || { echo "the installed host failed"; return 1; }
  local pc=$prefix/lib/pkgconfig
  gcc -o "$c/pc" "$root/tests/consumer/main.c" $(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs thiessen) \
    -Wl,-rpath,"$prefix/lib" && "$c/pc" "$sites" "$c/out2.txt" && cmp "$c/out.txt" "$c/out2.txt" ||
    { echo "the pkg-config file failed"; return 1; }
  # A multiarch library folder, as a prefix of /usr gives on Debian.
  local multi=lib/x86_64-linux-gnu
  rm -rf "$prefix" && cmake "$b" -DCMAKE_INSTALL_LIBDIR=$multi >/dev/null && cmake --build "$b" -j"$jobs" >/dev/null &&
    cmake --install "$b" --prefix "$prefix" >/dev/null || return 1
  local cflags
  cflags=$(PKG_CONFIG_PATH=$prefix/$multi/pkgconfig pkg-config --cflags thiessen | xargs)
  [ -f "${cflags#-I}/thiessen.h" ] || { echo "multiarch: pkg-config gives $cflags"; return 1; }
  env -u LD_LIBRARY_PATH "$prefix/bin/thiessen" "$sites" "$c/host2.txt" && cmp "$c/out.txt" "$c/host2.txt" ||
    { echo "multiarch: the installed host failed"; return 1; }
  mkdir -p "$work/subproject" &&
    printf 'cmake_minimum_required(VERSION 3.16)\nproject(outer C CXX)\nadd_subdirectory(%s thiessen)\n' "$root" \
      >"$work/subproject/CMakeLists.txt" &&
    cmake -S "$work/subproject" -B "$work/subproject/build" >/dev/null &&
    grep -q '^THIESSEN_TESTS:BOOL=OFF' "$work/subproject/build/CMakeCache.txt" ||
    { echo "as a subproject the tests are not off by default"; return 1; }
  echo "summary: installed as the README says (CMake package, pkg-config, the installed host), multiarch libdir, subproject without tests"
}

script() {  # SCRIPT ARGS...: runs a stage's script; a missing one fails the stage
  if [ ! -x "$1" ]; then
    echo "the stage's script $1 is missing or not executable"
    return 1
  fi
  "$@"
}

export root jobs work
export -f ctest_summary unit_tests exports_one_symbol installed_package script

# Budgets in seconds; together they stay below 80 of CI's 90 minutes.
stage "unit and end-to-end tests" 420 unit_tests "$work/release" Release OFF
stage "tests under address and undefined-behaviour sanitizers" 600 unit_tests "$work/asan" Debug ON
stage "one exported symbol" 30 exports_one_symbol "$work/release"
stage "installed package" 240 installed_package
stage "GIS commands (GDAL)" 540 script tests/gis/run_gis_tests.sh "$work/gis"
stage "valgrind memcheck" 300 script tests/valgrind/run_memcheck.sh "$work/release"
stage "audit build: tests and fuzzing" 420 script tests/audit/run_audit.sh "$work/audit" 60
stage "fuzzing" 180 script tests/fuzz/run_fuzz.sh "$work/fuzz" 60
stage "windows DLLs under wine" 600 script tests/windows/run_wine_tests.sh --base "$work/windows"
stage "benchmark, small" 300 script bench/run_bench.sh --small --work "$work/bench"

if [ $budgets -gt 4800 ]; then
  echo "the stages' budgets add up to $((budgets / 60)) minutes, more than 80: lower them"
  failed+=("budgets")
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED stages: ${failed[*]} (logs in $work/logs)"
  exit 1
fi
# The build folders of a run that passed take several gigabytes; they are
# removed (the logs stay) unless THIESSEN_KEEP_BUILDS is set. A failed run
# keeps them for a look.
if [ -z "${THIESSEN_KEEP_BUILDS:-}" ]; then
  find "$work" -mindepth 1 -maxdepth 1 ! -name logs -exec rm -rf {} +
fi
echo "all stages passed"
