#!/usr/bin/env bash
# Builds the host with its GIS commands (GDAL required) and runs their tests,
# after installing the Debian packages they need. A skipped test fails this
# stage: here everything it needs is installed.
# Usage: run_gis_tests.sh BUILD_DIR   (parallel jobs: $jobs, default nproc)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-gis}
jobs=${jobs:-$(nproc)}
"$root/scripts/deps.sh" cmake g++ make libgtest-dev libgdal-dev libproj-dev gdal-bin python3 python3-gdal \
  python3-shapely python3-numpy python3-scipy python3-pyproj librsvg2-bin
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_TESTS=ON -DTHIESSEN_GIS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target thiessen_host >/dev/null
cd "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest -L gis --output-on-failure -j"$jobs" >"$log" 2>&1 || status=$?
cat "$log"
if grep -q 'Skipped' "$log"; then
  echo "GIS tests were skipped although their packages are installed" >&2
  exit 1
fi
sed -n 's/^\(100% tests passed.*\)/summary: GIS \1/p' "$log"
exit $status
