#!/usr/bin/env bash
# dupsweeper-cli --delete on fixture trees: the question on a terminal (No and
# Yes), the refusal without a terminal, --yes, one copy of every group left,
# files that stay printed with their note.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
py=/usr/bin/python3
[ -x "$py" ] || py=python3
mkdir -p "$work/cwd"
cd "$work/cwd"

tree="$work/tree"
make_tree() {
    rm -rf "$tree"
    mkdir -p "$tree/a" "$tree/b" "$tree/c"
    printf 'same1' > "$tree/a/x.txt"
    printf 'same1' > "$tree/a/y.txt"
    printf 'same1' > "$tree/b/z.txt"
    printf 'pair22' > "$tree/c/p.txt"
    printf 'pair22' > "$tree/c/q.txt"
    printf 'zz' > "$tree/c/r.dat"
    printf 'zz' > "$tree/c/s.bin"
    printf 'unique!!' > "$tree/u.txt"
}
left() { (cd "$tree" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' '); }
all="a/x.txt a/y.txt b/z.txt c/p.txt c/q.txt c/r.dat c/s.bin u.txt "
run() {
    local want=$1 got=0
    shift
    "$cli" "$@" >"$work/out" 2>"$work/err" </dev/null || got=$?
    [ "$got" -eq "$want" ] || { cat "$work/err" >&2; fail "dupsweeper-cli $* gave $got, not $want"; }
}
# Runs the program on a terminal, answers the question with $1; output in $work/tty.
on_terminal() {
    local answer=$1
    shift
    "$py" - "$answer" "$cli" "$@" >"$work/tty" <<'PY'
import os, pty, sys, time
answer, argv = sys.argv[1], sys.argv[2:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
out, asked = b"", False
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
    if not asked and b"[y/N]" in out:
        os.write(fd, answer.encode() + b"\n")
        asked = True
_, status = os.waitpid(pid, 0)
sys.stdout.write(out.decode("utf-8", "replace"))
sys.stdout.write("\nstatus %d asked %d\n" % (os.waitstatus_to_exitcode(status), asked))
PY
}

# Without a terminal and without --yes: refused before anything is scanned.
make_tree
run 1 --delete "$tree"
grep -q 'needs --yes' "$work/err" || fail "no reason for the refusal"
[ "$(left)" = "$all" ] || fail "files deleted without --yes: $(left)"
[ -e dupsweeper.dat ] && fail "scanned although refused"

# On a terminal: No deletes nothing, Yes deletes the marked copies.
on_terminal n --delete "$tree"
grep -q 'status 0 asked 1' "$work/tty" || fail "question: $(cat "$work/tty")"
grep -q 'Delete 3 marked copies' "$work/tty" || fail "question text: $(cat "$work/tty")"
[ "$(left)" = "$all" ] || fail "No deleted files: $(left)"
on_terminal y --delete "$tree"
grep -q 'status 0 asked 1' "$work/tty" || fail "Yes: $(cat "$work/tty")"
grep -q '3 deleted, 0 stayed' "$work/tty" || fail "Yes summary: $(cat "$work/tty")"
[ "$(left | wc -w)" -eq 5 ] || fail "after Yes: $(left)"

# --yes: exactly one copy of every group is left, the group's first file.
make_tree
run 0 --quiet "$tree"
firsts=$(awk -v root="$tree/" 'BEGIN { n = 0 } /^$/ { n = 0; next } { if (n++ == 0) { sub("^" root, ""); print } }' \
    "$work/out" | LC_ALL=C sort | tr '\n' ' ')
run 0 --delete --yes "$tree"
grep -q '^3 deleted, 0 stayed$' "$work/err" || fail "--yes summary: $(cat "$work/err")"
expect=$(for f in $firsts c/r.dat c/s.bin u.txt; do echo "$f"; done | LC_ALL=C sort | tr '\n' ' ')
[ "$(left)" = "$expect" ] || fail "left $(left), expected $expect"
run 0 --quiet "$tree"
[ -s "$work/out" ] && fail "groups left after --delete: $(cat "$work/out")"

# --ignore-ext groups r.dat with s.bin.
run 0 --delete --yes --ignore-ext --quiet "$tree"
[ "$(left | wc -w)" -eq 4 ] || fail "--ignore-ext delete: $(left)"

# A marked copy that cannot be deleted stays, with its note, and the run goes on.
make_tree
chmod a-w "$tree/a/x.txt" "$tree/a/y.txt" "$tree/b/z.txt"
run 4 --delete --yes "$tree"
[ "$(grep -c $'^删除失败\t' "$work/err")" -eq 2 ] || fail "notes: $(cat "$work/err")"
grep -q '^1 deleted, 2 stayed$' "$work/err" || fail "summary with failures: $(cat "$work/err")"
[ "$(left | wc -w)" -eq 7 ] || fail "after failures: $(left)"

echo "cli_delete: ok"
