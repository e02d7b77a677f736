#!/usr/bin/env bash
# dupsweeper-cli --complete on a fixture tree: equal files with another file of
# their size sorted between them are found, a hard link counts once, the summary
# line of each mode, and --delete removes only the copies.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree="$work/tree"
mkdir -p "$tree" "$work/cwd"
# Creation times in this order, so the sorted list is a, b, c.
printf 'aaaa' > "$tree/a.txt"; sleep 0.05
printf 'bbbb' > "$tree/b.txt"; sleep 0.05
printf 'aaaa' > "$tree/c.txt"; sleep 0.05
printf 'aaaa' > "$tree/d.dat"
cd "$work/cwd"

run() {
    local want=$1 got=0
    shift
    "$cli" "$@" >"$work/out" 2>"$work/err" || got=$?
    [ "$got" -eq "$want" ] || { cat "$work/err" >&2; fail "dupsweeper-cli $* gave $got, not $want"; }
}
# The groups as "first: the others" lines, relative paths.
groups() {
    awk -v root="$tree/" '
        { sub("^" root, "") }
        /^$/ { if (n) print first ":" rest; n = 0; first = ""; rest = ""; next }
        { if (n == 0) first = $0; else rest = rest " " $0; n++ }' "$work/out" | LC_ALL=C sort
}

run 0 "$tree"
[ -z "$(groups)" ] || fail "neighbours found $(groups)"
grep -q '^4 files, 0 duplicate groups, 0 marked copies; neighbours in the sorted list only, --complete compares every file of equal size$' "$work/err" ||
    fail "summary: $(cat "$work/err")"

run 0 --complete "$tree"
[ "$(groups)" = "a.txt: c.txt" ] || fail "--complete groups: $(groups)"
grep -q '^4 files, 1 duplicate groups, 1 marked copies$' "$work/err" || fail "summary: $(cat "$work/err")"

run 0 --complete --ignore-ext "$tree"
[ "$(groups)" = "a.txt: c.txt d.dat" ] || fail "--complete --ignore-ext groups: $(groups)"

# A second name of a.txt is the same file: never its copy, and no group of its own.
ln "$tree/a.txt" "$tree/link.txt"
run 0 --quiet --complete --format tsv "$tree"
[ "$(awk -F'\t' 'NR > 1 && $9 > 0' "$work/out" | wc -l)" -eq 2 ] || fail "rows in groups: $(cat "$work/out")"
awk -F'\t' 'NR > 1 && $9 > 0 && $8 == 1' "$work/out" | grep -q '/c\.txt' || fail "c.txt not marked"
rm "$tree/link.txt"

run 1 --scan-only --complete "$tree"

run 0 --quiet --complete --delete --yes "$tree"
[ -f "$tree/a.txt" ] && [ -f "$tree/b.txt" ] && [ -f "$tree/d.dat" ] || fail "a file that is no copy went"
[ ! -e "$tree/c.txt" ] || fail "the copy c.txt stayed"

echo "cli_complete: ok"
