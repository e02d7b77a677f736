#!/usr/bin/env bash
# Window benchmark: makes the 100,000-file tree once (shared with the scan
# benchmark) and runs bench_gui on it, then the list's view at 10,000,000 rows
# against 1,000,000; prints the ratios.
# usage: bench/gui/gui_bench.sh [BUILD_DIR] [RUNS]   (default: build, 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-3}
bench="$build/bench/gui/bench_gui"
gen="${DS_MAKE_TREE:-$root/../shared/bench/make_tree.py}"
[ -x "$bench" ] || { echo "no $bench: build the target bench_gui first" >&2; exit 1; }
tree=/tmp/ds-tree-100k
if [ ! -f "$tree.manifest.json" ]; then
    echo "making $tree (100000 files)..." >&2
    python3 "$gen" "$tree" 100000 1 --jobs "$(nproc)" --force >&2
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" "$tree" "$runs"
# The view over 1,000,000 and 10,000,000 rows of realistic paths.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" - "$runs" scale
