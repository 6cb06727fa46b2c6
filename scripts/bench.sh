#!/usr/bin/env bash
# Builds the installer and the benchmark in release mode and runs the
# benchmark: a large host folder generated deterministically (1,000,000
# registry entries, 2,000 items, 5,000 toolbar files), the installer's time and
# peak memory beside the I/O floor, then the scaling series. Needs about 3 GB
# of free disk space in the work folder and some minutes.
#
#   scripts/bench.sh [PARENT_FOLDER]   (default: $TMPDIR; the bench works in a
#                                       new folder inside it and removes only that)
#
# FENRO_BENCH_HOLD_FREE_PAGES=1 (as root, in a VM whose balloon reports free
# pages) keeps freed pages from the VM's host while the bench runs, and puts
# the machine's setting back after (scripts/hold-free-pages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh cmake make g++

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFENRO_BUILD_TESTS=OFF -DFENRO_STATIC=ON >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null
source scripts/hold-free-pages.sh
hold_free_pages
trap let_go_of_free_pages EXIT
build/release/bench/fenro_bench build/release/src/FenroInstaller \
  build/release/bench/fenro_installer_dynamic \
  build/release/bench/fenro_io_floor build/release/bench/libfenro_phase_clock.so \
  build/release/bench/fenro_start_exit examples/host "${1:-${TMPDIR:-/tmp}}"
