#!/usr/bin/env bash
# Renders the main window with two scan folders and a checked file list into a
# PNG (offscreen, no X server needed): the picture for the README.
# usage: tests/gui/screenshot.sh [BUILD_DIR] [OUT.png]   (default: build, docs/screenshot.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=${2:-$root/docs/screenshot.png}
cmake --build "$build" --target gui_main_window_test >/dev/null
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 DS_SCREENSHOT="$out" \
    "$build/tests/gui_main_window_test" chinese_renders progress_window >/dev/null
echo "$out"
