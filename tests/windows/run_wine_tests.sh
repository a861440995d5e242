#!/usr/bin/env bash
# Cross-builds the Windows DLLs (32-bit and 64-bit) with their hosts, checks
# their export and import tables, and runs them under Wine next to the Linux
# build: every output file must be the Linux library's output with each line
# feed written as a carriage return and a line feed.
#
#   tests/windows/run_wine_tests.sh [--base DIR] [--win32 DIR] [--win64 DIR]
#                                   [--linux DIR] [--no-install] [--no-big]
#
# --base DIR    where the build folders go by default (default: build-wine in
#               the source tree); the Wine prefix and the scratch files go
#               there too
# --win32 DIR   32-bit build folder (default: BASE/build-win32)
# --win64 DIR   64-bit build folder (default: BASE/build-win64)
# --linux DIR   Linux build of the library for the reference outputs
#               (default: BASE/build-linux-ref)
# --no-install  never install packages; fail when something is missing
# --no-big      skip the run of 10^6 sites (and its peak-memory report)
#
# As root it installs what is missing: Wine (32- and 64-bit) and both
# mingw-w64 compilers. Exits non-zero on any difference.
set -uo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BASE=$SRC/build-wine
WIN32_DIR='' WIN64_DIR='' LINUX_DIR=''
INSTALL=1 BIG=1
while [ $# -gt 0 ]; do
    case $1 in
        --base) BASE=$2; shift 2 ;;
        --win32) WIN32_DIR=$2; shift 2 ;;
        --win64) WIN64_DIR=$2; shift 2 ;;
        --linux) LINUX_DIR=$2; shift 2 ;;
        --no-install) INSTALL=0; shift ;;
        --no-big) BIG=0; shift ;;
        -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run_wine_tests: unknown argument $1" >&2; exit 2 ;;
    esac
done
mkdir -p "$BASE"
BASE=$(cd "$BASE" && pwd)
WIN32_DIR=${WIN32_DIR:-$BASE/build-win32}
WIN64_DIR=${WIN64_DIR:-$BASE/build-win64}
LINUX_DIR=${LINUX_DIR:-$BASE/build-linux-ref}
WORK=$BASE/work
JOBS=$(nproc 2>/dev/null || echo 2)
START=$(date +%s)

PASSED=0
FAILED=0
FAILURES=()

# Prints a phase heading with the seconds since the start.
phase() { echo "== [$(( $(date +%s) - START ))s] $*"; }

# Counts one check as passed.
pass() { PASSED=$((PASSED + 1)); echo "  ok   $*"; }

# Counts one check as failed and remembers its name.
fail() { FAILED=$((FAILED + 1)); FAILURES+=("$*"); echo "  FAIL $*"; }

# Milliseconds since the epoch.
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Seconds from one now_ms reading to another, with three decimals.
seconds() { local d=$(( $2 - $1 )); printf '%d.%03d' $((d / 1000)) $((d % 1000)); }

# Ends the script with the tally line.
finish() {
    phase "done"
    if [ "$FAILED" -ne 0 ]; then
        printf '  failed: %s\n' "${FAILURES[@]}"
    fi
    echo "$PASSED passed, $FAILED failed"
    [ "$FAILED" -eq 0 ]
    exit $?
}

# Stops at once when a step that the checks depend on cannot be done.
die() { echo "run_wine_tests: $*" >&2; FAILED=$((FAILED + 1)); FAILURES+=("$*"); finish; }

# True when the Debian package (with its architecture, if given) is installed.
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# --- 1. Packages ----------------------------------------------------------
phase "packages"
missing=()
for p in wine wine32:i386 wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64; do
    have_pkg "$p" || missing+=("$p")
