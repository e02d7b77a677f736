#!/usr/bin/env bash
# What dupsweeper-cli writes (--results, --export) when the name leads somewhere
# odd: a link, a read-only file, a FIFO with and without a reader, devices made
# in this test's own folder, a folder, a name ending in a separator, a long name;
# the export chosen by the extension; nothing exported after a stopped run; the
# workbook without a temporary folder and without its library.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
src="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/cli_lib.sh"
run_out=stdout
py=/usr/bin/python3
[ -x "$py" ] || py=python3

tree="$work/tree"
mkdir -p "$tree" "$work/out"
printf 'same' > "$tree/a.txt"
printf 'same' > "$tree/b.txt"
printf 'comma, and "quote"' > "$tree/c, \"d\".txt"
cd "$work/out"

# run EXPECTED_STATUS ARGS...: stdout in $work/stdout, stderr in $work/err; at
# most 20 s (a FIFO nobody reads must not keep it waiting).
err_is() { [ "$(cat "$work/err")" = "$1" ] || fail "stderr: '$(cat "$work/err")', not '$1'"; }
bom() { head -c "$2" "$1" | od -An -tx1 | tr -d ' \n'; }
listing() { LC_ALL=C ls -A "$1" | tr '\n' ' '; }

# ---- where --results leads ----
# A link is followed; the file it leads to is replaced, the link stays.
printf old > real.dat
ln -s real.dat link.dat
run 0 -q --scan-only --results link.dat "$tree"
[ -L link.dat ] || fail "the link was replaced"
[ "$(bom real.dat 2)" = fffe ] || fail "the file behind the link was not written"
# A read-only file is refused and stays as it was.
printf old > ro.dat
chmod 444 ro.dat
run 1 -q --scan-only --results ro.dat "$tree"
err_is "dupsweeper-cli: cannot write the results file ro.dat: the file is read-only"
[ "$(cat ro.dat)" = old ] && [ "$(stat -c %a ro.dat)" = 444 ] || fail "the read-only file changed"
# A FIFO is written through to its reader; without one it is refused at once.
mkfifo fifo.dat
cat fifo.dat > from-fifo.dat &
reader=$!
pids+=("$reader")
for _ in $(seq 200); do  # until cat has the FIFO open
    ls -l "/proc/$reader/fd" 2>/dev/null | grep -q fifo.dat && break
    sleep 0.05
done
run 0 -q --scan-only --results fifo.dat "$tree"
wait "$reader" || fail "the FIFO's reader"
[ "$(bom from-fifo.dat 2)" = fffe ] && [ "$(wc -l < from-fifo.dat)" -eq 4 ] ||
    fail "the FIFO's reader got: $(od -c from-fifo.dat | head -3)"
[ -p fifo.dat ] || fail "the FIFO was replaced"
run 4 -q --scan-only --results fifo.dat "$tree"
err_is "dupsweeper-cli: cannot write the results file fifo.dat: no process reads the FIFO"
[ -p fifo.dat ] || fail "the FIFO was replaced"
# Devices, made here (never the machine's own): a null device takes the list and
# a full one refuses it, both stay devices; a block device is never opened.
if mknod null c 1 3 2>/dev/null && mknod full c 1 7 && mknod disk b 7 250 && mknod null.txt c 1 3; then
    run 0 -q --scan-only --results null "$tree"
    run 4 -q --scan-only --results full "$tree"
    err_is "dupsweeper-cli: cannot write the results file full: no space left on device"
    run 1 -q --scan-only --results disk "$tree"  # known before the scan
    err_is "dupsweeper-cli: cannot write the results file disk: it is a block device (a disk or partition), which is never written"
    run 0 -q --export null.txt "$tree"
    # Without a known extension a device is no export either.
    run 1 -q --export null "$tree"
    [ -c null ] && [ -c full ] && [ -b disk ] && [ -c null.txt ] || fail "a device was replaced: $(ls -l)"
else
    echo "cli_files: device cases skipped (cannot make device files here)"
fi
rm -f null full disk null.txt

# ---- --export: the extension decides ----
run 0 -q --export list.csv "$tree"
[ "$(bom list.csv 3)" = efbbbf ] || fail "list.csv has no byte order mark"
grep -qF "\"$tree/c, \"\"d\"\".txt\"," list.csv || fail "list.csv quoting: $(cat list.csv)"
[ "$(head -1 list.csv | tr -cd ',' | wc -c)" -eq 9 ] || fail "list.csv heading: $(head -1 list.csv)"
"$py" - list.csv <<'PY' || fail "list.csv does not read back as CSV"
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
assert len(rows) == 4 and all(len(r) == 10 for r in rows), rows
assert rows[0][3] == "路径", rows[0]
assert any(r[3].endswith('/c, "d".txt') for r in rows[1:]), rows
PY
run 0 -q --export list.TSV "$tree"
[ "$(head -c 6 list.TSV)" = "序号" ] || fail "list.TSV does not start with the heading in UTF-8"
grep -q $'\r' list.TSV && fail "CR in list.TSV"
[ "$(wc -l < list.TSV)" -eq 4 ] || fail "list.TSV lines"
# Any other name is refused with the extensions there are (those docs/cli.md
# lists), before the scan; nothing is made.
extensions=$(sed -n '/<!-- export formats: begin -->/,/<!-- export formats: end -->/s/^- `\([^`]*\)`.*/\1/p' \
    "$src/docs/cli.md" | paste -sd, - | sed 's/,/, /g')
