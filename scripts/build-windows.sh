#!/usr/bin/env bash
# Cross-builds the Windows program with Debian's MinGW-w64 toolchain:
# build/windows/src/FenroInstaller.exe (GUI subsystem, statically linked).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/ensure-packages.sh cmake make g++-mingw-w64-x86-64

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DFENRO_BUILD_TESTS=OFF -DFENRO_WERROR="${FENRO_WERROR:-OFF}" >/dev/null
cmake --build build/windows -j"$(nproc)"
echo "Built build/windows/src/FenroInstaller.exe"
