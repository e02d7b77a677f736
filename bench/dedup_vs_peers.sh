#!/usr/bin/env bash
# Scan + duplicate check through the core against jdupes and fdupes and against
# the read floor, on a 100,000-file tree and its same-size-trap variant (made
# once by make_tree.py into /tmp and reused), warm cache; prints the ratios.
# usage: bench/dedup_vs_peers.sh [BUILD_DIR] [REPETITIONS]   (default: build, 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
reps=${2:-3}
bench="$build/bench/bench_dedup"
gen="${DS_MAKE_TREE:-$root/../shared/bench/make_tree.py}"
[ -x "$bench" ] || { echo "no $bench: build the target bench_dedup first" >&2; exit 1; }
"$root/tools/deps.sh" jdupes fdupes  # the peers, installed when missing

make_tree() {  # DIR N [options]
    local dir=$1 n=$2
    shift 2
    if [ ! -f "$dir.manifest.json" ]; then
        echo "making $dir ($n files)..." >&2
        python3 "$gen" "$dir" "$n" 1 --jobs "$(nproc)" --force "$@" >&2
    fi
}
make_tree /tmp/ds-tree-100k 100000
make_tree /tmp/ds-tree-100k-trap 100000 --profile trap

"$bench" /tmp/ds-tree-100k "$reps"
"$bench" /tmp/ds-tree-100k-trap "$reps"
echo "targets: scan+check faster than jdupes and fdupes on both trees, at most 2x the read floor"
