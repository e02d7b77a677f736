#!/usr/bin/env bash
# Scan speed against find on trees of 100,000 and 1,000,000 files (made once by
# make_tree.py into /tmp and reused), warm cache, also with the results file
# against find writing its list to a file; prints the ratios.
# usage: bench/scan_vs_find.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench="$build/bench/bench_scan"
gen="${DS_MAKE_TREE:-$root/../shared/bench/make_tree.py}"
[ -x "$bench" ] || { echo "no $bench: build the target bench_scan first" >&2; exit 1; }

make_tree() {  # DIR N [options]
    local dir=$1 n=$2
    shift 2
    if [ ! -f "$dir.manifest.json" ]; then
        echo "making $dir ($n files)..." >&2
        python3 "$gen" "$dir" "$n" 1 --jobs "$(nproc)" --force "$@" >&2
    fi
}
make_tree /tmp/ds-tree-100k 100000
make_tree /tmp/ds-tree-1m 1000000 --profile small

"$bench" /tmp/ds-tree-100k 5
"$bench" /tmp/ds-tree-1m 3
echo "targets: core/find <= 1.10x at 100,000 files, <= 1.20x at 1,000,000;"
echo "         scan + results file <= 1.10x of find writing its list to a file at both"
