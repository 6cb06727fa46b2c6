#!/usr/bin/env bash
# Cross-builds the Windows program with Debian's MinGW-w64 toolchain and packs
# the release archive: build/windows/src/FenroInstaller.exe (GUI subsystem,
# statically linked, stripped) and build/windows/FenroInstaller-<version>-win64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh cmake make g++-mingw-w64-x86-64

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DFENRO_BUILD_TESTS=OFF -DFENRO_WERROR="${FENRO_WERROR:-OFF}" >/dev/null
cmake --build build/windows -j"$(nproc)"
cmake --build build/windows --target package >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/CMakeCache.txt)
echo "Built build/windows/src/FenroInstaller.exe and build/windows/FenroInstaller-$version-win64.zip"
