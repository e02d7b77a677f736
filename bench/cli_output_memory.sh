#!/usr/bin/env bash
# Peak memory of dupsweeper-cli with each output form against the same run
# without it, from /usr/bin/time -v (maximum resident set size); prints ratios.
# usage: bench/cli_output_memory.sh [BUILD_DIR [TREE...]]   (default: build, /usr
# and /tmp/ds-tree-1m when it exists, made by ../shared/bench/make_tree.py)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
shift || true
cli="$build/dupsweeper-cli"
[ -x "$cli" ] || { echo "no $cli: build dupsweeper-cli first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (package time)" >&2; exit 1; }
trees=("$@")
if [ ${#trees[@]} -eq 0 ]; then
    trees=(/usr)
    [ -d /tmp/ds-tree-1m ] && trees+=(/tmp/ds-tree-1m)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

peak_kib() {  # ARGS...: the peak of one run, output thrown away
    /usr/bin/time -v "$cli" -q "$@" >/dev/null 2>"$work/time" || true
    sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time"
}
row() {  # LABEL BASE_KIB ARGS...
    local label=$1 base=$2 kib
    shift 2
    kib=$(peak_kib "$@")
    printf '  %-28s %8d KiB  %.3fx\n' "$label" "$kib" "$(echo "$kib / $base" | bc -l)"
}
for tree in "${trees[@]}"; do
    "$cli" -q --scan-only "$tree" >/dev/null  # warm the cache
    echo "$tree ($("$cli" --scan-only "$tree" 2>&1 >/dev/null))"
    scan=$(peak_kib --scan-only "$tree")
    printf '  %-28s %8d KiB\n' "scan, no output" "$scan"
    row "scan, --format tsv" "$scan" --scan-only --format tsv "$tree"
    row "scan, --format tsv16" "$scan" --scan-only --format tsv16 "$tree"
    # The check's own runs against the plain listing, whose output is a 64 KiB buffer.
    check=$(peak_kib "$tree")
    printf '  %-28s %8d KiB\n' "check, group listing" "$check"
    row "check, --format json" "$check" --format json "$tree"
    row "check, -0" "$check" -0 "$tree"
    row "check, --format tsv" "$check" --format tsv "$tree"
    row "check, --format tsv16" "$check" --format tsv16 "$tree"
done
echo "target: every ratio <= 1.10"
