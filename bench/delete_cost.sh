#!/usr/bin/env bash
# What the checks before each deletion cost: `dupsweeper-cli --delete --yes` on
# hard-linked copies of the peer trees (made once by make_tree.py into /tmp; the
# copies give every run the same files and leave the trees alone), warm cache,
# median of REPS runs. Compares against OTHER_CLI (e.g. a build without the
# re-comparison) and against the check alone, prints the times and ratios, and
# checks after every run that one file of every group of the tree's manifest and
# every file outside the groups are still there.
# usage: bench/delete_cost.sh CLI [OTHER_CLI] [--reps N] [--trees 10k,100k,trap]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
gen="${DS_MAKE_TREE:-$root/../shared/bench/make_tree.py}"
cli=$(realpath "$1")
shift
other=""
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    other=$(realpath "$1")
    shift
fi
reps=3
trees=10k,100k,trap
while [ $# -gt 0 ]; do
    case $1 in
        --reps) reps=$2; shift 2 ;;
        --trees) trees=$2; shift 2 ;;
        *) echo "unknown option $1" >&2; exit 1 ;;
    esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/ds-delete-cost-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cwd"
# The journal of names moved aside goes here, not to the home folder.
export XDG_STATE_HOME="$work/state"

tree_of() {  # KEY -> path, made when missing
    local name n opts=()
    case $1 in
        10k) name=ds-tree-10k n=10000 ;;
        100k) name=ds-tree-100k n=100000 ;;
        trap) name=ds-tree-100k-trap n=100000 opts=(--profile trap) ;;
        *) echo "unknown tree $1" >&2; exit 1 ;;
    esac
    if [ ! -f "/tmp/$name.manifest.json" ]; then
        echo "making /tmp/$name ($n files)..." >&2
        python3 "$gen" "/tmp/$name" "$n" 1 --jobs "$(nproc)" --force "${opts[@]}" >&2
    fi
    echo "/tmp/$name"
}

# Seconds of one run of "$@" on a fresh copy of tree $1 (the copy is $work/t).
one_run() {
    local tree=$1
    shift
    rm -rf "$work/t"
    cp -al "$tree" "$work/t"
    local start end
    start=$(date +%s.%N)
    (cd "$work/cwd" && "$@" "$work/t" >/dev/null 2>"$work/err") || {
        local rc=$?
        # 4: a copy stayed (a file the tree generator made read-only, say): still timed.
        [ $rc -eq 4 ] || { cat "$work/err" >&2; exit 1; }
    }
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { tr ' ' '\n' | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

still_there() {  # manifest, copy
    python3 - "$1" "$2" <<'PY'
import json, os, sys
m = json.load(open(sys.argv[1]))
root = sys.argv[2]
lost = [g[0] for g in m["groups_with_hidden"] if not any(os.path.isfile(os.path.join(root, p)) for p in g)]
in_groups = {p for g in m["groups_with_hidden"] for p in g}
gone = 0
for d, _, files in os.walk(m["root"]):
    for f in files:
        rel = os.path.relpath(os.path.join(d, f), m["root"])
        if rel not in in_groups and not os.path.lexists(os.path.join(root, rel)):
            gone += 1
if lost or gone:
    sys.exit(f"content lost: {len(lost)} groups without a file, {gone} files outside groups gone")
PY
}

printf '%-6s %10s %10s %10s %10s %8s %12s\n' tree check delete other-check other ratio delete-only
for key in ${trees//,/ }; do
    tree=$(tree_of "$key")
    check=() del=() oth=() ocheck=()
    for ((i = 0; i < reps; i++)); do
        check+=("$(one_run "$tree" "$cli" --quiet)")
        del+=("$(one_run "$tree" "$cli" --quiet --delete --yes)")
        still_there "$tree.manifest.json" "$work/t"
        if [ -n "$other" ]; then
            ocheck+=("$(one_run "$tree" "$other" --quiet)")
            oth+=("$(one_run "$tree" "$other" --quiet --delete --yes)")
        fi
    done
    c=$(echo "${check[*]}" | median)
    d=$(echo "${del[*]}" | median)
    o=-
    oc=-
    ratio=-
    only=-
    if [ -n "$other" ]; then
        o=$(echo "${oth[*]}" | median)
        oc=$(echo "${ocheck[*]}" | median)
        ratio=$(echo "scale=3; $d / $o" | bc)
        # The deletion phase alone: each run less its own check alone.
        only=$(echo "scale=3; ($d - $c) / ($o - $oc)" | bc)
    fi
    [ "$o" = - ] || { o=$(printf '%.2fs' "$o"); oc=$(printf '%.2fs' "$oc"); }
    printf '%-6s %9.2fs %9.2fs %10s %10s %8s %12s\n' "$key" "$c" "$d" "$oc" "$o" "$ratio" "$only"
done
echo "ratio: --delete --yes with CLI / with OTHER_CLI; delete-only: each less its own check alone"
