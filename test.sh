#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says, builds
# everything and runs every test: the core, window and command-line tests, then
# the core tests again under the address and undefined-behaviour sanitizers,
# then the Windows build (window, command line, all tests) under Wine. Prints how
# long each stage took.
set -euo pipefail
cd "$(dirname "$0")"
# DS_JOBS: parallel jobs of the builds and tests (default: every core).
jobs=${DS_JOBS:-$(nproc)}
export DS_JOBS=$jobs
export QT_QPA_PLATFORM=offscreen

times=()
stage_name="" stage_start=$(date +%s)
stage() {  # ends the running stage (if any) and starts the next one
  local now; now=$(date +%s)
  [ -n "$stage_name" ] && times+=("$stage_name $((now - stage_start)) s")
  stage_name=${1:-} stage_start=$now
  [ -n "$stage_name" ] && echo "== $stage_name" >&2
  return 0
}
report() { stage; [ ${#times[@]} -gt 0 ] && printf 'test.sh stages: %s\n' "$(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"; }
trap report EXIT

stage install
tools/deps.sh

stage format
tools/format.sh --check

stage build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDS_BUILD_GUI=ON -DDS_BUILD_TESTS=ON \
      -DDS_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
for label in core gui script; do
  stage "$label tests"
  ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" -L "$label"
done

stage "sanitizer build and core tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDS_SANITIZE=ON \
      -DDS_BUILD_GUI=OFF -DDS_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -L core

# Windows: the window, dupsweeper-cli and every test program cross-built with
# MinGW-w64 and run under Wine (not on Windows itself), when Wine is installed.
# Qt and libxlsxwriter for Windows are built from Debian's sources once per machine.
if command -v wine >/dev/null 2>&1 || command -v wine64 >/dev/null 2>&1 ||
   [ -x /usr/lib/wine/wine64 ]; then
  stage "Windows Qt and libxlsxwriter (once per machine)"
  tools/build-win-deps.sh
  stage "Windows build and tests under Wine"
  tools/wine-tests.sh build-win
fi
