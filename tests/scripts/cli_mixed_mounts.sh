#!/usr/bin/env bash
# dupsweeper-cli on a local folder and a FUSE folder (bindfs) together: each keeps
# its own pairs, of other sizes or of one size, with extensions or without, on
# one thread and on several; a FUSE mirror of the local folder holds no copies.
set -euo pipefail
# The mounts are made in a namespace of this script's own: no one else sees
# them, and they go with it.
if [ "$(id -u)" -eq 0 ] && [ -z "${DS_MOUNTS:-}" ]; then
    exec "$(cd "$1" && pwd)/tests/ds_private_mounts" bash "$0" "$@"
fi
cli="$(cd "$1" && pwd)/dupsweeper-cli"
if ! command -v bindfs >/dev/null || [ ! -w /dev/fuse ] || [ "${DS_MOUNTS:-}" != private ]; then
    echo "cli_mixed_mounts: skipped: needs root, bindfs and /dev/fuse (${DS_MOUNTS:-not root})"
    exit 0
fi
work=$(mktemp -d)
mounts=()
cleanup() {
    local m
    for m in "${mounts[@]}"; do umount -l "$m" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/cwd"
cd "$work/cwd"

# A FUSE mirror of $1 at $2, mounted within 10 s.
mirror() {
    mkdir -p "$2"
    bindfs "$1" "$2" 2>/dev/null || fail "bindfs $1 $2"
    mounts=("$2" "${mounts[@]}")
    local i
    for i in $(seq 100); do
        [ "$(stat -c %d "$2")" != "$(stat -c %d "$1")" ] && return 0
        sleep 0.1
    done
    fail "bindfs did not mount $2 within 10 s"
}

# The groups of the output, each as its files sorted on one line, relative.
groups() {
    awk -v root="$work/" '
        { sub("^" root, "") }
        /^$/ { if (n) print line; n = 0; line = ""; next }
        { line = (n ? line " " : "") $0; n++ }
        END { if (n) print line }' "$work/out" |
        while read -r line; do tr ' ' '\n' <<<"$line" | LC_ALL=C sort | tr '\n' ' '; echo; done |
        LC_ALL=C sort
}

head -c 4000 /dev/urandom > "$work/a4000"
head -c 4000 /dev/urandom > "$work/b4000"
head -c 6000 /dev/urandom > "$work/b6000"
for size in 6000 4000; do
    rm -rf "$work/home" "$work/usb_disk"
    mkdir -p "$work/home" "$work/usb_disk/sub"
    cp "$work/a4000" "$work/home/report.docx"
    cp "$work/a4000" "$work/home/report_copy.docx"
    head -c 4000 /dev/urandom > "$work/home/other.docx"
    cp "$work/b$size" "$work/usb_disk/trip.jpg"
    cp "$work/b$size" "$work/usb_disk/sub/trip.jpg"
    # Two files of one FUSE device with one size and times to the nanosecond may
    # be one file under two numbers: these are of other times.
    touch -d @1600000000 "$work/usb_disk/trip.jpg" "$work/home/report.docx"
    touch -d @1600000100 "$work/usb_disk/sub/trip.jpg" "$work/home/report_copy.docx"
    mirror "$work/usb_disk" "$work/usb"
    want="home/report.docx home/report_copy.docx 
usb/sub/trip.jpg usb/trip.jpg "
    for args in "" "--ignore-ext" "--threads 1" "--ignore-ext --threads 1" "--threads 4"; do
        # shellcheck disable=SC2086
        "$cli" $args "$work/home" "$work/usb" >"$work/out" 2>"$work/err" ||
            fail "$size $args: $(cat "$work/err")"
        grep -q '^5 files, 2 duplicate groups, 2 marked copies$' "$work/err" ||
            fail "$size bytes on the FUSE side, $args: $(cat "$work/err")"
        [ "$(groups)" = "$want" ] || fail "$size $args: groups $(groups)"
    done
    umount -l "$work/usb"
    mounts=("${mounts[@]:1}")
done

# A mirror of the local folder: the pair once, through one of its views.
mirror "$work/home" "$work/view"
for args in "" "--threads 1" "--ignore-ext"; do
    # shellcheck disable=SC2086
    "$cli" $args "$work/home" "$work/view" >"$work/out" 2>"$work/err" || fail "mirror $args: $(cat "$work/err")"
    grep -q '^6 files, 1 duplicate group, 1 marked copy$' "$work/err" || fail "mirror $args: $(cat "$work/err")"
    case "$(groups)" in
        "home/report.docx home/report_copy.docx " | "view/report.docx view/report_copy.docx ") ;;
        *) fail "mirror $args: groups $(groups)" ;;
    esac
done
echo "cli_mixed_mounts: ok"
