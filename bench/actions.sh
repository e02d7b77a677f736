#!/usr/bin/env bash
# The four actions on a 100,000-file tree, from the command line and from the
# window (under Xvfb): for each, the time, every content still present
# afterwards, the bytes freed against df, and --undo bringing back every copy
# byte for byte with its times. Runs as root in a mount namespace of its own, on
# loop images of its own (ext4 for delete, trash and hardlink; btrfs for
# reflink), so df sees nothing but the run.
# usage: bench/actions.sh [BUILD_DIR] [FILES]   (default: build, 100000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
files=${2:-100000}
if [ "$(id -u)" -ne 0 ]; then echo "bench/actions.sh: needs root (loop images)" >&2; exit 1; fi
if [ -z "${DS_ACTIONS_NS:-}" ]; then
    exec env DS_ACTIONS_NS=1 unshare -m --propagation private bash "$0" "$@"
fi
cli="$build/dupsweeper-cli"
gui="$build/bench/gui/bench_gui"
gen="${DS_MAKE_TREE:-$root/../shared/bench/make_tree.py}"
work=$(mktemp -d /tmp/ds-actions.XXXXXX)
trap 'umount -l "$work"/mnt-* 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_STATE_HOME="$work/state" HOME="$work/home"
mkdir -p "$HOME" "$XDG_STATE_HOME"

# Every content of the files below the folders (their md5s), and each file's
# path, size, modification time and md5.
inventory() {
    python3 - "$@" <<'EOF'
import hashlib, os, sys
mode, out, tree = sys.argv[1], sys.argv[2], sys.argv[3:]
lines = set()
for top in tree:
    for d, _, names in os.walk(top):
        for n in names:
            p = os.path.join(d, n)
            if os.path.islink(p) or not os.path.isfile(p) or n.endswith(".trashinfo"):
                continue
            h = hashlib.md5(open(p, "rb").read()).hexdigest()
            st = os.lstat(p)
            lines.add(h if mode == "contents" else f"{p}\t{st.st_size}\t{st.st_mtime_ns}\t{h}")
open(out, "w").write("\n".join(sorted(lines)) + "\n")
EOF
}
used() { df -B1 --output=used "$1" | tail -1 | tr -d ' '; }
# "12.3 MiB" -> bytes.
bytes_of() {
    python3 -c 'import sys; n,u=sys.argv[1],sys.argv[2]; print(int(float(n)*{"B":1,"KiB":1024,"MiB":1024**2,"GiB":1024**3}[u]))' "$1" "$2"
}

make_image() {  # TYPE -> mounted at $work/mnt-TYPE with the tree in tpl/
    local type=$1 img="$work/$1.img" mnt="$work/mnt-$1"
    truncate -s 6G "$img"
    case $type in
        ext4) mkfs.ext4 -q -F "$img" ;;
        btrfs) mkfs.btrfs -q -f "$img" ;;
    esac
    mkdir -p "$mnt"
    mount -o loop "$img" "$mnt"
    python3 "$gen" "$mnt/tpl" "$files" 1 --profile small --jobs "$(nproc)" --force >/dev/null
    rm -f "$mnt/tpl.manifest.json"
}

one_run() {  # FRONT ACTION INDEX TYPE
    local front=$1 action=$2 index=$3 type=$4 mnt="$work/mnt-$4"
    rm -rf "$mnt/tree" "$mnt/data" "$XDG_STATE_HOME/dupsweeper"
    # A copy of its own (cp would share the template's extents on btrfs).
    cp -a --reflink=never "$mnt/tpl" "$mnt/tree"
    mkdir -p "$mnt/data"
    export XDG_DATA_HOME="$mnt/data"
    sync
    inventory contents "$work/before.contents" "$mnt/tree"
    inventory state "$work/before.state" "$mnt/tree"
    local before after t0 t1 out
    before=$(used "$mnt")
    t0=$(date +%s.%N)
    if [ "$front" = cli ]; then
        out=$("$cli" --complete --action "$action" --yes "$mnt/tree" 2>&1 >/dev/null || true)
    else
        out=$(xvfb-run -a env QT_QPA_PLATFORM=xcb "$gui" "$mnt/tree" 1 "action:$index" 2>/dev/null || true)
    fi
    t1=$(date +%s.%N)
    sync
    if [ "$type" = btrfs ]; then btrfs filesystem sync "$mnt" >/dev/null 2>&1 || true; fi
    sleep 1
    after=$(used "$mnt")
    inventory contents "$work/after.contents" "$mnt/tree" "$mnt/data"
    local lost=0
    lost=$(comm -23 "$work/before.contents" "$work/after.contents" | wc -l || true)
    local log
    log=$(ls -t "$XDG_STATE_HOME"/dupsweeper/actions/*.tsv 2>/dev/null | head -1)
    local acted=0
    [ -n "$log" ] && acted=$(($(wc -l < "$log") - 1))
    # What the run says it freed, against df.
    local said=""
    if [ "$front" = cli ]; then
        said=$(grep -o '[0-9.]* [KMG]*i*B freed on disk' <<<"$out" | head -1 | sed 's/ freed on disk//' || true)
    else
        said=$(grep -o '磁盘释放空间: [0-9,]* 字节' <<<"$out" | tr -dc '0-9' || true)
        [ -n "$said" ] && said="$said B"
    fi
    local said_bytes=0
    [ -n "$said" ] && said_bytes=$(bytes_of $said)
    local df_freed=$((before - after))
    # The undo: every copy back byte for byte with its times.
    local u0 u1 undo_out
    u0=$(date +%s.%N)
    undo_out=$("$cli" --undo "$log" 2>&1 >/dev/null | tail -1 || true)
    u1=$(date +%s.%N)
    inventory state "$work/undone.state" "$mnt/tree"
    local same=no
    cmp -s "$work/before.state" "$work/undone.state" && same=yes
    python3 - "$front" "$action" "$acted" "$lost" "$df_freed" "$said_bytes" "$t0" "$t1" "$u0" "$u1" "$same" "$undo_out" <<'EOF'
import sys
front, action, acted, lost, df, said, t0, t1, u0, u1, same, undo = sys.argv[1:]
df, said = int(df), int(said)
ratio = f"{said / df:.3f}x" if df > 0 else "-"
print(f"{front:6} {action:8} acted on {acted:>6} copies in {float(t1)-float(t0):6.1f} s; "
      f"contents lost {lost}; df freed {df/2**20:8.1f} MiB, the run said {said/2**20:8.1f} MiB "
      f"({ratio}); undo {float(u1)-float(u0):5.1f} s, every file back with its bytes and times: {same} ({undo})")
EOF
}

# DS_ACTIONS picks some of them ("reflink", "delete trash").
wanted=${DS_ACTIONS:-delete trash hardlink reflink}
case " $wanted " in *" delete "*|*" trash "*|*" hardlink "*) make_image ext4 ;; esac
case " $wanted " in *" reflink "*) make_image btrfs ;; esac
echo "tree: $files files (make_tree.py --profile small)"
index=0
for front in cli window; do
    for action in delete trash hardlink reflink; do
        case " $wanted " in *" $action "*) ;; *) continue ;; esac
        type=ext4
        [ "$action" = reflink ] && type=btrfs
        case $action in delete) index=0 ;; trash) index=1 ;; hardlink) index=2 ;; reflink) index=3 ;; esac
        one_run "$front" "$action" "$index" "$type"
    done
done
