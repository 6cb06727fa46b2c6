#!/usr/bin/env bash
# Cuts the power off at every point where a run of generated histories makes
# something durable (installs, reinstalls and removals of packages with users'
# edits between), losing none, all and parts of what was not yet durable, and
# checks that each history, after the cut-off run is run again, ends as the
# history run whole; prints the cuts tried and the differences found.
# scripts/test.sh tries a sample of these; this tries them all.
#
#   scripts/power-space.sh [SEQUENCES] [FIRST_SEED] [CHOICES]
#       default: 8 histories from seed 1, 6 choices at each point
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake make g++ libgtest-dev
cmake -S . -B build/quick -DCMAKE_BUILD_TYPE=Debug -DFENRO_WERROR=ON >/dev/null
cmake --build build/quick -j"$(nproc)" --target fenro_run_tests FenroInstaller fenro_power_cut \
  >/dev/null
FENRO_POWER_SEQUENCES=${1:-8} FENRO_ANY_ORDER_SEED=${2:-1} FENRO_POWER_CHOICES=${3:-6} \
  FENRO_POWER_POINTS=0 \
  build/quick/tests/fenro_run_tests --gtest_filter='AnyOrderPowerLossTest.ARun*' |
  grep -E '^(power cuts|seed|\[ *(OK|FAILED) *\])'
