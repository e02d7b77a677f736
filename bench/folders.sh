#!/usr/bin/env bash
# What --folders costs beside the plain check: `dupsweeper-cli -q --depth 6 TREE`
# against the same with --folders and with --folders=content, warm cache, the
# three taking turns, the median of REPS rounds after one untimed round. Trees:
# two copies of /usr/share/doc (made in a temporary folder; "doc"), and the
# 1,000,000-file tree of make_tree.py (--profile small, /tmp/ds-tree-1m, made
# when missing; "1m"). Prints the times and the ratios to the plain check.
# usage: bench/folders.sh CLI [--reps N] [--trees doc,1m]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
gen="${DS_MAKE_TREE:-$root/../shared/bench/make_tree.py}"
cli=$(realpath "$1")
shift
reps=5
trees=doc,1m
while [ $# -gt 0 ]; do
    case $1 in
        --reps) reps=$2; shift 2 ;;
        --trees) trees=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 1 ;;
    esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ds-folders-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state"

tree_of() {  # KEY -> path
    case $1 in
        doc)
            mkdir -p "$work/doc"
            cp -a /usr/share/doc "$work/doc/a" 2>/dev/null || true
            cp -a /usr/share/doc "$work/doc/b" 2>/dev/null || true
            echo "$work/doc" ;;
        1m)
            [ -d /tmp/ds-tree-1m ] ||
                python3 "$gen" /tmp/ds-tree-1m 1000000 42 --profile small >/dev/null
            echo /tmp/ds-tree-1m ;;
    esac
}

seconds() {  # CMD... -> wall seconds of one run
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    echo "scale=3; ($t1 - $t0) / 1000000000" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

IFS=, read -ra keys <<< "$trees"
for key in "${keys[@]}"; do
    tree=$(tree_of "$key")
    files=$(find "$tree" -type f | wc -l)
    groups=$("$cli" -q --depth 6 --folders "$tree" | awk 'NF == 0 { n++ } END { print n + 0 }')
    variants=(plain --folders --folders=content)
    args() { [ "$1" = plain ] || echo "$1"; }
    for v in "${variants[@]}"; do "$cli" -q --depth 6 $(args "$v") "$tree" >/dev/null 2>&1 || true; done
    declare -A times=()
    for ((r = 0; r < reps; r++)); do
        for v in "${variants[@]}"; do
            times[$v]+="$(seconds "$cli" -q --depth 6 $(args "$v") "$tree") "
        done
    done
    plain=$(tr ' ' '\n' <<< "${times[plain]}" | grep . | median)
    printf '%s: %s files, %s folder groups; load %s\n' "$key" "$files" "$groups" \
        "$(cut -d' ' -f1 /proc/loadavg)"
    for v in "${variants[@]}"; do
        m=$(tr ' ' '\n' <<< "${times[$v]}" | grep . | median)
        printf '  %-18s %7.2f s  %5.2fx\n' "$v" "$m" "$(echo "$m / $plain" | bc -l)"
    done
    unset times
done
