#!/usr/bin/env bash
# dupsweeper-cli duplicate check on a fixture tree: the groups printed (reference
# first), --ignore-ext, the checked list as tsv, --export to .txt and .xlsx, and
# the complete check against --neighbours (a hard link counted once, the summary
# of each, --threads, --delete).
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_lib.sh"
py=/usr/bin/python3
[ -x "$py" ] || py=python3

tree="$work/tree"
mkdir -p "$tree/a" "$tree/b" "$tree/c" "$work/cwd"
printf 'same1' > "$tree/a/x.txt"
printf 'same1' > "$tree/a/y.txt"
printf 'same1' > "$tree/b/z.txt"
printf 'zz' > "$tree/c/p.dat"
printf 'zz' > "$tree/c/q.txt"
printf 'unique!' > "$tree/u.txt"
: > "$tree/e1.txt"
: > "$tree/e2.txt"
cd "$work/cwd"

# Groups of the output as "first | the others sorted" per line, relative paths, sorted.
groups() {
    awk -v root="$tree/" '
        { sub("^" root, "") }
        /^$/ { if (n) print first " |" rest; n = 0; first = ""; rest = ""; next }
        { if (n == 0) first = $0; else rest = rest " " $0; n++ }
        END { if (n) print "unterminated " first }' "$work/out" | LC_ALL=C sort
}
# The reference (repeat 0) of every group in the tsv output, relative.
references() {
    awk -F'\t' -v root="$tree/" 'NR > 1 && $9 > 0 && $8 == 0 { sub("^" root, "", $4); print $4 }' \
        "$work/out" | LC_ALL=C sort | tr '\n' ' '
}
members() {  # sorted members of a group line, reference included
    tr -d '|' | tr ' ' '\n' | grep -v '^$' | LC_ALL=C sort | tr '\n' ' '
}

run 0 "$tree"
[ "$(groups | wc -l)" -eq 1 ] || fail "groups: $(groups)"
[ "$(groups | members)" = "a/x.txt a/y.txt b/z.txt " ] || fail "group members: $(groups)"
[ "$(tail -c 2 "$work/out" | od -An -c | tr -d ' ')" = '\n\n' ] || fail "no blank line after the group"
first=$(groups | cut -d' ' -f1)
grep -q '^8 files, 1 duplicate group, 2 marked copies$' "$work/err" || fail "summary: $(cat "$work/err")"

# The checked list: marks, group numbers; its reference is the group's first line.
run 0 --quiet --format tsv "$tree"
[ "$(tail -n +2 "$work/out" | wc -l)" -eq 8 ] || fail "rows of the checked list"
[ "$(awk -F'\t' 'NR > 1 && $9 == 1 && $8 == 1' "$work/out" | wc -l)" -eq 2 ] || fail "marks"
[ "$(references)" = "$first " ] || fail "reference $(references) is not the first line $first"

# --ignore-ext: p.dat and q.txt are a group too.
run 0 --quiet --ignore-ext "$tree"
[ "$(groups | wc -l)" -eq 2 ] || fail "--ignore-ext groups: $(groups)"
groups | grep -q 'c/p.dat\|c/q.txt' || fail "--ignore-ext: no p/q group"
[ "$(groups | grep c/ | members)" = "c/p.dat c/q.txt " ] || fail "--ignore-ext p/q: $(groups)"

# --export: the whole checked list, as text or as a workbook.
run 0 --quiet --export list.txt "$tree"
[ "$(head -c 2 list.txt | od -An -tx1 | tr -d ' ')" = fffe ] || fail "list.txt is not UTF-16LE"
[ "$(iconv -f UTF-16 -t UTF-8 list.txt | wc -l)" -eq 9 ] || fail "list.txt lines"
run 0 --quiet --export list.xlsx "$tree"
"$py" - list.xlsx <<'PY' || fail "list.xlsx"
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = list(ws.iter_rows(values_only=True))
assert len(rows) == 9, len(rows)
assert rows[0][3] == "路径", rows[0]
groups = sorted(r[8] for r in rows[1:])
assert groups.count(1) == 3, groups
assert all(isinstance(r[6], (int, float)) for r in rows[1:])
PY
run 1 --quiet --export "$work/no/such/folder/list.txt" "$tree"
grep -qx "dupsweeper-cli: cannot export to $work/no/such/folder/list.txt: no such folder" "$work/err" ||
    fail "no reason for a failed export: $(cat "$work/err")"

# The complete check (the default, or --complete): equal files with another file
# of their size sorted between them; --neighbours misses them and says so.
tree="$work/tree2"
mkdir -p "$tree"
# Creation times in this order, so the sorted list is a, b, c.
printf 'aaaa' > "$tree/a.txt"; sleep 0.05
printf 'bbbb' > "$tree/b.txt"; sleep 0.05
printf 'aaaa' > "$tree/c.txt"; sleep 0.05
printf 'aaaa' > "$tree/d.dat"
run 0 --neighbours "$tree"
[ -z "$(groups)" ] || fail "neighbours found $(groups)"
grep -q '^4 files, 0 duplicate groups, 0 marked copies; neighbours in the sorted list only, --complete compares every file of equal size$' "$work/err" ||
    fail "summary: $(cat "$work/err")"
for opts in "" "--complete" "--threads 1" "--threads 4"; do
    # shellcheck disable=SC2086
    run 0 $opts "$tree"
    [ "$(groups)" = "a.txt | c.txt" ] || fail "$opts groups: $(groups)"
    grep -q '^4 files, 1 duplicate group, 1 marked copy$' "$work/err" || fail "summary: $(cat "$work/err")"
done
run 0 --ignore-ext "$tree"
[ "$(groups)" = "a.txt | c.txt d.dat" ] || fail "--ignore-ext groups: $(groups)"
run 0 --complete --ignore-ext "$tree"
[ "$(groups)" = "a.txt | c.txt d.dat" ] || fail "--complete --ignore-ext groups: $(groups)"
# A second name of a.txt is the same file: never its copy, and no group of its own.
ln "$tree/a.txt" "$tree/link.txt"
run 0 --quiet --format tsv "$tree"
[ "$(awk -F'\t' 'NR > 1 && $9 > 0' "$work/out" | wc -l)" -eq 2 ] || fail "rows in groups: $(cat "$work/out")"
awk -F'\t' 'NR > 1 && $9 > 0 && $8 == 1' "$work/out" | grep -q '/c\.txt' || fail "c.txt not marked"
rm "$tree/link.txt"
run 1 --scan-only --complete "$tree"
run 0 --quiet --delete --yes "$tree"
[ -f "$tree/a.txt" ] && [ -f "$tree/b.txt" ] && [ -f "$tree/d.dat" ] || fail "a file that is no copy went"
[ ! -e "$tree/c.txt" ] || fail "the copy c.txt stayed"

echo "cli_check: ok"