done
for tool in cmake g++ make objdump /usr/bin/python3; do
    command -v "$tool" >/dev/null || die "$tool is missing"
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$INSTALL" -eq 1 ] || die "missing packages: ${missing[*]} (run without --no-install as root)"
    [ "$(id -u)" -eq 0 ] || die "missing packages: ${missing[*]}; as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}"
    echo "  installing: ${missing[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386 || die "dpkg --add-architecture i386 failed"
    fi
    apt-get update -qq >"$BASE/apt.log" 2>&1 || { tail -20 "$BASE/apt.log"; die "apt-get update failed"; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >>"$BASE/apt.log" 2>&1 ||
        { tail -20 "$BASE/apt.log"; die "apt-get install failed"; }
    echo "  installed $(grep -c '^Setting up' "$BASE/apt.log") packages (log: $BASE/apt.log)"
else
    echo "  all present"
fi

# --- 2. Builds ------------------------------------------------------------
# Configures and builds one folder; the remaining arguments go to cmake.
build() {
    local dir=$1 name=$2
    shift 2
    mkdir -p "$dir"
    if ! cmake -S "$SRC" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTHIESSEN_TESTS=OFF "$@" >"$dir/configure.log" 2>&1; then
        tail -30 "$dir/configure.log"
        die "$name: configure failed"
    fi
    if ! cmake --build "$dir" -j "$JOBS" >"$dir/build.log" 2>&1; then
        grep -E 'error|Error' "$dir/build.log" | head -30
        die "$name: build failed"
    fi
    if grep -q 'warning:' "$dir/build.log"; then
        grep 'warning:' "$dir/build.log" | head -20
        fail "$name: build has warnings"
    else
        pass "$name: built without warnings"
    fi
}

phase "build: Linux reference in $LINUX_DIR"
build "$LINUX_DIR" linux
phase "build: 32-bit Windows in $WIN32_DIR"
build "$WIN32_DIR" win32 -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-i686.cmake"
phase "build: 64-bit Windows in $WIN64_DIR"
build "$WIN64_DIR" win64 -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-x86_64.cmake"

LIN_HOST=$LINUX_DIR/tools/thiessen
LIN_MULTI=$LINUX_DIR/tools/multirun
for f in "$LIN_HOST" "$LIN_MULTI" "$WIN32_DIR"/{thiessen.dll,thiessen.dll.a,thiessen.exe,multirun.exe,multirun-linked.exe} \
         "$WIN64_DIR"/{thiessen.dll,thiessen.dll.a,thiessen.exe,multirun.exe,multirun-linked.exe}; do
    [ -f "$f" ] || die "missing build product $f"
done

# --- 3. Export and import tables ------------------------------------------
# Checks one DLL: exactly one export, tpeThiessenRun undecorated; imports
# from KERNEL32.dll and msvcrt.dll only; an import library; on 32-bit x86 the
# C calling convention (the compiler's own name has no @n, every return of
# the function leaves the arguments to the caller).
check_dll() {
    local name=$1 dll=$2/thiessen.dll bits=$3
    local dump=$WORK/$name.objdump
    objdump -p "$dll" >"$dump" || { fail "$name: objdump -p failed"; return; }
    local exports imports
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p')
    imports=$(sed -n 's/^\s*DLL Name: //p' "$dump" | sort -f | tr '\n' ' ')
    echo "  $name: exports: $(tr "\n" " " <<<"$exports"); imports: $imports"
    if [ "$exports" = "tpeThiessenRun" ] && grep -Eq 'Export Address Table\s+0*1$' "$dump"; then
        pass "$name: one export, tpeThiessenRun"
    else
        fail "$name: export table is not exactly tpeThiessenRun"
    fi
    local bad
    bad=$(sed -n 's/^\s*DLL Name: //p' "$dump" | grep -viEx 'kernel32\.dll|msvcrt\.dll')
    if [ -z "$bad" ] && grep -qix 'kernel32.dll' < <(sed -n 's/^\s*DLL Name: //p' "$dump"); then
        pass "$name: imports from KERNEL32.dll and msvcrt.dll only"
    else
        fail "$name: imports beyond the system DLLs: $bad"
    fi
    if nm "$2/thiessen.dll.a" 2>/dev/null | grep -q '__imp_.*tpeThiessenRun$'; then
        pass "$name: import library thiessen.dll.a holds tpeThiessenRun"
    else
        fail "$name: import library thiessen.dll.a lacks tpeThiessenRun"
    fi
    [ "$bits" = 32 ] || return
    local syms
    syms=$(objdump -t "$dll" | grep -o '_tpeThiessenRun[^ ]*$' | grep -v '\.cold$')
    if [ -z "$syms" ]; then
        echo "  $name: no symbol table (stripped); calling convention not checked"
        return
    fi
    local rets
    rets=$(objdump -d --disassemble=_tpeThiessenRun "$dll" | grep -E '\sret' | grep -c '\$' || true)
    if [ "$syms" = "_tpeThiessenRun" ] && [ "$rets" -eq 0 ]; then
        pass "$name: tpeThiessenRun is cdecl (symbol $syms, plain ret)"
    else
        fail "$name: tpeThiessenRun is not cdecl (symbol $syms, $rets returns that pop arguments)"
    fi
}

rm -rf "$WORK"
mkdir -p "$WORK"
phase "export and import tables"
check_dll win32 "$WIN32_DIR" 32
check_dll win64 "$WIN64_DIR" 64
for d in "$WIN32_DIR" "$WIN64_DIR"; do
    for exe in thiessen.exe multirun.exe; do
        if objdump -p "$d/$exe" | grep -qi 'DLL Name: thiessen.dll'; then
            fail "$d/$exe links thiessen.dll at build time; it should load it at run time"
        else
            pass "$(basename "$d")/$exe loads thiessen.dll at run time only"
        fi
    done
done

# --- 4. Wine --------------------------------------------------------------
export WINEPREFIX=$BASE/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
phase "Wine prefix $WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >"$BASE/wineboot.log" 2>&1 || { tail -20 "$BASE/wineboot.log"; die "wineboot failed"; }
    wineserver -w
fi
# One server for all the runs, ended when the script ends.
wineserver -p 60
trap 'wineserver -k 2>/dev/null' EXIT
wine cmd /c ver >/dev/null 2>&1 || die "wine does not start programs"

cd "$WORK" || die "cannot enter $WORK"

# Runs one site file through the Linux host and both Windows hosts; each
# Windows output must be the Linux one with CRLF line ends, and each host
# must end with the same status.
compare_host() {
    local name=$1 sites=$2
    local lin=$name.lin
    "$LIN_HOST" "$sites" "$lin" 2>"$name.lin.err"
    local lstatus=$?
    sed 's/$/\r/' "$lin" >"$name.crlf" 2>/dev/null || : >"$name.crlf"
    [ -f "$lin" ] || rm -f "$name.crlf"
    local bits
    for bits in 32 64; do
        local dir=$WIN32_DIR
        [ "$bits" = 64 ] && dir=$WIN64_DIR
        local out=$name.w$bits
        wine "$dir/thiessen.exe" "$sites" "$out" 2>"$out.err"
        local wstatus=$?
        if [ ! -f "$lin" ] && [ ! -f "$out" ]; then
            pass "$name win$bits: no output file, as on Linux"
        elif [ ! -f "$lin" ] || [ ! -f "$out" ]; then
            fail "$name win$bits: output file exists on one side only"
        elif cmp -s "$out" "$name.crlf"; then
            if [ "$wstatus" -eq "$lstatus" ]; then
                pass "$name win$bits: $(wc -l <"$lin") lines identical, CRLF"
            else
                fail "$name win$bits: status $wstatus, Linux $lstatus"
            fi
        elif tr -d '\r' <"$out" | cmp -s - "$lin"; then
            fail "$name win$bits: same lines, but line ends are not all CRLF"
        else
            fail "$name win$bits: output differs from Linux ($(tr -d '\r' <"$out" | cmp - "$lin" 2>&1 | head -1))"
        fi
    done
}

phase "the three-site example"
printf '0 10 0 0 0\n1 0 0\n2 10 0\n3 5 10\n' >three.txt
printf '%s\n' 1$'\t'-22.000000$'\t'17.250000 3$'\t'-22.000000$'\t'17.250000 \
    1$'\t'5.000000$'\t'3.750000 3$'\t'5.000000$'\t'3.750000 \
    2$'\t'5.000000$'\t'3.750000 3$'\t'5.000000$'\t'3.750000 \
    2$'\t'80.400000$'\t'41.450000 3$'\t'80.400000$'\t'41.450000 \
    1$'\t'5.000000$'\t'-22.000000 2$'\t'5.000000$'\t'-22.000000 \
    1$'\t'5.000000$'\t'3.750000 2$'\t'5.000000$'\t'3.750000 1 3 2 >three.expected
compare_host three three.txt
if cmp -s three.lin three.expected; then
    pass "three: Linux output is the expected 15 lines"
else
    fail "three: Linux output differs from the expected 15 lines"
fi

phase "fixtures"
shopt -s nullglob
fixtures=("$SRC"/tests/fixtures/*.txt)
shopt -u nullglob
[ ${#fixtures[@]} -gt 0 ] || fail "fixtures: no site files in tests/fixtures"
mkdir -p fixtures
for f in "${fixtures[@]}"; do
    cp "$f" fixtures/
    compare_host "fixture-$(basename "$f" .txt)" "fixtures/$(basename "$f")"
done
# Lines longer than the reader's buffer (a number of 3*10^6 digits that a
# last digit lifts off a halfway point, a long tail, a number beyond float32),
# too big to keep in the tree.
/usr/bin/python3 -c 'import sys; sys.stdout.write("0 10\n1 0 0\n2 10 0\n3 5 10\n4 1.000000059604644775390625"
    + "0" * 3000000 + "1 5\n5 7 2 " + "j" * 3000000 + "\n6 1" + "0" * 3000000 + " 3\n")' >fixtures/long-lines.txt ||
    die "could not write fixtures/long-lines.txt"
compare_host fixture-long-lines fixtures/long-lines.txt
rm -f fixtures/long-lines.txt

phase "missing site file, missing output folder"
compare_host missing-sites no-such-file.txt
# An output path in a folder that does not exist: no host may create a file.
for bits in linux 32 64; do
    case $bits in
        linux) "$LIN_HOST" three.txt no-such-dir/out.txt 2>/dev/null ;;
        32) wine "$WIN32_DIR/thiessen.exe" three.txt no-such-dir/out.txt 2>/dev/null ;;
        64) wine "$WIN64_DIR/thiessen.exe" three.txt no-such-dir/out.txt 2>/dev/null ;;
    esac
    if [ ! -e no-such-dir ]; then pass "no-such-dir $bits: nothing created"; else fail "no-such-dir $bits: created"; fi
done

phase "generated site files"
/usr/bin/python3 "$SRC/tests/windows/gensites.py" gen || die "the site file generator failed"
for f in gen/*.txt; do
    compare_host "gen-$(basename "$f" .txt)" "$f"
    rm -f "gen-$(basename "$f" .txt)".{lin,crlf,w32,w64}
done

# --- 5. Several runs in one process ---------------------------------------
# B (boundary type 1, a window twice as wide as high) before and after A
# (boundary type 0, buffer 50 %): the second B run has the buffer factor of
# A, so its clip margin differs from the first.
phase "several runs in one process"
printf '0 50 0 0 0\n1 0 0\n2 10 0\n3 5 10\n4 3 2\n' >A.txt
printf '1 0 0 100 40\n1 10 10\n2 60 12\n3 35 30\n4 80 5\n' >B.txt
"$LIN_MULTI" B.txt B1.lin A.txt A.lin B.txt B2.lin 2>multi.lin.err || fail "multirun linux: nonzero status"
"$LIN_HOST" B.txt B.alone.lin 2>/dev/null
if cmp -s B1.lin B.alone.lin && ! cmp -s B1.lin B2.lin && [ -s B2.lin ]; then
    pass "multirun linux: the buffer factor of run 2 carries into run 3"
else
    fail "multirun linux: run 3 does not show the buffer factor of run 2"
fi
for bits in 32 64; do
    dir=$WIN32_DIR
    [ "$bits" = 64 ] && dir=$WIN64_DIR
    for host in multirun multirun-linked; do
        wine "$dir/$host.exe" B.txt B1.w A.txt A.w B.txt B2.w 2>"$host.w$bits.err" ||
            fail "$host win$bits: nonzero status"
        ok=1
        for r in B1 A B2; do
            sed 's/$/\r/' "$r.lin" | cmp -s - "$r.w" || ok=0
        done
        if [ "$ok" -eq 1 ]; then
            pass "$host win$bits: three runs in one process identical to Linux"
        else
            fail "$host win$bits: the runs in one process differ from Linux"
        fi
        rm -f B1.w A.w B2.w
    done
done
# The same file as site file and output, under two spellings: the run leaves
# it alone on every platform.
cp three.txt same.txt
"$LIN_MULTI" same.txt ./same.txt 2>/dev/null
wine "$WIN32_DIR/multirun.exe" same.txt ./same.txt 2>/dev/null
wine "$WIN64_DIR/multirun.exe" same.txt ./same.txt 2>/dev/null
if cmp -s same.txt three.txt; then
    pass "same file as site file and output: left unchanged"
else
    fail "same file as site file and output: the site file was changed"
fi

# --- 6. A million sites, with the peak memory of the 32-bit DLL -----------
if [ "$BIG" -eq 1 ]; then
    phase "10^6 uniform sites"
    /usr/bin/python3 "$SRC/tests/windows/gensites.py" --one uniform 1000000 42 big.txt || die "generator failed"
    # For the 32-bit run the maximum resident set of the Wine process, as the
    # kernel counts it, backs the working set that the host reports.
    TIMEV=()
    t0=$(now_ms)
    "$LIN_MULTI" --mem big.txt big.lin 2>big.lin.err
    t1=$(now_ms)
    sed 's/$/\r/' big.lin >big.crlf
    rm -f big.lin
    for bits in 32 64; do
        dir=$WIN32_DIR
        [ "$bits" = 64 ] && dir=$WIN64_DIR
        TIMEV=()
        [ "$bits" = 32 ] && [ -x /usr/bin/time ] && TIMEV=(/usr/bin/time -v)
        t2=$(now_ms)
        "${TIMEV[@]}" wine "$dir/multirun.exe" --mem big.txt big.w$bits 2>big.w$bits.err
        t3=$(now_ms)
        if cmp -s big.w$bits big.crlf; then
            pass "big win$bits: 10^6 sites identical to Linux"
        else
            fail "big win$bits: 10^6 sites differ from Linux"
        fi
        echo "  win$bits: $(grep -h 'peak' big.w$bits.err)$(grep -h 'Maximum resident' big.w$bits.err |
            sed 's/.*: */; wine process maximum resident set /; s/$/ KiB/'); $(seconds "$t2" "$t3") s"
        rm -f big.w$bits
    done
    echo "  linux: $(grep -h 'peak' big.lin.err); $(seconds "$t0" "$t1") s"
    rm -f big.crlf big.txt
fi

finish
