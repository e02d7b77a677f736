#!/usr/bin/env bash
# What other users control never steers dupsweeper-cli run as root over trees
# they can write: a folder swapped for a link while the question waits, an
# action log another uid wrote, a link another uid planted in a sticky folder,
# a journal in a folder another uid owns, a FUSE mirror where no lease holds;
# and the smaller ones: options judged before the scan, the output's names,
# a closed stdout. The other users are numeric uids (setpriv), never users of
# the machine. Every content survives and no file outside the tree changes.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "cli_other_users: skipped: the other users' steps need root (setpriv)"
    exit 0
fi
if ! setpriv --reuid=65534 --regid=65534 --clear-groups /bin/true 2>/dev/null; then
    # A root whose "/" only its owner may search (a debootstrap root unpacked
    # from a private temporary folder is 0700): no other uid can load libc.
    echo "cli_other_users: skipped: uid 65534 cannot run programs here (/ is mode $(stat -c %a /))"
    exit 0
fi
if [ -z "${DS_MOUNTS:-}" ]; then
    exec "$(cd "$1" && pwd)/tests/ds_private_mounts" bash "$0" "$@"
fi
mallory=65534
alice=65533
work=$(mktemp -d)
mounts=()
cleanup() {
    local m
    for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
    chattr -R -i "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/cli_lib.sh"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
chmod 0755 "$work"
mkdir -p "$work/cwd"
cd "$work/cwd"
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
as() {  # as UID COMMAND...: a numeric uid with no groups
    local uid=$1
    shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
}
# A folder of root's own that no one else may enter, with the file an attacker
# would like gone.
private="$work/root-only"
mkdir -m 0700 "$private"
printf 'same bytes' > "$private/victim.conf"
untouched() {
    [ "$(cat "$private/victim.conf")" = "same bytes" ] && [ "$(ls -A "$private")" = victim.conf ] ||
        fail "$1: the file outside the tree changed: $(ls -la "$private")"
}

# ---- 1. A folder swapped for a link while the question waits ----
race="$work/race"
make_race() {
    rm -rf "$race" "$work/race.old"
    mkdir -p "$race/a" "$race/b"
    printf 'same bytes' > "$race/a/victim.conf"
    printf 'same bytes' > "$race/b/victim.conf"
    chown -R "$mallory:$mallory" "$race"
}
for action in delete trash hardlink; do
    make_race
    run 0 --quiet "$race"
    copy_folder=$(dirname "$(sed -n 2p "$work/out")")
    ON_QUESTION="cd '$race' && setpriv --reuid=$mallory --regid=$mallory --clear-groups \
        sh -c 'mv $(basename "$copy_folder") old && ln -s $private $(basename "$copy_folder")'" \
        on_terminal y --action "$action" "$race"
    grep -q 'status 4 asked 1' "$work/tty" || fail "swap, $action: $(cat "$work/tty")"
    grep -q ' 0 stayed' "$work/tty" && fail "swap, $action: nothing stayed: $(cat "$work/tty")"
    grep -q '文件夹已被替换' "$work/tty" || fail "swap, $action: no reason: $(cat "$work/tty")"
    untouched "swap, $action"
    [ "$(cat "$race/old/victim.conf")" = "same bytes" ] || fail "swap, $action: the copy is gone"
done

# The same under --apply: the plan's folders are opened from / through no link,
# and only as the folders its files were seen in, before its question and after.
for when in before question; do
    make_race
    run 0 --quiet "$race"
    copy_name=$(basename "$(dirname "$(sed -n 2p "$work/out")")")
    rm -f "$work/plan.json"
    run 0 --quiet --plan "$work/plan.json" "$race"
    swap="cd '$race' && setpriv --reuid=$mallory --regid=$mallory --clear-groups \
        sh -c 'mv $copy_name old && ln -s $private $copy_name'"
    if [ "$when" = before ]; then
        bash -c "$swap"
        run 4 --apply "$work/plan.json" --yes
        cp "$work/err" "$work/tty"
    else
        ON_QUESTION="$swap" on_terminal y --apply "$work/plan.json"
        grep -q 'status 4 asked 1' "$work/tty" || fail "--apply, swap $when: $(cat "$work/tty")"
    fi
    grep -q '文件夹已被替换' "$work/tty" || fail "--apply, swap $when: no reason: $(cat "$work/tty")"
    untouched "--apply, swap $when"
    [ "$(cat "$race/old/victim.conf")" = "same bytes" ] || fail "--apply, swap $when: the copy is gone"
done

# An empty folder's folder swapped for a link while the question of its
# removal waits: nothing outside the tree is removed.
lint="$work/lint" private2="$work/root-only-2"
rm -rf "$lint" "$private2"
mkdir -p "$lint/sub/empty" "$private2/empty"
chmod 0700 "$private2"
printf 'a file' > "$lint/keep.txt"
chown -R "$mallory:$mallory" "$lint"
ON_QUESTION="cd '$lint' && setpriv --reuid=$mallory --regid=$mallory --clear-groups \
    sh -c 'mv sub old && ln -s $private2 sub'" on_terminal y --empty-folders --delete "$lint"
grep -q 'status 4 asked 1' "$work/tty" || fail "empty folder, swap: $(cat "$work/tty")"
grep -q $'^not removed\t'"$lint"$'/sub/empty\tits folder was replaced' "$work/tty" ||
    fail "empty folder, swap: no reason: $(cat "$work/tty")"
[ -d "$private2/empty" ] && [ -d "$lint/old/empty" ] || fail "empty folder, swap: a folder went"

# --folders with an action: the copy of a folder swapped for a link while the
# question waits keeps its files, and no folder the link leads to is emptied.
fold="$work/fold" private3="$work/root-only-3"
rm -rf "$fold" "$private3"
for d in "$fold/photos" "$fold/backup/photos" "$private3"; do
    mkdir -p "$d/2019"
    printf 'same bytes' > "$d/2019/a.jpg"
done
chmod 0700 "$private3"
chown -R "$mallory:$mallory" "$fold"
run 0 --quiet --folders "$fold"
copy_rel=$(sed -n 2p "$work/out" | cut -f3)
copy_rel=${copy_rel#"$fold"/}
ON_QUESTION="cd '$fold' && setpriv --reuid=$mallory --regid=$mallory --clear-groups \
    sh -c 'mv $copy_rel moved && ln -s $private3 $copy_rel'" on_terminal y --folders --delete "$fold"
grep -q 'status 4 asked 1' "$work/tty" || fail "--folders, swap: $(cat "$work/tty")"
grep -q '文件夹已被替换' "$work/tty" || fail "--folders, swap: no reason: $(cat "$work/tty")"
[ "$(cat "$private3/2019/a.jpg")" = "same bytes" ] && [ "$(cat "$fold/moved/2019/a.jpg")" = "same bytes" ] ||
    fail "--folders, swap: a file went: $(ls -laR "$private3" "$fold")"

# ---- 2. An action log another uid wrote ----
fake="$work/fake-etc"
mkdir -p "$fake" "$work/mallory"
printf 'root:x:0:0\n' > "$fake/passwd"
chmod 0644 "$fake/passwd"
chown "$mallory:$mallory" "$work/mallory"
line="delete	$fake/passwd	$fake/passwd	11	0666	1000:1000	2024-05-01T12:00:00.000000000Z	2024-05-01T12:00:00.000000000Z	xxh128:00000000000000000000000000000000	"
as "$mallory" sh -c "printf 'action\tcopy\tkept\tsize\tmode\towner\tmtime\tatime\thash\ttrashed\n%s\n' '$line' > '$work/mallory/log.tsv'"
run 4 --undo "$work/mallory/log.tsv" --yes
grep -q 'another user owns it' "$work/err" || fail "another's log: $(cat "$work/err")"
[ "$(stat -c '%a %u' "$fake/passwd")" = "644 0" ] || fail "another's log changed the file"
# Root's own log of the same line: refused line by line; asked on a terminal.
cp "$work/mallory/log.tsv" "$work/root-log.tsv"
chown root:root "$work/root-log.tsv"
chmod 0600 "$work/root-log.tsv"
run 1 --undo "$work/root-log.tsv"
grep -q 'needs --yes' "$work/err" || fail "--undo without a terminal: $(cat "$work/err")"
run 4 --undo "$work/root-log.tsv" --yes
grep -q 'the copy and the kept file are one path' "$work/err" || fail "copy = kept: $(cat "$work/err")"
[ "$(stat -c '%a %u' "$fake/passwd")" = "644 0" ] || fail "copy = kept changed the file"

# The undo lists what it would restore and asks; No restores nothing.
tree="$work/tree"
make_tree() {
    rm -rf "$tree"
    mkdir -p "$tree/a" "$tree/b"
    printf 'kept bytes' > "$tree/a/x.txt"
    printf 'kept bytes' > "$tree/b/x.txt"
}
make_tree
run 0 --delete --yes "$tree"
log=$(ls "$XDG_STATE_HOME"/dupsweeper/actions/*.tsv | tail -1)
on_terminal n --undo "$log"
grep -q 'status 0 asked 1' "$work/tty" || fail "undo question: $(cat "$work/tty")"
grep -q $'^restore\t.*\tfrom the kept file' "$work/tty" || fail "undo list: $(cat "$work/tty")"
grep -q 'nothing restored' "$work/tty" || fail "undo No: $(cat "$work/tty")"
[ "$(find "$tree" -type f | wc -l)" -eq 1 ] || fail "undo No restored something"
on_terminal y --undo "$log"
grep -q '1 copy restored' "$work/tty" || fail "undo Yes: $(cat "$work/tty")"

# ---- 3. A link another uid planted in a sticky folder ----
shared="$work/shared"
mkdir -m 1777 "$shared"
as "$mallory" ln -s "$private/victim.conf" "$shared/report.csv"
as "$mallory" ln -s "$private/made.csv" "$shared/dangling.csv"
make_tree
run 1 --export "$shared/report.csv" "$tree"
grep -q 'not following a symbolic link that another user made' "$work/err" ||
    fail "planted link: $(cat "$work/err")"
run 1 --export "$shared/dangling.csv" "$tree"
untouched "planted link"
# Another ordinary user's file, through the same kind of link.
mkdir -p "$work/alice"
printf 'alice rc' > "$work/alice/.bashrc"
chown -R "$alice:$alice" "$work/alice"
as "$mallory" ln -s "$work/alice/.bashrc" "$shared/dupsweeper.dat"
chmod -R a+rX "$tree"
got=0
(cd "$shared" && as "$alice" env XDG_STATE_HOME="$work/alice/state" "$cli" -q --scan-only \
    --results dupsweeper.dat "$tree" >/dev/null 2>"$work/err") || got=$?
[ "$got" -eq 1 ] || fail "alice's results through mallory's link gave $got: $(cat "$work/err")"
[ "$(cat "$work/alice/.bashrc")" = "alice rc" ] || fail "alice's .bashrc was replaced"

# ---- 4. A journal in a folder another uid owns ----
evil="$work/evil-state"
mkdir -p "$evil/dupsweeper"
printf 'm\t%s\tvictim.conf\tanything\n' "$private" > "$evil/dupsweeper/aside-00000000000000aa.journal"
chown -R "$mallory:$mallory" "$evil"
(export XDG_STATE_HOME="$evil"; run 0 -q --scan-only "$tree")
grep -q 'restored' "$work/err" && fail "a journal of another uid was acted on: $(cat "$work/err")"
untouched "another's journal"
# In root's own state folder, a line for a name the program never makes.
mkdir -p "$work/own-state/dupsweeper"
chmod -R 0700 "$work/own-state"
printf 'm\t%s\tvictim.conf\tanything\n' "$private" > "$work/own-state/dupsweeper/aside-00000000000000ab.journal"
(export XDG_STATE_HOME="$work/own-state"; run 0 -q --scan-only "$tree")
untouched "a forged journal line"

# ---- 5. A FUSE mirror: no lease holds there; only the trash acts ----
if command -v bindfs >/dev/null && mkdir -p "$work/real" "$work/view" &&
    mkdir -p "$work/real/a" "$work/real/b" && printf 'mirrored' > "$work/real/a/m.bin" &&
    printf 'mirrored' > "$work/real/b/m.bin" && touch -d '2020-01-01 10:00' "$work/real/a/m.bin" &&
    bindfs "$work/real" "$work/view" 2>/dev/null; then
    # (Two files of one time to the nanosecond may be one file there: another time.)
    mounts+=("$work/view")
    run 4 --delete --yes "$work/view"
    grep -q $'^删除失败: 无法阻止其他程序写入 (FUSE/网络文件系统)\t' "$work/err" ||
        fail "FUSE delete: $(cat "$work/err")"
    grep -q 'no other program can be kept from writing it on a FUSE' "$work/err" ||
        fail "FUSE delete reason: $(cat "$work/err")"
    run 0 --action trash --yes "$work/view"
    grep -q '1 of them on a FUSE, network or overlay file system' "$work/err" ||
        fail "FUSE trash: $(cat "$work/err")"
    [ "$(find "$work/real" -name m.bin | wc -l)" -eq 2 ] || fail "FUSE trash lost a file"
else
    echo "cli_other_users: FUSE case skipped (no bindfs or no FUSE here)"
fi

# ---- 8. Refused before acting; the log and the journal first ----
make_tree
run 1 --export x.pdf --delete --yes "$tree"
run 1 --export "$work/nonexistent/y.csv" --delete --yes "$tree"
run 1 --results "$work/nonexistent/x.dat" --delete --yes "$tree"
run 1 --threads 40000 --delete --yes "$tree"
[ "$(find "$tree" -type f | wc -l)" -eq 2 ] || fail "refused options deleted a copy"
mkdir -p "$work/no-log/dupsweeper"
chmod -R 0700 "$work/no-log"
printf 'not a folder' > "$work/no-log/dupsweeper/actions"
(export XDG_STATE_HOME="$work/no-log"; run 4 --delete --yes "$tree")
grep -q 'nothing deleted: the action log cannot be written' "$work/err" ||
    fail "no action log: $(cat "$work/err")"
[ "$(find "$tree" -type f | wc -l)" -eq 2 ] || fail "deleted without an action log"

# ---- 9. The smaller ones ----
# Too many threads for the process limit: fewer, said so.
chmod -R a+rX "$tree"
as "$mallory" bash -c "ulimit -u 8; XDG_STATE_HOME='$work/mallory/s' '$cli' -q --threads 400 '$tree'" \
    >/dev/null 2>"$work/err" || fail "--threads 400 under ulimit -u: $(cat "$work/err")"
grep -q 'threads could be started' "$work/err" || fail "no line for the threads: $(cat "$work/err")"
# An undo of a 2 GB file says so at its first line.
truncate -s 2G "$work/huge.tsv"
chmod 0600 "$work/huge.tsv"
run 4 --undo "$work/huge.tsv" --yes
grep -q 'line 1 is longer than 64 KB' "$work/err" || fail "huge log: $(cat "$work/err")"
# Standard output: -, /dev/stdout appended to a log, a pipe, a link to it.
run 0 -q --scan-only --results - "$tree"
[ "$(head -c 2 "$work/out" | od -An -tx1 | tr -d ' ')" = fffe ] || fail "--results - : $(head -c 20 "$work/out" | od -c)"
[ -e - ] && fail "--results - made a file named -"
printf 'old line\n' > "$work/log"
inode=$(stat -c %i "$work/log")
"$cli" -q --scan-only --results /dev/stdout "$tree" >> "$work/log"
[ "$(stat -c %i "$work/log")" = "$inode" ] && [ "$(head -1 "$work/log")" = "old line" ] ||
    fail "/dev/stdout >> log replaced the log"
[ "$("$cli" -q --scan-only --results /dev/stdout "$tree" | wc -c)" -gt 100 ] || fail "/dev/stdout | wc"
ln -s /dev/stdout "$work/out-link"
[ "$("$cli" -q --scan-only --results "$work/out-link" "$tree" | wc -c)" -gt 100 ] || fail "link to /dev/stdout"
run 0 -q --export -.csv "$tree"
grep -q '^序号,' <(sed 's/^\xef\xbb\xbf//' "$work/out") || fail "--export -.csv: $(head -2 "$work/out")"
[ "$(wc -l < "$work/out")" -eq 3 ] || fail "--export -.csv: not the list alone: $(cat "$work/out")"
# Names too long.
run 1 -q --export "$work/$(printf 'n%.0s' {1..256}).csv" "$tree"
grep -q 'file name too long' "$work/err" || fail "a 256-byte name: $(cat "$work/err")"
# A closed stdout: bit 4, not a signal.
set +e
"$cli" "$tree" 2>"$work/err" | true
statuses=("${PIPESTATUS[@]}")
set -e
[ "${statuses[0]}" -eq 4 ] || fail "a closed stdout gave ${statuses[0]}: $(cat "$work/err")"
# A start that writes nothing makes no state folder.
(export XDG_STATE_HOME="$work/fresh"; run 0 -q --scan-only "$tree")
[ -e "$work/fresh" ] && fail "an unused start made a state folder"
echo "cli_other_users: ok"
