#!/usr/bin/env bash
# dupsweeper-cli --action and --keep on a fixture tree, and --undo of the logs
# they write: every content present after each action, every copy back byte for
# byte with its times after the undo, a second undo finding them there, and the
# usage errors.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_lib.sh"
# Nothing of the machine's own: the trash, the logs and the journal in the tree.
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME" "$work/cwd"
cd "$work/cwd"
tree="$work/tree"

make_tree() {
    rm -rf "$tree"
    mkdir -p "$tree/keep" "$tree/b" "$tree/c"
    printf 'same content one' > "$tree/b/x.txt"
    printf 'same content one' > "$tree/keep/x.txt"
    printf 'same content one' > "$tree/c/x.txt"
    printf 'pair of two' > "$tree/c/p.txt"
    printf 'pair of two' > "$tree/b/q.txt"
    printf 'unique!!' > "$tree/u.txt"
    touch -d '2020-02-03 04:05:06.789' "$tree/c/x.txt"
    touch -d '2019-01-01 00:00:00' "$tree/b/q.txt"
}
# Path, bytes, modification time of every file.
state() { (cd "$tree" && find . -type f -printf '%p %s %T@ ' -exec md5sum {} \; | LC_ALL=C sort); }
contents() { (cd "$tree" && find . -type f -exec cat {} \; -exec echo \; | LC_ALL=C sort -u); }
last_log() { ls -t "$XDG_STATE_HOME"/dupsweeper/actions/*.tsv | head -1; }

for action in delete trash hardlink; do
    make_tree
    before=$(state)
    all=$(contents)
    rm -rf "$XDG_STATE_HOME/dupsweeper/actions"
    run 0 --complete --action "$action" --keep under="$tree/keep" --yes "$tree"
    [ "$(contents)" = "$all" ] || fail "$action lost a content"
    [ -f "$tree/keep/x.txt" ] || fail "$action: the file under --keep under= went"
    grep -q "action log: " "$work/err" || fail "$action: the summary names no log"
    log=$(last_log)
    head -1 "$log" | grep -q '^action	copy	kept	size	mode	owner	mtime	atime	hash	trashed$' ||
        fail "$action: the log has no column names"
    [ "$(grep -c "^$action	" "$log")" -eq 3 ] || fail "$action: the log has not 3 lines"
    case $action in
        delete) [ ! -e "$tree/b/x.txt" ] && [ ! -e "$tree/c/x.txt" ] || fail "delete left a copy" ;;
        trash)
            [ "$(find "$XDG_DATA_HOME/Trash/files" -type f | wc -l)" -eq 3 ] || fail "trash: not 3 in the trash"
            if command -v trash-list >/dev/null; then
                trash-list | grep -q "$tree/c/x.txt" || fail "trash-list does not show c/x.txt"
            fi ;;
        hardlink)
            [ "$(stat -c %i "$tree/c/x.txt")" = "$(stat -c %i "$tree/keep/x.txt")" ] || fail "no hard link"
            [ "$(stat -c %h "$tree/keep/x.txt")" -eq 3 ] || fail "hardlink: not 3 links" ;;
    esac
    run 0 --undo "$log" --yes
    [ "$(state)" = "$before" ] || { diff <(echo "$before") <(state) >&2; fail "$action: the undo did not bring back every copy with its times"; }
    grep -q "3 copies restored" "$work/err" || fail "$action: the undo's count"
    [ "$(stat -c %h "$tree/keep/x.txt")" -eq 1 ] || fail "$action: the undo left a link"
    run 0 --undo "$log" --yes
    [ "$(grep -c '^already there' "$work/out")" -eq 3 ] || fail "$action: a second undo did not find them there"
done

# --keep args: the first FOLDER given wins; longest-path among them.
make_tree
run 0 --complete --keep args --keep longest-path "$tree/c" "$tree/b" "$tree/keep"
grep -m1 "x.txt$" "$work/out" | grep -qx "$tree/c/x.txt" || { cat "$work/out" >&2; fail "--keep args did not keep c/x.txt"; }

# A copy whose kept file changed meanwhile is not brought back.
make_tree
run 0 --complete --action delete --yes "$tree"
log=$(last_log)
kept=$(cut -f3 "$log" | sed -n 2p)
tr a-z A-Z < "$kept" > "$work/upper" && cat "$work/upper" > "$kept"  # same size, other bytes
run 4 --undo "$log" --yes
grep -q "no longer hash as logged" "$work/err" || fail "the undo of a changed kept file gives no reason"

# Usage.
run 1 --action move "$tree"
run 1 --keep biggest "$tree"
run 1 --action trash --delete "$tree"
run 1 --undo "$log" "$tree"
run 1 --yes "$tree"
run 1 --action trash "$tree"   # asks, and there is no terminal
run 4 --undo "$work/nothing.tsv" --yes
echo "cli_actions: all passed"
