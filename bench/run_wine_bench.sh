#!/usr/bin/env bash
# The Windows benchmark: builds the Linux library and the 32-bit and 64-bit
# DLLs (Release) with the benchmark's hosts, and times the same generated
# site files through each of them under Wine, next to the 32-bit stdio
# yardstick; prints the table, the ratios and the targets
# (bench/windows/wine_bench.py). Every Windows output is compared with the
# Linux one byte for byte, carriage returns taken out.
#
#   bench/run_wine_bench.sh [--work DIR] [--small] [--repeat K]
#                           [--yardstick-max N] [--no-install]
#
#   --work DIR         build folders, Wine prefix and data (default:
#                      build-wine-bench beside bench/); 10^7 sites need about
#                      8 GB of scratch disk there
#   --small            10^4 and 10^5 sites only
#   --repeat K         each input of up to 10^6 sites K times, fastest kept
#   --yardstick-max N  the yardsticks only up to N sites (default 10^6: at
#                      10^7 they take many minutes)
#   --no-install       never install packages; fail when something is missing
#
# As root it installs what is missing: Wine (32- and 64-bit) and both
# mingw-w64 compilers. Never fails on a time; fails when a build or a run
# fails or when an input cannot be compared.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
work=$root/build-wine-bench
install=1
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --small) args+=(--small); shift ;;
    --repeat|--yardstick-max) args+=("$1" "$2"); shift 2 ;;
    --no-install) install=0; shift ;;
    -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run_wine_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in wine wine32:i386 wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 cmake g++ make; do
  have_pkg "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$install" -eq 0 ] || [ "$(id -u)" -ne 0 ]; then
    echo "run_wine_bench: missing packages: ${missing[*]}; as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq >"$work/apt.log" 2>&1
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >>"$work/apt.log" 2>&1
fi

jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
# build DIR TARGETS [CMAKE ARGS...]: the library and the benchmark's hosts.
build() {
  local dir=$1 targets=$2
  shift 2
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_TESTS=OFF -DTHIESSEN_BENCH=ON "$@" >"$dir.configure.log" 2>&1 ||
    { tail -20 "$dir.configure.log"; exit 1; }
  # shellcheck disable=SC2086
  cmake --build "$dir" -j"$jobs" --target $targets >"$dir.build.log" 2>&1 ||
    { grep -E 'error|Error' "$dir.build.log" | head -20; exit 1; }
}
echo "building in $work ..." >&2
build "$work/linux" "thiessen bench_host gen_sites"
build "$work/win32" "thiessen bench_host bench_yard bench_yard_msvcrt" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
build "$work/win64" "thiessen bench_host" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1
  wineserver -w
fi
# One Wine server for all the runs, so that no run pays for starting it.
wineserver -p 60
trap 'wineserver -k 2>/dev/null || true' EXIT
# Wine's services start with the first program; here, not in a timed run.
wine cmd /c ver >/dev/null 2>&1 </dev/null

echo "machine: $(nproc) CPUs, $(uname -sr), $(wine --version), load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
/usr/bin/python3 "$here/windows/wine_bench.py" --linux "$work/linux" --win32 "$work/win32" --win64 "$work/win64" \
  --data "$work/data" ${args[@]+"${args[@]}"}
