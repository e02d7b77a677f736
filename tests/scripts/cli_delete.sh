#!/usr/bin/env bash
# dupsweeper-cli --delete on fixture trees: the question on a terminal (No and
# Yes), the refusal without a terminal, --yes, one copy of every group left,
# files that stay printed with their note.
set -euo pipefail
cli="$(cd "$1" && pwd)/dupsweeper-cli"
here=$(cd "$(dirname "$0")" && pwd)
# The mount cases mount in a namespace of this script's own: no one else sees
# their mounts, and they go with it.
if [ "$(id -u)" -eq 0 ] && [ -z "${DS_MOUNTS:-}" ]; then
    exec "$(cd "$1" && pwd)/tests/ds_private_mounts" bash "$0" "$@"
fi
work=$(mktemp -d)
mounts=()   # taken down on every way out, before anything is removed
loops=()    # loop devices, detached after
sysdir=""
cleanup() {
    local m
    for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
    for m in "${loops[@]}"; do losetup -d "$m" 2>/dev/null || true; done
    [ -n "$sysdir" ] && rm -rf "$sysdir"
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/cli_lib.sh"
py=/usr/bin/python3
[ -x "$py" ] || py=python3
mkdir -p "$work/cwd"
cd "$work/cwd"
# The journal and the action logs in the tree, not in the home folder.
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"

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
# Each with why, after its path.
[ "$(grep -c $'^删除失败\t.*\tnot a regular, writable file$' "$work/err")" -eq 2 ] ||
    fail "reasons: $(cat "$work/err")"
grep -q '^1 deleted, 2 stayed$' "$work/err" || fail "summary with failures: $(cat "$work/err")"
[ "$(left | wc -w)" -eq 7 ] || fail "after failures: $(left)"

# A file overwritten in place (same size) while the question waits: neither the
# reference's old content (still in the copy) nor the copy's new content is lost.
for which in reference copy; do
    rm -rf "$tree"
    mkdir -p "$tree"
    printf 'original' > "$tree/one.bin"
    printf 'original' > "$tree/two.bin"
    run 0 --quiet "$tree"
    ref=$(head -n 1 "$work/out")
    copy=$(sed -n 2p "$work/out")
    target=$ref
    [ "$which" = copy ] && target=$copy
    ON_QUESTION="printf 'OVERWRIT' | dd of='$target' conv=notrunc status=none" \
        on_terminal y --delete "$tree"
    grep -q 'status 4 asked 1' "$work/tty" || fail "$which overwritten: $(cat "$work/tty")"
    grep -q '0 deleted, 1 stayed' "$work/tty" || fail "$which overwritten: $(cat "$work/tty")"
    [ "$(cat "$ref")" = "$([ "$which" = reference ] && echo OVERWRIT || echo original)" ] ||
        fail "$which overwritten: the reference holds $(cat "$ref")"
    [ "$(cat "$copy")" = "$([ "$which" = copy ] && echo OVERWRIT || echo original)" ] ||
        fail "$which overwritten: the copy holds $(cat "$copy")"
done

# Folders given twice and nested: the groups and copies of distinct files, no
# false failures, with either check.
for check in --complete --neighbours; do
    make_tree
    run 0 --delete --yes "$check" "$tree" "$tree/a" "$tree"
    grep -q ' 2 duplicate groups, 3 marked copies' "$work/err" || fail "twice and nested $check: $(cat "$work/err")"
    grep -q '^3 deleted, 0 stayed$' "$work/err" || fail "twice and nested $check: $(cat "$work/err")"
    grep -q '删除失败' "$work/err" && fail "twice and nested $check: false failures: $(cat "$work/err")"
    [ "$(left | wc -w)" -eq 5 ] || fail "twice and nested $check left $(left)"
done

# Mounts: as root only.
if [ "${DS_MOUNTS:-}" != private ]; then
    echo "cli_delete: mount cases skipped: ${DS_MOUNTS:-not root}"
    echo "cli_delete: ok"
    exit 0
fi
# One file seen through an overlay and its lower folder is not two files.
ov="$work/ov"
mkdir -p "$ov/lower" "$ov/upper" "$ov/work" "$ov/merged"
printf 'the only copy' > "$ov/lower/only.bin"
if mount -t overlay overlay -o "lowerdir=$ov/lower,upperdir=$ov/upper,workdir=$ov/work" "$ov/merged" 2>/dev/null; then
    mounts+=("$ov/merged")
    for order in "merged lower --complete" "lower merged --complete" "merged lower --neighbours"; do
        set -- $order
        run 0 --delete --yes "$3" "$ov/$1" "$ov/$2"
        grep -q ' 0 duplicate groups, 0 marked copies' "$work/err" || fail "overlay $order: $(cat "$work/err")"
        [ "$(cat "$ov/lower/only.bin")" = "the only copy" ] || fail "overlay $order: the only copy is gone"
    done
else
    echo "cli_delete: overlay case skipped: cannot mount an overlay here"
fi
sum_of() { sha256sum "$@" | cut -d' ' -f1 | LC_ALL=C sort | tr '\n' ' '; }
# An overlay with xino=on, its upper layer on another file system: the merged
# view numbers the lower file itself. The only copy stays in both views.
xo="$work/xino"
mkdir -p "$xo/lower" "$xo/up" "$xo/merged"
head -c 5000 /dev/urandom > "$xo/lower/only.bin"
only=$(sum_of "$xo/lower/only.bin")
if mount -t tmpfs up "$xo/up" 2>/dev/null; then
    mounts+=("$xo/up")
    mkdir -p "$xo/up/u" "$xo/up/w"
    if mount -t overlay overlay -o "lowerdir=$xo/lower,upperdir=$xo/up/u,workdir=$xo/up/w,xino=on" "$xo/merged" 2>/dev/null; then
        mounts=("$xo/merged" "${mounts[@]}")
        run 0 --delete --yes "$xo/merged" "$xo/lower"
        grep -q ' 0 duplicate groups, 0 marked copies' "$work/err" || fail "xino overlay: $(cat "$work/err")"
        [ "$(sum_of "$xo/lower/only.bin")" = "$only" ] && [ "$(sum_of "$xo/merged/only.bin")" = "$only" ] ||
            fail "xino overlay: the only copy is gone"
    else
        echo "cli_delete: xino overlay case skipped: cannot mount an overlay with xino here"
    fi
fi
# A FUSE mirror serving cached bytes (bindfs -o kernel_cache): the mirror's old
# bytes equal a copy on disk while the real file was edited and its time set back.
if command -v bindfs >/dev/null && [ -w /dev/fuse ]; then
    bf="$work/bindfs"
    mkdir -p "$bf/real" "$bf/mirror" "$bf/disk"
    head -c 6000 /dev/urandom > "$bf/real/v.bin"
    cp -p "$bf/real/v.bin" "$bf/disk/v.bin"
    if bindfs -o kernel_cache "$bf/real" "$bf/mirror" 2>/dev/null; then
        mounts=("$bf/mirror" "${mounts[@]}")
        cat "$bf/mirror/v.bin" >/dev/null
        stamp=$(stat -c %y "$bf/real/v.bin")
        printf 'EDITED' | dd of="$bf/real/v.bin" conv=notrunc status=none
        touch -d "$stamp" "$bf/real/v.bin"
        before=$(sum_of "$bf/real/v.bin" "$bf/disk/v.bin")
        run 0 --delete --yes "$bf/mirror" "$bf/disk"
        [ "$(sum_of "$bf/real/v.bin" "$bf/disk/v.bin")" = "$before" ] ||
            fail "bindfs mirror: a content was lost: $(cat "$work/err")"
    else
        echo "cli_delete: bindfs case skipped: cannot mount bindfs here"
    fi
else
    echo "cli_delete: bindfs case skipped: no bindfs or no /dev/fuse"
fi
# exfat through FUSE numbers names, not files: "Photos" and "photos" are one
# folder, its file no duplicate of itself. Two real copies there are found; they
# stay, since a name cannot be moved aside there without the risk of replacing
# one (no RENAME_NOREPLACE, no hard links), and the report says so.
if command -v mount.exfat-fuse >/dev/null && command -v mkfs.exfat >/dev/null && [ -w /dev/fuse ]; then
    ex="$work/exfat"
    mkdir -p "$ex/m"
    truncate -s 32M "$ex/img"
    if mkfs.exfat "$ex/img" >/dev/null 2>&1 && loop=$(losetup -f --show "$ex/img" 2>/dev/null); then
        loops+=("$loop")
        if mount.exfat-fuse "$loop" "$ex/m" >/dev/null 2>&1; then
            mounts=("$ex/m" "${mounts[@]}")
            mkdir "$ex/m/Photos"
            head -c 3000 /dev/urandom > "$ex/m/Photos/a.jpg"
            run 0 --delete --yes "$ex/m/Photos" "$ex/m/photos" "$ex/m/PHOTOS"
            grep -q ' 0 duplicate groups, 0 marked copies' "$work/err" || fail "exfat spellings: $(cat "$work/err")"
            [ -f "$ex/m/Photos/a.jpg" ] || fail "exfat spellings: the only copy is gone"
            cp "$ex/m/Photos/a.jpg" "$ex/m/Photos/b.jpg"
            touch -d '2001-01-01 00:00:00' "$ex/m/Photos/a.jpg"
            run 4 --delete --yes "$ex/m/Photos"
            grep -q ' 1 duplicate group, 1 marked copy' "$work/err" || fail "exfat copies: $(cat "$work/err")"
            # The FUSE file system's refusal is named after the note and the reason.
            grep -Eq $'^删除失败( \\([^)]*\\))?\t.*/b.jpg\tits name could not be moved aside(: .*)?$' "$work/err" ||
                fail "exfat copies: $(cat "$work/err")"
            [ -f "$ex/m/Photos/a.jpg" ] && [ -f "$ex/m/Photos/b.jpg" ] || fail "exfat copies: a copy is gone"
        else
            echo "cli_delete: exfat case skipped: cannot mount exfat-fuse here"
        fi
    else
        echo "cli_delete: exfat case skipped: no loop device here"
    fi
else
    echo "cli_delete: exfat case skipped: no exfat-fuse or no /dev/fuse"
fi
# A bind mount of a folder of the protected area (/var/tmp) is protected.
sysdir=$(mktemp -d /var/tmp/ds-cli-delete.XXXXXX)
printf 'system file' > "$sysdir/a.so"
printf 'system file' > "$sysdir/b.so"
mkdir -p "$work/bind"
if mount --bind "$sysdir" "$work/bind" 2>/dev/null; then
    mounts+=("$work/bind")
    run 4 --delete --yes "$work/bind"
    grep -q '^0 deleted, 1 stayed$' "$work/err" || fail "bind of /var/tmp: $(cat "$work/err")"
    grep -qF $'C:\\盘不删除\t' "$work/err" || fail "bind of /var/tmp: note: $(cat "$work/err")"
    [ -f "$sysdir/a.so" ] && [ -f "$sysdir/b.so" ] || fail "bind of /var/tmp: a system file is gone"
    # A bind mount of a data folder stays deletable.
    mkdir -p "$work/data" "$work/databind"
    printf 'data' > "$work/data/a.bin"
    printf 'data' > "$work/data/b.bin"
    mount --bind "$work/data" "$work/databind"
    mounts+=("$work/databind")
    run 0 --delete --yes "$work/databind"
    grep -q '^1 deleted, 0 stayed$' "$work/err" || fail "bind of data: $(cat "$work/err")"
else
    echo "cli_delete: bind cases skipped: cannot bind-mount here"
fi

# The system's causes, after the note and after the reason: a read-only file
# system, and a full disk under the journal and under the results file.
ro="$work/ro"
mkdir -p "$ro/data" "$ro/view"
printf 'same' > "$ro/data/a.bin"
printf 'same' > "$ro/data/b.bin"
if mount --bind "$ro/data" "$ro/view" 2>/dev/null; then
    mounts+=("$ro/view")
    mount -o remount,bind,ro "$ro/view"
    run 4 --delete --yes "$ro/view"
    grep -q $'^删除失败 (只读文件系统)\t'"$ro"$'/view/.\\.bin\tits name could not be moved aside: read-only file system$' "$work/err" ||
        fail "read-only file system: $(cat "$work/err")"
    [ -f "$ro/data/a.bin" ] && [ -f "$ro/data/b.bin" ] || fail "read-only file system: a file is gone"
    run 4 -q --scan-only --results "$ro/view/list.dat" "$ro/view"
    grep -qx "dupsweeper-cli: cannot write the results file $ro/view/list.dat: read-only file system" "$work/err" ||
        fail "read-only file system: $(cat "$work/err")"
else
    echo "cli_delete: read-only case skipped: cannot bind-mount here"
fi
full="$work/full"
mkdir -p "$full"
if mount -t tmpfs -o size=64k full "$full" 2>/dev/null; then
    mounts+=("$full")
    mkdir -p "$full/state/dupsweeper"
    head -c 1M /dev/zero > "$full/filler" 2>/dev/null || true
    make_tree
    # Refused before the first copy: nothing is done that could not be undone.
    (export XDG_STATE_HOME="$full/state"; run 4 --delete --yes "$tree")
    grep -qx 'dupsweeper-cli: nothing deleted: the action log cannot be written: no space left on device' "$work/err" ||
        fail "full disk under the journal: $(cat "$work/err")"
    [ "$(left)" = "$all" ] || fail "full disk under the journal: files deleted: $(left)"
    run 4 -q --scan-only --results "$full/list.dat" "$tree"
    grep -qx "dupsweeper-cli: cannot write the results file $full/list.dat: no space left on device" "$work/err" ||
        fail "full disk under the results file: $(cat "$work/err")"
else
    echo "cli_delete: full disk cases skipped: cannot mount a tmpfs here"
fi

echo "cli_delete: ok"
