#!/usr/bin/env bash
# Builds the installer, runs it on a scratch copy of the example host folder
# (examples/host) and shows what the run changed; then removes the package
# again from a second copy of the result (/uninstall) and shows what is left
# of the install. The example itself is never touched. Standard input is
# closed, so every message is acknowledged at once.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh cmake make g++ diffutils

cmake -S . -B build/example -DFENRO_BUILD_TESTS=OFF -DFENRO_STATIC=ON >/dev/null
cmake --build build/example --target FenroInstaller -j"$(nproc)" >/dev/null
installer=$PWD/build/example/src/FenroInstaller

scratch=$(mktemp -d "${TMPDIR:-/tmp}/fenro-example-XXXXXX")
cp -r examples/host "$scratch/before"
cp -r examples/host "$scratch/host"

echo "== Running FenroInstaller in $scratch/host"
status=0
(cd "$scratch/host" && "$installer" </dev/null) || status=$?
echo "== Exit status: $status"
echo "== Files added, removed or changed:"
(cd "$scratch" && diff -rq before host) || true
echo "== Changes to text files, line by line:"
(cd "$scratch" && diff -ruN before host | grep -v '^Binary files') || true
echo "== The host folder after the run stays in $scratch/host"

cp -r "$scratch/host" "$scratch/uninstalled"
echo "== Running FenroInstaller /uninstall in $scratch/uninstalled"
status=0
(cd "$scratch/uninstalled" && "$installer" /uninstall </dev/null) || status=$?
echo "== Exit status: $status"
echo "== What differs from the host before the install (the installer it deleted"
echo "   and the toolbar list it wrote):"
(cd "$scratch" && diff -rq before uninstalled) || true
