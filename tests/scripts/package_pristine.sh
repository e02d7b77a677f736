#!/usr/bin/env bash
# Both Debian packages installed with apt in a pristine Debian 12 root (the
# debootstrap base that ../shared/tools/fresh-debian-test.sh caches, made here
# when it is missing): dupsweeper-cli alone pulls the workbook library and no
# window library, and exports a workbook there; with the library removed it says
# so in one line and writes nothing; then dupsweeper, whose window starts
# offscreen. Runs as root in a mount namespace of its own; skipped, with the
# reason, where that or the Debian archive cannot be had.
set -euo pipefail
build="$(cd "$1" && pwd)"
skip() { echo "package_pristine: skipped: $*"; exit 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root (chroot and mounts)"
if [ -z "${DS_MOUNTS:-}" ]; then
    exec "$build/tests/ds_private_mounts" bash "$0" "$@"
fi
[ "$DS_MOUNTS" = private ] || skip "no mount namespace of its own: $DS_MOUNTS"
for tool in cpack dpkg-deb chroot tar; do
    command -v "$tool" >/dev/null || skip "$tool is missing (tools/deps.sh installs it)"
done

# The pristine root: the cached base, or a new one made with debootstrap.
cache=/var/cache/fresh-debian
base=$cache/bookworm-minbase.tar
if [ ! -f "$base" ]; then
    command -v debootstrap >/dev/null || skip "no Debian 12 base in $base and no debootstrap"
    # Either list may be missing (a debootstrap root has only sources.list).
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '/^URIs:/{print $2; exit}' || true)
    [ -n "$mirror" ] || mirror=$(awk '/^deb /{print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
    [ -n "$mirror" ] || skip "no Debian mirror in this machine's apt sources"
    echo "package_pristine: making the Debian 12 base root (once)"
    mkdir -p "$cache"
    t=$(mktemp -d)
    timeout 900 debootstrap --variant=minbase bookworm "$t" "$mirror" >/dev/null 2>&1 ||
        { rm -rf --one-file-system "$t"; skip "debootstrap could not make the base"; }
    tar -C "$t" -cf "$base.part" . && mv "$base.part" "$base"
    rm -rf --one-file-system "$t"
fi

work=$(mktemp -d)
root=$work/root
mounted=()
cleanup() {
    local m
    for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
mkdir "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/" 2>/dev/null || true
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
# Downloaded packages are kept between runs, in the project's own cache.
apt_cache=/var/cache/dupsweeper/pristine-apt
mkdir -p "$apt_cache/partial"
# Two runs on one machine (two checkouts) would fight over apt's lock in it:
# one at a time.
exec 9>"$apt_cache.lock"
flock -w 1200 9 || fail "another package test held $apt_cache for 20 minutes"
mount --bind "$apt_cache" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives")

timeout 120 cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -G DEB >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
cp "$work"/pkg/*.deb "$root/root/"
cli_deb=$(cd "$root/root" && ls dupsweeper-cli_*.deb)
window_deb=$(cd "$root/root" && ls dupsweeper_*.deb 2>/dev/null || true)

# in_root SECONDS COMMAND...: the command in the pristine root, with a deadline.
in_root() {
    local limit=$1
    shift
    timeout "$limit" chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
installed() { in_root 60 dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }

in_root 300 apt-get update -qq >"$work/update.log" 2>&1 ||
    skip "the Debian archive cannot be reached: $(tail -n 2 "$work/update.log" | tr '\n' ' ')"

# The command line alone, as a user installs it (recommended packages too).
installed >"$work/before"
in_root 600 apt-get install -y -qq "/root/$cli_deb" >"$work/cli.log" 2>&1 ||
    { cat "$work/cli.log" >&2; fail "apt-get install ./$cli_deb"; }
installed >"$work/after"
new=$(comm -13 "$work/before" "$work/after")
grep -qx dupsweeper-cli <<<"$new" || fail "dupsweeper-cli is not installed"
grep -qx libxlsxwriter4 <<<"$new" || fail "the workbook library came not with it: $new"
if window_libs=$(grep -E '^(libqt6|qt6-|libx11|libxcb|libgl|libegl|libwayland|mesa|libdrm|fontconfig)' <<<"$new"); then
    fail "the command line pulled window libraries: $(tr '\n' ' ' <<<"$window_libs")"
fi
[ "$(wc -l <<<"$new")" -le 8 ] || fail "the command line pulled $(wc -l <<<"$new") packages: $(tr '\n' ' ' <<<"$new")"
echo "package_pristine: dupsweeper-cli brought $(wc -l <<<"$new") packages: $(tr '\n' ' ' <<<"$new")"

# A workbook exported there.
mkdir -p "$root/root/tree" "$root/root/cwd"
printf same > "$root/root/tree/a.txt"
printf same > "$root/root/tree/b.txt"
got=0
in_root 30 sh -c 'cd /root/cwd && dupsweeper-cli -q --export /root/list.xlsx /root/tree' \
    >"$work/out" 2>"$work/err" || got=$?
[ "$got" -eq 0 ] || fail "the export gave $got: $(cat "$work/err")"
[ "$(head -c 2 "$root/root/list.xlsx")" = PK ] || fail "list.xlsx is no workbook"
grep -qa 'xl/worksheets/sheet1.xml' "$root/root/list.xlsx" || fail "list.xlsx holds no sheet"
[ "$(wc -l < "$work/out")" -eq 3 ] || fail "the groups printed there: $(cat "$work/out")"

# Without the library (removed by force): one line, no file.
in_root 60 dpkg --remove --force-depends libxlsxwriter4 >/dev/null 2>&1 || fail "dpkg --remove"
got=0
in_root 30 dupsweeper-cli -q --export /root/none.xlsx /root/tree >"$work/out" 2>"$work/err" || got=$?
[ "$got" -eq 4 ] || fail "the export without the library gave $got: $(cat "$work/err")"
[ "$(cat "$work/err")" = "dupsweeper-cli: cannot export to /root/none.xlsx: cannot load the workbook library libxlsxwriter.so.4" ] ||
    fail "without the library: $(cat "$work/err")"
[ ! -e "$root/root/none.xlsx" ] || fail "none.xlsx written without the library"

# The window, with the command line's package and Qt; the library back.
if [ -n "$window_deb" ]; then
    in_root 300 apt-get -f install -y -qq >"$work/fix.log" 2>&1 ||
        { cat "$work/fix.log" >&2; fail "apt-get -f install (the library back)"; }
    in_root 900 apt-get install -y -qq "/root/$window_deb" >"$work/window.log" 2>&1 ||
        { cat "$work/window.log" >&2; fail "apt-get install ./$window_deb"; }
    in_root 60 apt-get check -qq >/dev/null 2>&1 || fail "broken dependencies after both packages"
    installed | grep -qx dupsweeper || fail "dupsweeper is not installed"
    version=$(dpkg-deb -f "$root/root/$window_deb" Version)
    [ "$(in_root 10 dupsweeper --version)" = "dupsweeper $version" ] || fail "dupsweeper --version"
    got=0
    in_root 60 sh -c 'mkdir -p /tmp/rt && chmod 700 /tmp/rt && cd /root/cwd &&
        XDG_RUNTIME_DIR=/tmp/rt QT_QPA_PLATFORM=offscreen DUPSWEEPER_QUIT_AFTER_MS=500 dupsweeper' \
        >"$work/run.log" 2>&1 || got=$?
    [ "$got" -eq 0 ] || { cat "$work/run.log" >&2; fail "the window gave $got (124: still running after 60 s)"; }
    got=0
    in_root 30 sh -c 'cd /root/cwd && dupsweeper-cli -q --export /root/again.xlsx /root/tree' \
        >/dev/null 2>"$work/err" || got=$?
    [ "$got" -eq 0 ] && [ "$(head -c 2 "$root/root/again.xlsx")" = PK ] ||
        fail "the export with both packages: $(cat "$work/err")"
fi
echo "package_pristine: ok"
