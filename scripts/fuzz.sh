#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, starting from
# the seed corpus in tests/fuzz/corpus. The seeds are never changed; what a run
# finds goes to a scratch folder. Any crash or broken property fails.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]     (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

scripts/ensure-packages.sh cmake make clang libclang-rt-dev

cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFENRO_BUILD_FUZZERS=ON -DFENRO_SANITIZE=ON -DFENRO_BUILD_TESTS=OFF \
  -DFENRO_WERROR="${FENRO_WERROR:-OFF}" >/dev/null
cmake --build build/fuzz -j"$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/fenro-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=()
for seeds in "$PWD"/tests/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  mkdir -p "$work/$target/corpus" "$work/$target/findings"
  echo "Fuzzing $target for ${seconds}s"
  if ! TMPDIR="$work/$target" build/fuzz/tests/fuzz/"fuzz_$target" -max_total_time="$seconds" -timeout=10 \
      -artifact_prefix="$work/$target/findings/" "$work/$target/corpus" "$seeds" \
      >"$work/$target/log" 2>&1; then
    tail -n 30 "$work/$target/log"
    for finding in "$work/$target/findings"/*; do
      echo "finding of $target, as bytes:"
      od -c "$finding" | head -n 40
    done
    failed+=("$target")
  else
    grep -E '^Done' "$work/$target/log"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "Fuzzing found problems in: ${failed[*]}"; exit 1; }
