#!/usr/bin/env bash
# Builds the library and the host, runs the host on the bundled example and
# shows the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cmake g++ make
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
mkdir -p out
build/tools/thiessen examples/sites.txt out/sites.out
echo "--- out/sites.out (first 12 of $(wc -l <out/sites.out) lines)"
head -n 12 out/sites.out
echo "--- hull ids"
grep -v "$(printf '\t')" out/sites.out | tr '\n' ' '
echo
