#!/usr/bin/env bash
# Measures the Windows program under Wine beside the floor of its toolbar work
# (bench/windows_floor.cpp: list supp\*.t, open each toolbar once, read it,
# append the button where its target is enabled, write the list) on the same
# generated host: 5,000 toolbar files, a registry of 1,000 entries; then its
# removal of the package on the host it installed, beside the install and the
# floor of a crash-safe removal (the same program with "remove": the registry
# replaced durably, each toolbar read and, where the button ends it, cut back
# and flushed). Each takes its turn on a fresh copy of its host, five times;
# prints the medians and their ratios.
#
#   scripts/bench-windows.sh [TOOLBARS]   (FENRO_WINDOWS_PROGRAM: another build of the
#                                          program to measure, as one from before a change;
#                                          FENRO_BENCH_HOLD_FREE_PAGES=1 as in scripts/bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

toolbars=${1:-5000}
scripts/ensure-packages.sh cmake make g++ g++-mingw-w64-x86-64 wine wine64
scripts/build-windows.sh >/dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFENRO_BUILD_TESTS=OFF -DFENRO_STATIC=ON >/dev/null
cmake --build build/release -j"$(nproc)" --target fenro_bench >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-bench-windows-XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
source scripts/hold-free-pages.sh
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
  let_go_of_free_pages
}
trap cleanup EXIT
hold_free_pages
timeout 300 wineboot -i >/dev/null 2>&1
# The server stays between runs: neither side pays Wine's start (about a second
# with its services, which overlaps the run in a way that varies). A server
# already running is not made persistent, so the boot's is let go first.
wineserver -w
wineserver -p
build/release/bench/fenro_bench --generate "$work/host" 1000 20 "$toolbars"
program=$(realpath "${FENRO_WINDOWS_PROGRAM:-build/windows/src/FenroInstaller.exe}")
floor=$(realpath build/windows/fenro_windows_floor.exe)

# The host as the program installs it, for the removal.
cp -a "$work/host" "$work/installed"
(cd "$work/installed" && wine "$program" /q >/dev/null 2>&1)

# Seconds one command takes in a fresh copy of a host (FROM: host, installed).
timed() {
  local from=$1
  shift
  rm -rf "$work/run" && cp -a "$work/$from" "$work/run"
  sync  # the copy written back first: neither side pays for it
  local start end
  start=$(date +%s.%N)
  (cd "$work/run" && wine "$@" >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }' 
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

programs=()
floors=()
removals=()
removal_floors=()
for _ in 1 2 3 4 5; do
  programs+=("$(timed host "$program" /q)")
  floors+=("$(timed host "$floor" BenchPkg 236)")
  removals+=("$(timed installed "$program" /q /uninstall=BenchPkg)")
  removal_floors+=("$(timed installed "$floor" BenchPkg 236 remove)")
done
printf "installs: %s\n" "${programs[*]}"; printf "floors: %s\n" "${floors[*]}"
printf "removals: %s\n" "${removals[*]}"; printf "removal floors: %s\n" "${removal_floors[*]}"
p=$(printf '%s\n' "${programs[@]}" | median)
f=$(printf '%s\n' "${floors[@]}" | median)
r=$(printf '%s\n' "${removals[@]}" | median)
rf=$(printf '%s\n' "${removal_floors[@]}" | median)
printf 'Under Wine, %d toolbar files, median of 5 runs each, taking turns:\n' "$toolbars"
awk -v p="$p" -v f="$f" 'BEGIN { printf "  install %.2f s   floor %.2f s   ratio %.2f\n", p, f, p / f }'
awk -v r="$r" -v f="$rf" -v p="$p" \
  'BEGIN { printf "  removal %.2f s   floor %.2f s   ratio %.2f   removal / install %.2f\n", r, f, r / f, r / p }' 
