#!/usr/bin/env bash
# The benches' hold on freed pages (scripts/hold-free-pages.sh), on a setting
# file of the test's own: nothing changes unless asked; asked, the first value
# comes back after the bench, after a bench killed, and after two at once.
set -euo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs `steps` in a bench of its own (a process), on the test's setting.
bench() {
  { bash -c "source '$script'; fenro_free_page_delay='$work/min_free_ms';
             fenro_free_page_hold='$work/hold'; $1" >/dev/null 2>&1 || true; } 2>/dev/null
}
expect() {
  local what=$1 want=$2
  local got
  got=$(cat "$work/min_free_ms")
  if [[ $got != "$want" ]]; then
    echo "FAILED: $what: min_free_ms $got, expected $want"
    failures=$((failures + 1))
  fi
}

echo 7 >"$work/min_free_ms"
FENRO_BENCH_HOLD_FREE_PAGES= bench 'hold_free_pages; [[ $(cat $fenro_free_page_delay) == 7 ]] || exit 1'
expect "not asked, during the bench" 7

export FENRO_BENCH_HOLD_FREE_PAGES=1
bench 'hold_free_pages; cat $fenro_free_page_delay >'"'$work/during'"'; let_go_of_free_pages'
[[ $(cat "$work/during") == 60000 ]] || { echo "FAILED: asked, not held"; failures=$((failures + 1)); }
expect "asked, after the bench" 7

bench 'hold_free_pages; kill -9 $$'
expect "after a bench killed (held until the next one lets go)" 60000
bench 'hold_free_pages; let_go_of_free_pages'
expect "after the next bench, past one killed" 7

# Two at once: the first to end leaves the pages held for the second (here a
# process of the test's, its holder file as a bench's).
sleep 300 &
second=$!
bench 'hold_free_pages; : >"$fenro_free_page_hold/holder.'"$second"'"; let_go_of_free_pages'
expect "first of two benches ended" 60000
kill "$second"
wait "$second" 2>/dev/null || true
bench 'put_back_free_page_delay'
expect "second ended, the value put back" 7
[[ ! -e $work/hold ]] || { echo "FAILED: hold folder left"; failures=$((failures + 1)); }

exit $((failures > 0))
