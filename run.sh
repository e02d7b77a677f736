#!/usr/bin/env bash
# Builds dupsweeper and starts the window.
set -euo pipefail
cd "$(dirname "$0")"
tools/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF >/dev/null
cmake --build build-release --target dupsweeper
exec ./build-release/dupsweeper "$@"
