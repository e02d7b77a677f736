#!/usr/bin/env bash
# Builds everything and runs every test: the core, window and command-line tests,
# then the core tests again under the address and undefined-behaviour sanitizers,
# then the Windows build of the core tests under Wine.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDS_BUILD_GUI=ON -DDS_BUILD_TESTS=ON \
      -DDS_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDS_SANITIZE=ON \
      -DDS_BUILD_GUI=OFF -DDS_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -L core

# Windows: the core, dupsweeper-cli and the core tests cross-built with MinGW-w64
# and run under Wine (not on Windows itself), when Wine is installed.
if command -v wine >/dev/null 2>&1 || command -v wine64 >/dev/null 2>&1 ||
   [ -x /usr/lib/wine/wine64 ]; then
  tools/wine-tests.sh build-win
fi
