#!/usr/bin/env bash
# Runs a command on a busy machine: beside it, as many CPU-bound loops as the
# machine has cores, niced so that they take what the command leaves, but
# still take it (a CI machine shared with other work). Stopped when the
# command ends; its exit status is the command's.
#
#   scripts/busy.sh scripts/test.sh --quick
#   FENRO_BUSY_NICE=0 scripts/busy.sh ctest --test-dir build/quick -L run   (as busy as it gets)
set -uo pipefail

loops=()
for _ in $(seq 1 "$(nproc)"); do
  nice -n "${FENRO_BUSY_NICE:-10}" sh -c 'while :; do :; done' &
  loops+=($!)
done
stop() { kill "${loops[@]}" 2>/dev/null; wait "${loops[@]}" 2>/dev/null; }
trap stop EXIT
"$@"
