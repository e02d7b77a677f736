#!/usr/bin/env bash
# Renders the main window with two scan folders and a checked file list into a
# PNG (offscreen, no X server needed): the picture for the README; and the
# window at 1366 x 768 with a reference folder, the list sorted by size and
# narrowed by a search, and its context menu (screenshot-1366-list.png and
# screenshot-1366-menu.png beside OUT).
# usage: tests/gui/screenshot.sh [BUILD_DIR] [OUT.png]   (default: build, docs/screenshot.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
# The tests run in a folder of their own: the pictures' paths are absolute.
out=$(realpath -m "${2:-$root/docs/screenshot.png}")
cmake --build "$build" --target gui_main_window_test gui_choices_test >/dev/null
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 DS_SCREENSHOT="$out" \
    "$build/tests/gui_main_window_test" chinese_renders progress_window >/dev/null
QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 DS_SCREENSHOT="$(dirname "$out")/screenshot-1366" \
    "$build/tests/gui_choices_test" picture_at_1366x768 >/dev/null
echo "$out"
