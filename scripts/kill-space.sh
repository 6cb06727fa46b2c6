#!/usr/bin/env bash
# Kills runs at every file system call of every run of generated histories
# (installs, reinstalls and removals of packages with users' edits between)
# and checks that each history, after the killed run is run again, ends as
# the history run whole; prints the points tried and the differences found.
# scripts/test.sh tries a sample of these points; this tries them all.
#
#   scripts/kill-space.sh [SEQUENCES] [FIRST_SEED]   default: 8 histories from seed 1
#
# FENRO_KILL_CALLS narrows the calls (strace's names, comma-separated); by
# default every call that reads, changes or looks at a file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake make g++ libgtest-dev strace
cmake -S . -B build/quick -DCMAKE_BUILD_TYPE=Debug -DFENRO_WERROR=ON >/dev/null
cmake --build build/quick -j"$(nproc)" --target fenro_run_tests FenroInstaller >/dev/null
FENRO_KILL_SEQUENCES=${1:-8} FENRO_ANY_ORDER_SEED=${2:-1} FENRO_KILL_POINTS=0 \
  FENRO_KILL_CALLS=${FENRO_KILL_CALLS:-all} \
  build/quick/tests/fenro_run_tests --gtest_filter='AnyOrderKillTest.ARun*' |
  grep -E '^(kill points|seed|\[ *(OK|FAILED) *\])'
