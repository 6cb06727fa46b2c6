#!/usr/bin/env bash
# Builds everything and runs every test: the unit and scenario tests of the
# POSIX release build, the same again under AddressSanitizer and
# UndefinedBehaviorSanitizer, a bounded run of every fuzz target, then every
# scenario with the Windows program under Wine, compared byte for byte with
# the POSIX build, after checking the Windows release's resources and archive
# and signing a copy of it with a throw-away certificate; the deployment
# playbook runs on host folders of this machine. Every build here treats
# warnings as errors.
#
#   scripts/test.sh           everything (what CI runs)
#   scripts/test.sh --quick   the POSIX build and its tests only: needs CMake, a
#                             compiler and GoogleTest; no Wine, no sanitizer
#                             build, no signing, no playbook; packages in any
#                             order are tried on fewer sequences
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --quick ]; then
  scripts/ensure-packages.sh cmake make g++ libgtest-dev python3-jsonschema
  cmake -S . -B build/quick -DCMAKE_BUILD_TYPE=Debug -DFENRO_WERROR=ON >/dev/null
  cmake --build build/quick -j"$(nproc)"
  echo "Quick: no sanitizer build, fuzzing, Windows build, signing, playbook or Wine runs" \
    "(scripts/test.sh runs them)"
  export FENRO_ANY_ORDER_SEQUENCES=${FENRO_ANY_ORDER_SEQUENCES:-60}
  exec ctest --test-dir build/quick --output-on-failure -j"$(nproc)"
fi

scripts/ensure-packages.sh cmake make g++ libgtest-dev python3-jsonschema strace clang libclang-rt-dev \
  g++-mingw-w64-x86-64 wine wine64 xvfb xauth xdotool x11-apps netpbm unzip zip attr openssl \
  osslsigncode \
  ansible-core ansible ansible-lint
export FENRO_WERROR=ON

# Each stage says its name when it starts and its time when it ends.
stage_start=0
stage() {
  [ "$stage_start" -gt 0 ] && echo "== done in $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
  [ $# -gt 0 ] && echo "== $* (at $((SECONDS / 60)) min $((SECONDS % 60)) s)"
  return 0
}

jobs=$(nproc)
stage "Release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DFENRO_WERROR=ON -DFENRO_STATIC=ON
cmake --build build -j"$jobs"
stage "Release tests"
# Packages in any order: more sequences in the release build than by default.
FENRO_ANY_ORDER_SEQUENCES=${FENRO_ANY_ORDER_SEQUENCES:-300} \
  ctest --test-dir build --output-on-failure -j"$jobs"

stage "Deployment role"
tests/deploy/check_playbook.sh build/src/FenroInstaller

stage "Sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DFENRO_SANITIZE=ON -DFENRO_WERROR=ON
cmake --build build/sanitize -j"$jobs"
stage "Sanitizer tests"
# Under the sanitizers a sequence of packages in any order costs ten times as
# much: fewer of them, and fewer runs killed in them, for what the sanitizers
# find.
FENRO_ANY_ORDER_SEQUENCES=40 FENRO_KILL_POINTS=6 \
  ctest --test-dir build/sanitize --output-on-failure -j"$jobs"

stage "Fuzzing"
scripts/fuzz.sh 20

stage "Windows build and release checks"
scripts/build-windows.sh
tests/windows/check_release.sh build/windows
tests/windows/check_signing.sh build/windows build/src/FenroInstaller build/tests/fenro_scenario \
  build/windows/fenro_hold_file.exe tests/scenarios
stage "Every scenario under Wine"
scenarios=()
for folder in tests/scenarios/*/; do
  name=$(basename "$folder")
  scenarios+=("$name")
done
# Screenshots of the boxes the driver measures are kept in build/wine-boxes.
FENRO_BOX_SHOTS=$PWD/build/wine-boxes FENRO_PLANTED_LIBRARY=build/windows/uxtheme.dll \
  xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
  tests/wine/run_scenarios.sh build/windows/src/FenroInstaller.exe build/src/FenroInstaller \
  build/tests/fenro_scenario build/windows/fenro_hold_file.exe tests/scenarios "${scenarios[@]}"
stage
echo "== every test passed in $((SECONDS / 60)) min $((SECONDS % 60)) s"
