#!/usr/bin/env bash
# dupsweeper-cli scan on a fixture tree: the rows printed, the options, the
# results file, each exit status and the reason on a bad command line.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_lib.sh"

tree="$work/tree"
mkdir -p "$tree/sub/deeper/deepest" "$tree/##keep/in" "$tree/.hidden" "$work/cwd"
printf 'a' > "$tree/one.mp3"
printf 'bb' > "$tree/Two.MP3"
printf 'ccc' > "$tree/three.txt"
printf 'd' > "$tree/sub/four.mp3"
printf 'e' > "$tree/sub/deeper/five.txt"
printf 'f' > "$tree/sub/deeper/deepest/six.txt"
printf 'g' > "$tree/##keep/in/seven.txt"
printf 'h' > "$tree/.hidden/never.txt"
printf '名' > "$tree/名字.txt"
cd "$work/cwd"

# run EXPECTED_STATUS ARGS...: stdout in $work/out, stderr in $work/err
# The paths of the rows printed (column 4), relative to the tree, sorted.
paths() { tail -n +2 "$work/out" | cut -f4 | sed "s|^$tree/||" | LC_ALL=C sort | tr '\n' ' '; }

# The rows, in the results file's text as UTF-8 with LF line ends.
run 0 --scan-only --quiet --format tsv "$tree"
[ "$(paths)" = "##keep/in/seven.txt Two.MP3 one.mp3 sub/deeper/deepest/six.txt sub/deeper/five.txt sub/four.mp3 three.txt 名字.txt " ] \
    || fail "rows: $(paths)"
[ "$(head -1 "$work/out" | awk -F'\t' '{print NF}')" = 10 ] || fail "heading line"
grep -q $'\r' "$work/out" && fail "CR in tsv output"
awk -F'\t' 'NR > 1 && $4 ~ /Two.MP3$/ { if ($2 != "Two" || $6 != ".mp3" || $7 != 2) exit 1 }' "$work/out" \
    || fail "columns of Two.MP3"
[ -s "$work/err" ] && fail "stderr not empty: $(cat "$work/err")"

# The results file is written only when asked for; tsv16 prints its bytes.
[ -e dupsweeper.dat ] && fail "dupsweeper.dat written without --results"
run 0 --scan-only --quiet --format tsv16 --results list.dat "$tree"
cmp -s "$work/out" list.dat || fail "tsv16 differs from the results file"
[ "$(head -c 2 "$work/out" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "tsv16 without BOM"
run 1 --scan-only --quiet --results "$work/no/such/list.dat" "$tree"
grep -qx "dupsweeper-cli: cannot write the results file $work/no/such/list.dat: no such folder" "$work/err" \
    || fail "no message for a results file that cannot be written: $(cat "$work/err")"

# Trailing slash: the same rows.
run 0 --scan-only --quiet --format tsv "$tree/"
[ "$(paths)" = "##keep/in/seven.txt Two.MP3 one.mp3 sub/deeper/deepest/six.txt sub/deeper/five.txt sub/four.mp3 three.txt 名字.txt " ] \
    || fail "rows with a trailing slash: $(paths)"

# Options: extension, depth, folder rule.
run 0 --scan-only --quiet --format tsv --ext .mp3 "$tree"
[ "$(paths)" = "Two.MP3 one.mp3 sub/four.mp3 " ] || fail "--ext: $(paths)"
run 0 --scan-only --quiet --format tsv --depth 1 "$tree"
[ "$(paths)" = "Two.MP3 one.mp3 sub/four.mp3 three.txt 名字.txt " ] || fail "--depth 1: $(paths)"
run 0 --scan-only --quiet --format=tsv --depth=2 --rule 2 "$tree"
[ "$(paths)" = "##keep/in/seven.txt Two.MP3 one.mp3 three.txt 名字.txt " ] || fail "--rule 2: $(paths)"
run 0 --scan-only --quiet --format tsv "$tree" "$tree/sub"
[ "$(tail -n +2 "$work/out" | wc -l)" -eq 11 ] || fail "two folders"

# Scan only, without --format and not quiet: a count on stderr, nothing on stdout.
run 0 --scan-only "$tree"
[ -s "$work/out" ] && fail "stdout without --format"
grep -q '^8 files listed; 1 hidden or system entry skipped$' "$work/err" || fail "count line: $(cat "$work/err")"
grep -q 'entries read' "$work/err" && fail "progress line without a terminal"

# 2: a folder cannot be searched; the others are still scanned.
run 2 --scan-only --quiet --format tsv "$work/missing" "$tree/sub"
[ "$(paths)" = "sub/deeper/deepest/six.txt sub/deeper/five.txt sub/four.mp3 " ] || fail "rows beside a missing folder"
grep -q "cannot search $work/missing" "$work/err" || fail "no message for the missing folder"
# A file given is listed itself.
run 0 --scan-only --quiet --format tsv "$tree/one.mp3"
[ "$(paths)" = "one.mp3 " ] || fail "a file given: $(paths)"

# 1: bad usage, a one-line reason and where to find the usage.
for args in "" "--bogus $tree" "--yes $tree" "--scan-only --delete --yes $tree" "--export" "--depth 7 $tree" "--depth 0 $tree" "--rule 3 $tree" "--format csv $tree" "$tree --ext"; do
    # shellcheck disable=SC2086
    run 1 $args
    [ -s "$work/out" ] && fail "stdout on bad usage: $args"
    head -1 "$work/err" | grep -q '^dupsweeper-cli: ' || fail "no reason for: $args"
    [ "$(sed -n 2p "$work/err")" = "try 'dupsweeper-cli --help'" ] || fail "no hint for: $args"
    [ "$(wc -l < "$work/err")" -eq 2 ] || fail "more than the reason and the hint for: $args"
done
run 0 --help
grep -q '^usage: dupsweeper-cli' "$work/out" || fail "--help"

# 8: stopped. Ctrl-C is already pending when the program starts, so the scan
# stops at its first entry; the results file keeps its old content.
printf 'old' > list.dat
got=0
python3 -c '
import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
os.kill(os.getpid(), signal.SIGINT)
os.execv(sys.argv[1], sys.argv[1:])' "$cli" --scan-only --quiet --format tsv --results list.dat "$tree" >"$work/out" 2>"$work/err" || got=$?
[ "$got" -eq 8 ] || fail "stopped run gave $got"
[ "$(cat list.dat)" = old ] || fail "a stopped scan rewrote the results file"
[ "$(tail -n +2 "$work/out" | wc -l)" -eq 0 ] || fail "rows after a stop at the first entry"

echo "cli_scan: ok"