[ -n "$extensions" ] || fail "no export formats in docs/cli.md"
mkdir t2
before=$(listing .)
for name in report report.doc t2 t2/ folder.txt/; do
    run 1 -q --export "$name" "$tree"
    case $name in
        t2) why="it is a folder" ;;
        */) why="the name ends in a separator: it names a folder, not a file" ;;
        *) why="the extension names the format: one of $extensions" ;;
    esac
    err_is "dupsweeper-cli: cannot export to $name: $why"
done
[ "$(listing .)" = "$before" ] && [ -z "$(listing t2)" ] || fail "a refused export left: $(listing .) / $(listing t2)"
# Names as long as the folder takes: 255 bytes.
long=$(printf 'n%.0s' $(seq 251))
run 0 -q --export "$long.txt" "$tree"
run 0 -q --scan-only --results "${long}.dat" "$tree"
[ -s "$long.txt" ] && [ -s "$long.dat" ] || fail "long names"

# ---- the workbook ----
if "$cli" --help >/dev/null && DUPSWEEPER_NO_XLSXWRITER= "$cli" -q --export probe.xlsx "$tree" >/dev/null 2>&1; then
    rm -f probe.xlsx
    # Its scratch goes beside the target: no temporary folder needed, nothing left.
    mkdir book
    TMPDIR="$work/no/such/tmp" run 0 -q --export book/list.xlsx "$tree"
    [ -z "$(cat "$work/err")" ] || fail "stderr of the workbook export: $(cat "$work/err")"
    [ "$(head -c 2 book/list.xlsx)" = PK ] || fail "book/list.xlsx is no workbook"
    [ "$(listing book)" = "list.xlsx " ] || fail "left beside the workbook: $(listing book)"
    # A machine without the library: one line, no file.
    DUPSWEEPER_NO_XLSXWRITER=1 run 4 -q --export none.xlsx "$tree"
    err_is "dupsweeper-cli: cannot export to none.xlsx: cannot load the workbook library libxlsxwriter.so.4"
    [ ! -e none.xlsx ] || fail "none.xlsx written without the library"
else
    echo "cli_files: workbook cases skipped (this build writes no workbook)"
fi

# ---- nothing is exported after a stopped run ----
# Ctrl-C already pending at the start: the scan stops at its first entry.
printf old > keep.txt
got=0
"$py" -c '
import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
os.kill(os.getpid(), signal.SIGINT)
os.execv(sys.argv[1], sys.argv[1:])' "$cli" --export keep.txt "$tree" >"$work/stdout" 2>"$work/err" || got=$?
[ "$got" -eq 8 ] || fail "the stopped scan gave $got"
[ "$(cat keep.txt)" = old ] || fail "a stopped scan exported"
grep -qx "dupsweeper-cli: stopped, keep.txt not written" "$work/err" || fail "stderr: $(cat "$work/err")"
# Ctrl-C during the check, once the scan has written its results file: two large
# sparse files of one size take the check many seconds to compare, and the
# complete check stops between two blocks.
big="$work/big"
mkdir "$big"
if truncate -s 64G "$big/x.bin" "$big/y.bin" 2>/dev/null; then
    "$cli" -q --complete --results checked.dat --export keep.txt "$big" >"$work/stdout" 2>"$work/err" &
    run_pid=$!
    pids+=("$run_pid")
    for _ in $(seq 400); do [ -e checked.dat ] && break; sleep 0.05; done
    [ -e checked.dat ] || fail "no results file after 20 s"
    sleep 0.2
    kill -INT "$run_pid"
    got=0
    timeout 20 tail --pid="$run_pid" -f /dev/null || fail "the check did not stop within 20 s"
    wait "$run_pid" || got=$?
    [ "$got" -eq 8 ] || fail "the stopped check gave $got: $(cat "$work/err")"
    [ "$(cat keep.txt)" = old ] || fail "a stopped check exported"
    grep -qx "dupsweeper-cli: stopped, keep.txt not written" "$work/err" || fail "stderr: $(cat "$work/err")"
else
    echo "cli_files: the stopped check skipped (no sparse files here)"
fi
rm -rf "$big"

# No temporary file stays anywhere.
[ -z "$(find "$work" -name '.*.tmp')" ] || fail "temporary files left: $(find "$work" -name '.*.tmp')"
echo "cli_files: ok"
